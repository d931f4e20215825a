// Layout of the kit's panels and elements: grids, stacks, docks, margins and alignment,
// collapsed elements and wrapped text, on the headless backend's fixed text metrics.
#include <cmath>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Lays out small trees in headless windows of known size and compares bounds or desired sizes with
// numbers worked out by hand. Box supplies the children, and kAuto leaves a side to the layout.
// MakeWindow shows the window and runs it until idle, so the first layout is done when it returns;
// after a later change a test calls UpdateLayout before it reads bounds. Text and paths are
// measured directly, without a window, against an unlimited size.
class UiKitLayout : public UiKitTest {};

// An auto side has no content to size it, so it asks for 0 but fills its slot when stretched. That
// makes such a box a probe for the slot a panel gives out, while a fixed side gives the panel
// something to measure.
std::unique_ptr<Element> Box(float w, float h) {
  auto e = std::make_unique<Element>();
  e->Width.Set(w);
  e->Height.Set(h);
  return e;
}

TEST_F(UiKitLayout, GridSizesPixelAutoAndStarTracks) {
  auto grid = std::make_unique<Grid>();
  grid->SetColumns({GridLength::Pixels(100), GridLength::Auto(), GridLength::Star(1), GridLength::Star(3)});
  grid->SetRows({GridLength::Auto(), GridLength::Star()});
  Grid* g = grid.get();
  std::vector<Element*> cells;
  // These four boxes ask for no size, so they cannot affect the tracks; stretched, they take on
  // the final size of their columns.
  for (int c = 0; c < 4; ++c) {
    Element& e = g->Add(Box(kAuto, kAuto));
    Grid::SetColumn(e, c);
    cells.push_back(&e);
  }
  Element& autoSized = g->Add(Box(60, 20));  // sizes column 1 and row 0
  Grid::SetColumn(autoSized, 1);
  Element& spanning = g->Add(Box(kAuto, kAuto));
  Grid::SetRow(spanning, 1);
  // No column is set, so the span begins at column 0 and covers 100 + 60 + 85 = 245.
  Grid::SetColumnSpan(spanning, 3);
  auto window = MakeWindow(std::move(grid), 500, 200);

  // Pixel and auto columns are served first: 500 - 100 - 60 leaves 340. The four star parts are 85
  // each, so the last two columns get 85 and 255. The auto row takes 20 from its tallest child,
  // and the star row gets the other 180.
  struct Case {
    Element* E;
    Rect Expected;
  } cases[] = {
      {cells[0], {0, 0, 100, 20}},    // pixel
      {cells[1], {100, 0, 60, 20}},   // auto: its widest child
      {cells[2], {160, 0, 85, 20}},   // star 1 of the remaining 340
      {cells[3], {245, 0, 255, 20}},  // star 3
      {&spanning, {0, 20, 245, 180}}, // spans pixel, auto and the first star; star row
  };
  for (const auto& c : cases) EXPECT_EQ(c.E->Bounds(), c.Expected);
}

TEST_F(UiKitLayout, GridWithoutDefinitionsOverlapsItsChildren) {
  auto grid = std::make_unique<Grid>();
  Element& a = grid->Add(Box(kAuto, kAuto));
  Element& b = grid->Add(Box(50, 40));
  auto window = MakeWindow(std::move(grid), 200, 100);
  EXPECT_EQ(a.Bounds(), (Rect{0, 0, 200, 100}));
  // (200 - 50) / 2 = 75 and (100 - 40) / 2 = 30.
  EXPECT_EQ(b.Bounds(), (Rect{75, 30, 50, 40}));  // a fixed size centres in a stretched slot
}

TEST_F(UiKitLayout, StackPanelStacksWithSpacingAndSkipsCollapsedChildren) {
  auto stack = std::make_unique<StackPanel>();
  stack->Spacing.Set(5);
  Element& a = stack->Add(Box(kAuto, 10));
  Element& hidden = stack->Add(Box(kAuto, 30));
  Element& b = stack->Add(Box(40, 20));
  hidden.IsVisible.Set(false);
  // The stack is moved into the window, so MakeWindow hands back a typed pointer to it for the
  // later changes.
  StackPanel* s = nullptr;
  auto window = MakeWindow(std::move(stack), 200, 100, &s);
  EXPECT_EQ(a.Bounds(), (Rect{0, 0, 200, 10}));
  // Y is 10 + 5: the collapsed child costs neither its 30 of height nor a second gap. X centres
  // the 40 wide box in 200.
  EXPECT_EQ(b.Bounds(), (Rect{80, 15, 40, 20}));
  // The desired size is the widest child by 10 + 5 + 20, independent of the larger window.
  EXPECT_EQ(s->DesiredSize(), (Size{40, 35}));

  hidden.IsVisible.Set(true);  // takes its place again
  window->UpdateLayout();
  // With the hidden box back, both its height and its gap count: 10 + 5 + 30 + 5.
  EXPECT_EQ(b.Bounds().Y, 50);

  s->Orientation.Set(Orientation::Horizontal);
  window->UpdateLayout();
  EXPECT_EQ(b.Bounds().X, 0 + 0 + 5 + 0 + 5);  // two auto-width boxes of 0, then b
}

TEST_F(UiKitLayout, DockPanelDocksInOrderAndTheLastChildFills) {
  auto dock = std::make_unique<DockPanel>();
  Element& top = dock->Add(Box(kAuto, 30));
  DockPanel::SetDock(top, Dock::Top);
  Element& left = dock->Add(Box(50, kAuto));
  DockPanel::SetDock(left, Dock::Left);
  // Order matters, as each child takes its edge from what the earlier ones left. The bottom box
  // comes after the left one, so it starts at x 50 and is 250 wide. The fill then gets 200 - 30 -
  // 10 = 160 of height.
  Element& bottom = dock->Add(Box(kAuto, 10));
  DockPanel::SetDock(bottom, Dock::Bottom);
  Element& fill = dock->Add(Box(kAuto, kAuto));
  auto window = MakeWindow(std::move(dock), 300, 200);
  EXPECT_EQ(top.Bounds(), (Rect{0, 0, 300, 30}));
  EXPECT_EQ(left.Bounds(), (Rect{0, 30, 50, 170}));
  EXPECT_EQ(bottom.Bounds(), (Rect{50, 190, 250, 10}));
  EXPECT_EQ(fill.Bounds(), (Rect{50, 30, 250, 160}));
}

TEST_F(UiKitLayout, MarginsAndAlignmentPlaceAnElementInItsSlot) {
  using HA = HorizontalAlignment;
  using V = VerticalAlignment;
  struct Case {
    HA Horizontal;
    V Vertical;
    // The margin's fields run left, top, right, bottom. In the second case {10, 20, 30, 40} leaves
    // 300 - 10 - 30 = 260 by 200 - 20 - 40 = 140. In the last one the box is centred in the 280
    // right of the margin: 20 + (280 - 100) / 2 = 110.
    Thickness Margin;
    float W, H;
    Rect Expected;
  } cases[] = {
      {HA::Stretch, V::Stretch, {}, kAuto, kAuto, {0, 0, 300, 200}},
      {HA::Stretch, V::Stretch, {10, 20, 30, 40}, kAuto, kAuto, {10, 20, 260, 140}},
      {HA::Left, V::Top, {5, 6, 0, 0}, 100, 50, {5, 6, 100, 50}},
      {HA::Center, V::Center, {}, 100, 50, {100, 75, 100, 50}},
      {HA::Right, V::Bottom, {0, 0, 10, 20}, 100, 50, {190, 130, 100, 50}},
      {HA::Right, V::Stretch, {}, 100, kAuto, {200, 0, 100, 200}},
      {HA::Center, V::Bottom, {20, 0, 0, 0}, 100, 50, {110, 150, 100, 50}},  // centred within the margin
  };
  // Each case gets its own tree and window, so no setting carries over.
  for (const auto& c : cases) {
    auto root = std::make_unique<Grid>();
    Element& e = root->Add(Box(c.W, c.H));
    e.HorizontalAlignment.Set(c.Horizontal);
    e.VerticalAlignment.Set(c.Vertical);
    e.Margin.Set(c.Margin);
    auto window = MakeWindow(std::move(root), 300, 200);
    EXPECT_EQ(e.Bounds(), c.Expected) << static_cast<int>(c.Horizontal) << "," << static_cast<int>(c.Vertical);
  }
}

TEST_F(UiKitLayout, SizeLimitsBindExplicitAndStretchedSizes) {
  struct Case {
    float W, MinW, MaxW;
    float Expected;
  } cases[] = {
      {kAuto, 0, 120, 120},   // stretched, held by the maximum
      {50, 80, kInfinity, 80},  // explicit, raised to the minimum
      {500, 0, 200, 200},     // explicit, capped
  };
  for (const auto& c : cases) {
    auto root = std::make_unique<Grid>();
    Element& e = root->Add(Box(c.W, 10));
    e.MinWidth.Set(c.MinW);
    e.MaxWidth.Set(c.MaxW);
    auto window = MakeWindow(std::move(root), 300, 100);
    EXPECT_EQ(e.Bounds().Width, c.Expected);
  }
}

TEST_F(UiKitLayout, TextWrapsAtItsMaximumWidthAndCountsItsMargins) {
  // 14 px font: 7 DIPs a character, lines 17.5 high.
  struct Case {
    std::string Text;
    bool Wrap;
    // Margins of 10 add 20 to each side and lie outside the maximum width. The long text has 76
    // characters, or 532 DIPs, too wide for 400. Five words with their spaces make 54 characters,
    // or 378, and a sixth would make 65, or 455, so it breaks there, and the longer line sets the
    // width.
    Size Desired;
    size_t Lines;
  } cases[] = {
      {"OK", true, {14 + 20, 17.5f + 20}, 1},
      {std::string(100, 'x'), false, {400 + 20, 17.5f + 20}, 1},  // no wrap: clipped by the maximum
      {"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff gggggggggg", true,
       {378 + 20, 2 * 17.5f + 20}, 2},
  };
  for (const auto& c : cases) {
    TextBlock text(c.Text);
    text.Wrap.Set(c.Wrap);
    text.MaxWidth.Set(400);
    text.Margin.Set(Thickness(10));
    // The available size is unlimited, so only MaxWidth can make the text wrap or be cut.
    text.Measure({kInfinity, kInfinity});
    EXPECT_EQ(text.DesiredSize(), c.Desired) << c.Text;
    EXPECT_EQ(text.Layout().Lines.size(), c.Lines) << c.Text;
  }
}

TEST_F(UiKitLayout, CanvasPlacesChildrenAtTheirOffsets) {
  auto canvas = std::make_unique<Canvas>();
  Element& e = canvas->Add(Box(64, 64));
  Canvas::SetPosition(e, 828, 458);
  Canvas* c = nullptr;
  auto window = MakeWindow(std::move(canvas), 1920, 1080, &c);
  EXPECT_EQ(e.Bounds(), (Rect{828, 458, 64, 64}));
  // Negative offsets are kept as they are, with no clamping to the canvas, and the box keeps its
  // full size.
  Canvas::SetPosition(e, -132, -82);
  window->UpdateLayout();
  EXPECT_EQ(e.Bounds(), (Rect{-132, -82, 64, 64}));
}

TEST_F(UiKitLayout, WindowPaddingInsetsTheContent) {
  auto window = MakeWindow(Box(kAuto, kAuto), 300, 200);
  window->Padding.Set(Thickness(7));
  window->UpdateLayout();
  // The padding counts on both sides: 300 - 14 and 200 - 14.
  EXPECT_EQ(window->Content()->Bounds(), (Rect{7, 7, 286, 186}));
}

TEST_F(UiKitLayout, PathsStretchUniformlyToAnExplicitWidth) {
  PathShape path;
  // The outline is a rectangle 2048 wide and 205 high that starts at y 1024, not at 0. Scaled to a
  // width of 10, its height comes to about 1.
  path.Data.Set("M2048 1229v-205h-2048v205h2048z");
  path.Stretch.Set(Stretch::Uniform);
  path.Width.Set(10);
  path.Measure({kInfinity, kInfinity});
  ASSERT_TRUE(path.Geometry().has_value());
  EXPECT_FLOAT_EQ(path.DesiredSize().Width, 10);
  EXPECT_NEAR(path.DesiredSize().Height, 10.0f * 205 / 2048, 1e-3);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
