// The kit's page controls on the headless backend: toggles, slider, combo box and its popup,
// list box, scroll viewer, carousel slide on fake time, tabs, drawer, snackbar, repeater and
// data grid.
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"

namespace Korvalin::Ui::Testing {
namespace {

// Sets just the key and the modifiers; the other fields, such as the scan code, keep KeyEvent's
// defaults.
KeyEvent KeyDown(int vk, uint32_t mods = ModNone) {
  KeyEvent e;
  e.VirtualKey = vk;
  e.Modifiers = mods;
  return e;
}

// The bounds are passed on as client coordinates. They are read at the time of the call, so ask
// again after a layout that may have moved the element.
Point Centre(const Element& e) {
  const Rect b = e.Bounds();
  return {b.X + b.Width / 2, b.Y + b.Height / 2};
}

// A top-left stack holding the control under test, so that its bounds are plain numbers.
template <typename T>
std::unique_ptr<StackPanel> Holding(std::unique_ptr<T> control, T** out) {
  // The stack takes over the control, and the caller keeps a plain pointer through the out
  // parameter. That pointer is good only as long as the window made from the stack still holds the
  // control.
  auto stack = std::make_unique<StackPanel>();
  stack->Background.Set(Color::FromArgb(0));
  *out = &stack->Add(std::move(control));
  return stack;
}

class UiKitControls : public UiKitTest {};

TEST_F(UiKitControls, TogglesFlipOnClickAndSpaceAndRaiseTheirEventsOnlyOnRealChanges) {
  // Factories instead of finished controls, because each pass moves a new control into its own
  // window. Both kinds come back as ToggleControl and so go through the same steps.
  const std::vector<std::function<std::unique_ptr<ToggleControl>()>> kinds{
      [] { return std::make_unique<CheckBox>(); }, [] { return std::make_unique<ToggleSwitch>(); }};
  for (const auto& make : kinds) {
    ToggleControl* toggle = nullptr;
    auto control = make();
    control->SetText("Label");
    auto window = MakeWindow(Holding(std::move(control), &toggle));
    std::vector<std::string> log;
    toggle->Checked.Add([&] { log.push_back("checked"); });
    toggle->Unchecked.Add([&] { log.push_back("unchecked"); });

    platform.Click(*window, Centre(*toggle));
    EXPECT_TRUE(toggle->IsChecked.Get());
    toggle->IsChecked.Set(true);  // no change: no event
    // Space goes to the focused element, and the click above is what gave the toggle its focus.
    // Without it the next check would say nothing about the key.
    ASSERT_TRUE(toggle->IsFocused());
    platform.Key(*window, KeyDown(kKeySpace));
    EXPECT_FALSE(toggle->IsChecked.Get());
    toggle->IsChecked.Set(true);  // code changes raise as user input does
    // Four changes were asked for after the click began, counting the repeated one, and three are
    // logged: the Set to the value already held left no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"checked", "unchecked", "checked"}));

    // The toggle is checked at this point, so a click that got through would show as unchecked.
    toggle->IsEnabled.Set(false);
    platform.Click(*window, Centre(*toggle));
    EXPECT_TRUE(toggle->IsChecked.Get()) << "a disabled toggle takes no input";
    // A press that leaves the control before the release does not toggle.
    toggle->IsEnabled.Set(true);
    platform.Press(*window, Centre(*toggle));
    platform.Release(*window, {390, 290});
    EXPECT_TRUE(toggle->IsChecked.Get());
  }
}

class UiKitSlider : public UiKitControls {
 protected:
  void SetUp() override {
    auto control = std::make_unique<Slider>();
    // The thumb's centre stays half a thumb away from either end, so one extra thumb of width
    // leaves it a travel of 200 DIPs. With a range of 0 to 100 each unit is 2 DIPs: value 25 lies
    // 50 DIPs after the start of the travel.
    control->Width.Set(200 + Slider::kThumbSize);
    control->Maximum.Set(100);
    window = MakeWindow(Holding(std::move(control), &slider));
    // The handlers are added after the maximum is set, so the preparation leaves nothing in the
    // recorded changes.
    slider->ValueChanged.Add([this](double old, double now) { changes.emplace_back(old, now); });
    slider->DragCompleted.Add([this] { ++dragsEnded; });
  }
  // The client x of a value (the track is 200 DIPs for 0..100).
  float X(double value) const { return slider->Bounds().X + Slider::kThumbSize / 2 + static_cast<float>(value) * 2; }
  float Y() const { return Centre(*slider).Y; }

  std::unique_ptr<Window> window;
  // A plain pointer into the window's content; the window above owns the slider.
  Slider* slider = nullptr;
  std::vector<std::pair<double, double>> changes;
  int dragsEnded = 0;
};

TEST_F(UiKitSlider, APressOnTheTrackJumpsThereAndTheDragFollowsThePointerUntilTheRelease) {
  platform.Press(*window, {X(25), Y()});
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 25);
  EXPECT_TRUE(slider->IsDragging.Get());
  EXPECT_TRUE(slider->HasPointerCapture());
  platform.Move(*window, {X(40.5), Y() + 50});  // off the slider: the capture keeps it
  EXPECT_NEAR(slider->Value.Get(), 40.5, 1e-4);
  platform.Move(*window, {X(400), Y()});  // beyond the end: held at the maximum
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 100);
  EXPECT_EQ(dragsEnded, 0);
  // The release carries a position of its own, and the value follows it before the drag ends: the
  // last change goes from 100 to 60.
  platform.Release(*window, {X(60), Y()});
  EXPECT_NEAR(slider->Value.Get(), 60, 1e-4);
  EXPECT_FALSE(slider->IsDragging.Get());
  EXPECT_EQ(dragsEnded, 1);
  // Each pair starts where the previous one ended, so a skipped or doubled event would break the
  // chain. The comparison allows 1e-4 because pointer positions are floats.
  const std::vector<std::pair<double, double>> expected{{0, 25}, {25, 40.5}, {40.5, 100}, {100, 60}};
  ASSERT_EQ(changes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(changes[i].first, expected[i].first, 1e-4);
    EXPECT_NEAR(changes[i].second, expected[i].second, 1e-4);
  }

  // A lost capture ends the drag too.
  platform.Press(*window, {X(10), Y()});
  // There is no release here: losing the capture alone must clear IsDragging and raise
  // DragCompleted, which takes the count from 1 to 2.
  platform.LoseCapture(platform.Of(*window));
  EXPECT_FALSE(slider->IsDragging.Get());
  EXPECT_EQ(dragsEnded, 2);
}

TEST_F(UiKitSlider, KeysStepTheValueWithinTheRange) {
  slider->Focus();
  slider->Value.Set(50);
  // The cases run in order, each from the value the last one left. Arrows step by 1 and page keys
  // by 10; Right at 100 and Left at 0 change nothing.
  struct Case {
    int Key;
    double Expected;
  } cases[] = {{kKeyRight, 51}, {kKeyUp, 52}, {kKeyLeft, 51}, {kKeyDown, 50}, {kKeyPageUp, 60},
               {kKeyPageDown, 50}, {kKeyEnd, 100}, {kKeyRight, 100}, {kKeyHome, 0}, {kKeyLeft, 0}};
  for (const auto& c : cases) {
    platform.Key(*window, KeyDown(c.Key));
    EXPECT_DOUBLE_EQ(slider->Value.Get(), c.Expected) << c.Key;
  }
}

TEST_F(UiKitSlider, TheValueStaysInTheRangeWhenTheRangeMoves) {
  slider->Value.Set(150);
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 100);
  // NaN compares false with everything, so a clamp made of plain comparisons could let it through.
  // It has to end up as a number in the range, here 0.
  slider->Value.Set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 0);
  slider->Value.Set(80);
  slider->Maximum.Set(30);
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 30);
  // The minimum now lies above the maximum of 30 set before. The minimum wins, and the value moves
  // up to 40.
  slider->Minimum.Set(40);
  EXPECT_DOUBLE_EQ(slider->Value.Get(), 40);
  // A value pushed along by a change of the range raises ValueChanged just as a direct Set does.
  EXPECT_EQ(changes.back(), (std::pair<double, double>{30, 40}));
}

TEST_F(UiKitControls, ProgressBarFillsItsShareOfTheTrack) {
  ProgressBar bar;
  // Values outside the range are held at its ends: 150 of 100 gives 1 and -5 gives 0. The empty
  // range 10 to 10 must give 0, where the plain formula would divide zero by zero.
  struct Case {
    double Min, Max, Value, Fraction;
  } cases[] = {{0, 100, 25, 0.25}, {0, 100, 150, 1}, {0, 100, -5, 0}, {10, 10, 10, 0}, {0, 50, 50, 1}};
  for (const auto& c : cases) {
    bar.Minimum.Set(c.Min);
    bar.Maximum.Set(c.Max);
    bar.Value.Set(c.Value);
    EXPECT_DOUBLE_EQ(bar.Fraction(), c.Fraction);
  }
}

class UiKitCombo : public UiKitControls {
 protected:
  void SetUp() override {
    auto grid = std::make_unique<Grid>();
    // The background has an alpha of 0, yet the grid still takes presses where nothing covers it.
    // The test of the press outside the list counts on that.
    grid->Background.Set(Color::FromArgb(0));
    grid->PointerPressed.Add([this](PointerArgs&) { ++backgroundPresses; });
    auto control = std::make_unique<ComboBox>();
    control->Width.Set(120);
    // Left and top alignment keep the box in its corner, which leaves the rest of the window as
    // bare grid to press on.
    control->HorizontalAlignment.Set(HorizontalAlignment::Left);
    control->VerticalAlignment.Set(VerticalAlignment::Top);
    control->SetItems({"Top", "Middle", "Bottom"});
    combo = &grid->Add(std::move(control));
    window = MakeWindow(std::move(grid));
    // Added after the items are set, so the log holds only changes made later by a test.
    combo->SelectedIndex.Changed.Add([this](const int& i) { selections.push_back(i); });
  }
  // Works only while the list is open and laid out: the row is taken from the drop-down list, and
  // its bounds come from the layout.
  Point Row(size_t i) const {
    return Centre(*combo->DropDownList()->Item(i));
  }

  std::unique_ptr<Window> window;
  ComboBox* combo = nullptr;
  std::vector<int> selections;
  int backgroundPresses = 0;
};

TEST_F(UiKitCombo, AClickOpensTheListAboveTheContentAndAClickOnARowPicksIt) {
  platform.Click(*window, Centre(*combo));
  ASSERT_TRUE(combo->IsDropDownOpen.Get());
  ASSERT_NE(window->Popup(), nullptr);
  ASSERT_NE(combo->DropDownList(), nullptr);
  // The popup has only just opened; its bounds, and the row's position used below, need a layout
  // first.
  window->UpdateLayout();
  EXPECT_GE(window->Popup()->Bounds().Y, combo->Bounds().Bottom()) << "below the box";
  EXPECT_GE(window->Popup()->Bounds().Width, combo->Bounds().Width);
  platform.Click(*window, Row(1));
  EXPECT_FALSE(combo->IsDropDownOpen.Get());
  EXPECT_EQ(window->Popup(), nullptr);
  EXPECT_EQ(combo->SelectedIndex.Get(), 1);
  EXPECT_EQ(selections, std::vector<int>{1});
  EXPECT_EQ(backgroundPresses, 0);
  // The box's new text can only be found once a frame has been painted after the pick, so the
  // platform runs before the last frame is searched.
  platform.RunUntilIdle();
  EXPECT_NE(platform.Of(*window).LastFrame.FindText("Middle"), nullptr) << "the box shows the pick";
}

TEST_F(UiKitCombo, KeysOpenMoveAndPickOrEscapeLeavesTheSelection) {
  combo->Focus();
  combo->SelectedIndex.Set(0);
  // Setting the index above was logged too. Clearing the log leaves it to what the keys do.
  selections.clear();
  platform.Key(*window, KeyDown(kKeyDown, ModAlt));
  ASSERT_TRUE(combo->IsDropDownOpen.Get());
  // From row 0 the three presses give 1, 2 and again 2. They move the list's own index, not the
  // box's.
  platform.Key(*window, KeyDown(kKeyDown));
  platform.Key(*window, KeyDown(kKeyDown));
  platform.Key(*window, KeyDown(kKeyDown));  // held at the last row
  EXPECT_EQ(combo->DropDownList()->SelectedIndex.Get(), 2);
  EXPECT_TRUE(selections.empty()) << "moving the highlight is no selection";
  platform.Key(*window, KeyDown(kKeyEscape));
  EXPECT_FALSE(combo->IsDropDownOpen.Get());
  EXPECT_EQ(combo->SelectedIndex.Get(), 0);

  // The list opens at the box's selection again, not at the row highlighted before Escape: one
  // Down from row 0 gives row 1, where starting from row 2 would have given 2.
  platform.Key(*window, KeyDown(kKeyF4));
  platform.Key(*window, KeyDown(kKeyDown));
  platform.Key(*window, KeyDown(kKeyEnter));
  EXPECT_FALSE(combo->IsDropDownOpen.Get());
  EXPECT_EQ(combo->SelectedIndex.Get(), 1);

  // Closed, Up and Down change the selection at once.
  platform.Key(*window, KeyDown(kKeyDown));
  platform.Key(*window, KeyDown(kKeyDown));
  EXPECT_EQ(combo->SelectedIndex.Get(), 2);
  // The second Down with the list closed found the last item already selected and raised no
  // change, hence two entries and not three.
  EXPECT_EQ(selections, (std::vector<int>{1, 2}));
}

TEST_F(UiKitCombo, APressOutsideOnlyClosesTheList) {
  platform.Click(*window, Centre(*combo));
  ASSERT_TRUE(combo->IsDropDownOpen.Get());
  platform.Click(*window, {350, 250});
  EXPECT_FALSE(combo->IsDropDownOpen.Get());
  EXPECT_EQ(backgroundPresses, 0) << "the closing press goes no further";
  EXPECT_EQ(combo->SelectedIndex.Get(), -1);
  // The same point once more, now with the list closed: this press does reach the grid, so the
  // count of 0 above was due to the open list.
  platform.Click(*window, {350, 250});
  EXPECT_EQ(backgroundPresses, 1);
}

TEST_F(UiKitCombo, TheListClosesWhenTheBoxHidesOrGoesAndTheIndexStaysWithinTheItems) {
  platform.Click(*window, Centre(*combo));
  combo->IsVisible.Set(false);
  EXPECT_EQ(window->Popup(), nullptr);
  EXPECT_FALSE(combo->IsDropDownOpen.Get());
  combo->IsVisible.Set(true);

  // With three items an index past the end becomes the last one, so 7 gives 2, and a negative one
  // such as -4 becomes -1, no selection.
  struct Case {
    int Set, Shown;
  } cases[] = {{1, 1}, {7, 2}, {-4, -1}, {0, 0}};
  for (const auto& c : cases) {
    combo->SelectedIndex.Set(c.Set);
    EXPECT_EQ(combo->SelectedIndex.Get(), c.Shown) << c.Set;
  }
  combo->SelectedIndex.Set(2);
  // Index 2 no longer exists among two items, so the selection moves to the new last one, 1.
  combo->SetItems({"Left", "Center"});
  EXPECT_EQ(combo->SelectedIndex.Get(), 1);

  // Rows made of elements: the box and the list each get their own.
  int built = 0;
  combo->SetItemRows(4, [&](size_t i) {
    ++built;
    return std::make_unique<TextBlock>("row " + std::to_string(i));
  });
  // However many rows the box built for itself are taken off here, so the difference counts the
  // list's rows alone: one for each of the 4 items.
  const int afterBox = built;
  platform.Click(*window, Centre(*combo));
  EXPECT_EQ(built - afterBox, 4);
  ASSERT_NE(combo->DropDownList(), nullptr);
  EXPECT_EQ(combo->DropDownList()->ItemCount(), 4u);
  // Replacing the content destroys the combo box, so the combo pointer must not be used after this
  // line.
  window->SetContent(std::make_unique<Element>());  // the box leaves with the popup open
  EXPECT_EQ(window->Popup(), nullptr);
}

TEST_F(UiKitControls, ListBoxSelectsByPressAndByKeys) {
  ListBox* list = nullptr;
  auto control = std::make_unique<ListBox>();
  // A fixed row height makes positions simple to work out: six rows of 48 take 288, which fits the
  // window's height of 400.
  control->ItemHeight.Set(48);
  for (const char* text : {"Tallyrig", "Controllers", "Keybindings", "Analog Inputs", "Overlay", "Memory Reading"})
    control->AddText(text);
  auto window = MakeWindow(Holding(std::move(control), &list), 300, 400);
  EXPECT_EQ(list->SelectedIndex.Get(), -1);
  EXPECT_EQ(list->RowRect(2).Height, 48);
  // Row 2 covers 96 to 144 below the top of the list, and 106 falls inside it.
  platform.Click(*window, {20, list->Bounds().Y + 48 * 2 + 10});
  EXPECT_EQ(list->SelectedIndex.Get(), 2);
  EXPECT_TRUE(list->IsFocused());
  // Each key starts from the row the one before left, beginning at row 2 from the click. Down at
  // row 5 and Up at row 0 stay where they are.
  struct Case {
    int Key, Expected;
  } cases[] = {{kKeyDown, 3}, {kKeyEnd, 5}, {kKeyDown, 5}, {kKeyUp, 4}, {kKeyHome, 0}, {kKeyUp, 0}};
  for (const auto& c : cases) {
    platform.Key(*window, KeyDown(c.Key));
    EXPECT_EQ(list->SelectedIndex.Get(), c.Expected);
  }
  // An index past the end clears the selection here, whereas the combo box moves it to its last
  // item.
  list->SelectedIndex.Set(9);
  EXPECT_EQ(list->SelectedIndex.Get(), -1);
}

class UiKitScroll : public UiKitControls {
 protected:
  void SetUp() override {
    auto viewer = std::make_unique<ScrollViewer>();
    auto tall = std::make_unique<Element>();
    tall->Height.Set(1000);
    tall->Background.Set(Color::FromRgb(0x101010));
    content = &viewer->SetContent(std::move(tall));
    // The viewer is the window's content itself, without a stack around it, so its viewport is the
    // window's height of 300. With 1000 of content that leaves 700 to scroll.
    window = MakeWindow(std::move(viewer), 400, 300, &scroller);
    window->UpdateLayout();
  }
  // Lays out after each turn so that the content's bounds already show the new offset when a test
  // reads them. Negative notches scroll down.
  void Wheel(float notches) {
    platform.Wheel(platform.Of(*window), {100, 100}, notches);
    window->UpdateLayout();
  }
  std::unique_ptr<Window> window;
  ScrollViewer* scroller = nullptr;
  Element* content = nullptr;
};

TEST_F(UiKitScroll, TheWheelScrollsWithinTheExtent) {
  EXPECT_EQ(scroller->ExtentHeight(), 1000);
  EXPECT_EQ(scroller->ScrollableHeight(), 700);
  EXPECT_TRUE(scroller->IsBarShown());
  EXPECT_EQ(content->Bounds().Width, 400 - ScrollViewer::kBarWidth);
  Wheel(-2);
  EXPECT_EQ(scroller->VerticalOffset.Get(), 2 * ScrollViewer::kWheelStep);
  EXPECT_EQ(content->Bounds().Y, -2 * ScrollViewer::kWheelStep);
  // Far more than the content has left: the offset stops at 700, where the content's bottom edge
  // meets the viewport's at 300.
  Wheel(-100);
  EXPECT_EQ(scroller->VerticalOffset.Get(), 700);
  EXPECT_EQ(content->Bounds().Bottom(), 300);
  scroller->ScrollToTop();
  Wheel(1);
  EXPECT_EQ(scroller->VerticalOffset.Get(), 0);

  // A shorter content clamps the offset.
  scroller->VerticalOffset.Set(600);
  // The extent drops to 500 in a viewport of 300, so at most 200 can be scrolled and the offset of
  // 600 has to come down with the layout.
  content->Height.Set(500);
  window->UpdateLayout();
  EXPECT_EQ(scroller->VerticalOffset.Get(), 200);

  // Turning the bar off turns scrolling off as well: the offset returns to 0 and the wheel has no
  // effect.
  scroller->VerticalScrollBarVisibility.Set(ScrollBarVisibility::Disabled);
  window->UpdateLayout();
  EXPECT_EQ(scroller->VerticalOffset.Get(), 0);
  EXPECT_FALSE(scroller->IsBarShown());
  Wheel(-1);
  EXPECT_EQ(scroller->VerticalOffset.Get(), 0);
}

TEST_F(UiKitScroll, TheThumbDragsWithThePointer) {
  // The thumb takes the viewport's share of the track, 300 of 1000, so 90 of 300. The 210 left
  // over stand for the 700 that can be scrolled, and 105 of them for 350.
  const Rect thumb = scroller->ThumbRect();
  EXPECT_EQ(thumb.Height, 90);  // 300 * 300 / 1000
  // The grip is 10 below the thumb's top. The drag counts the distance from there, so the thumb
  // does not jump to the pointer on the press.
  const Point grip{thumb.X + 2, thumb.Y + 10};
  platform.Press(*window, grip);
  platform.Move(*window, {grip.X, grip.Y + 105});  // half the free track of 210
  window->UpdateLayout();
  EXPECT_FLOAT_EQ(scroller->VerticalOffset.Get(), 350);
  // The pointer is now well beside the bar and below the window. The drag still goes on and is
  // held at the end.
  platform.Move(*window, {grip.X + 200, grip.Y + 900});
  platform.Release(*window, {grip.X, grip.Y + 900});
  window->UpdateLayout();
  EXPECT_EQ(scroller->VerticalOffset.Get(), 700);
  // A press on the bar above the thumb scrolls up a page.
  platform.Click(*window, {thumb.X + 2, 10});
  window->UpdateLayout();
  EXPECT_EQ(scroller->VerticalOffset.Get(), 400);
}

class UiKitCarousel : public UiKitControls {
 protected:
  void SetUp() override {
    auto control = std::make_unique<Carousel>();
    for (int i = 0; i < 3; ++i) {
      auto page = std::make_unique<Element>();
      page->Background.Set(Color::FromRgb(0x100000u * static_cast<uint32_t>(i + 1)));
      // The carousel owns the pages; these pointers, kept in page order, let the tests follow each
      // page's position.
      pages.push_back(&control->AddPage(std::move(page)));
    }
    window = MakeWindow(std::move(control), 400, 300, &carousel);
  }
  // A slide shows in the bounds only after a layout, so one is run before the position is read.
  float X(int page) {
    window->UpdateLayout();
    return pages[static_cast<size_t>(page)]->Bounds().X;
  }
  std::unique_ptr<Window> window;
  Carousel* carousel = nullptr;
  std::vector<Element*> pages;
};

TEST_F(UiKitCarousel, APageChangeSlidesBothPagesOverAQuarterSecondWithCircularEaseOut) {
  EXPECT_TRUE(pages[0]->IsVisible.Get());
  EXPECT_FALSE(pages[1]->IsVisible.Get());
  carousel->SelectedIndex.Set(2);
  EXPECT_TRUE(carousel->IsSliding());
  EXPECT_EQ(X(2), 400) << "the new page starts beside the old one";
  EXPECT_EQ(X(0), 0);
  // Circular ease-out is sqrt(1 - (1 - t)²) with t as the share of 250 ms. At 50 ms t is 0.2,
  // which gives sqrt(1 - 0.64) = 0.6; at 125 ms it is sqrt(0.75), about 0.866.
  struct Frame {
    int Ms;
    double Progress;
  } frames[] = {{50, 0.6}, {125, 0.8660254}, {200, 0.9797959}};
  int at = 0;
  for (const auto& f : frames) {
    // The frames give times since the start of the slide, while Advance takes a step, so the clock
    // moves by 50, 75 and 75 ms.
    Advance(std::chrono::milliseconds(f.Ms - at));
    at = f.Ms;
    EXPECT_NEAR(carousel->SlideProgress(), f.Progress, 1e-6) << f.Ms;
    EXPECT_NEAR(X(2), 400 * (1 - f.Progress), 1e-3);
    EXPECT_NEAR(X(0), -400 * f.Progress, 1e-3);
  }
  Advance(50ms);
  EXPECT_FALSE(carousel->IsSliding());
  EXPECT_EQ(X(2), 0);
  // The old page stays visible throughout the slide, since it is still moving out, and is hidden
  // once the slide is over.
  EXPECT_FALSE(pages[0]->IsVisible.Get());

  // Back to a lower index: the new page comes from the left.
  carousel->SelectedIndex.Set(1);
  EXPECT_EQ(X(1), -400);
  Advance(250ms);
  EXPECT_EQ(X(1), 0);
  EXPECT_FALSE(pages[2]->IsVisible.Get());
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline) << "no frame timer once the slide is done";
}

TEST_F(UiKitCarousel, NoTransitionsAndRefusedIndexes) {
  // The class has to be there before the index changes, as the change is what starts a slide.
  carousel->Classes.push_back("notransitions");
  carousel->SelectedIndex.Set(1);
  EXPECT_FALSE(carousel->IsSliding());
  EXPECT_EQ(X(1), 0);
  EXPECT_FALSE(pages[0]->IsVisible.Get());
  // Indexes outside the three pages are refused, not clamped: the page shown before stays
  // selected.
  for (int refused : {-1, 3}) {
    carousel->SelectedIndex.Set(refused);
    EXPECT_EQ(carousel->SelectedIndex.Get(), 1);
  }
}

TEST_F(UiKitControls, TabsShowTheSelectedContent) {
  TabControl* tabs = nullptr;
  auto control = std::make_unique<TabControl>();
  // The tab control owns the contents; the references let the test watch which one is visible.
  Element& general = control->AddTab("General", std::make_unique<Element>());
  Element& debug = control->AddTab("Debug", std::make_unique<Element>());
  auto window = MakeWindow(Holding(std::move(control), &tabs));
  EXPECT_TRUE(general.IsVisible.Get());
  EXPECT_FALSE(debug.IsVisible.Get());
  const Rect second = tabs->HeaderRect(1);
  platform.Click(*window, {second.X + 5, second.Y + 5});
  EXPECT_EQ(tabs->SelectedIndex.Get(), 1);
  EXPECT_TRUE(debug.IsVisible.Get());
  EXPECT_FALSE(general.IsVisible.Get());
  // The click on the header has also given the tabs the focus, so the arrow key reaches them.
  platform.Key(*window, KeyDown(kKeyLeft));
  EXPECT_EQ(tabs->SelectedIndex.Get(), 0);
  tabs->IsEnabled.Set(false);
  platform.Click(*window, {second.X + 5, second.Y + 5});
  EXPECT_EQ(tabs->SelectedIndex.Get(), 0);
}

// A strip wider than the control scrolls the selected header into view; headers scrolled
// out are clipped and take no press outside the control.
TEST_F(UiKitControls, TabStripWiderThanTheControlScrollsTheSelectedHeaderIntoView) {
  TabControl* tabs = nullptr;
  auto control = std::make_unique<TabControl>();
  for (const char* header : {"General", "Input Assist", "Feedback", "Debug"})
    control->AddTab(header, std::make_unique<Element>());
  auto window = MakeWindow(Holding(std::move(control), &tabs), 200, 200);
  const Rect b = tabs->Bounds();
  EXPECT_TRUE(tabs->ClipToBounds.Get());
  EXPECT_FLOAT_EQ(tabs->HeaderRect(0).X, b.X);
  EXPECT_GT(tabs->HeaderRect(3).Right(), b.Right());
  // The headers together are wider than 200, but the control must not ask for more than the window
  // offers.
  EXPECT_LE(tabs->DesiredSize().Width, 200);
  // The order makes the strip scroll both ways: to the far end for header 3, then back for 1 and
  // 0.
  for (int selected : {3, 1, 0}) {
    SCOPED_TRACE(selected);
    tabs->SelectedIndex.Set(selected);
    window->UpdateLayout();
    const Rect h = tabs->HeaderRect(static_cast<size_t>(selected));
    EXPECT_GE(h.X, b.X);
    EXPECT_LE(h.Right(), b.Right() + 0.01f);
  }
  EXPECT_FLOAT_EQ(tabs->HeaderRect(0).X, b.X);
  // A click on a header in view picks it.
  tabs->SelectedIndex.Set(3);
  window->UpdateLayout();
  const Rect third = tabs->HeaderRect(2);
  // The click below lands 5 from the header's left edge, so that edge must be in view or the press
  // would miss the header.
  ASSERT_GE(third.X, b.X);
  platform.Click(*window, {third.X + 5, third.Y + 5});
  EXPECT_EQ(tabs->SelectedIndex.Get(), 2);
}

// An underlined text draws a line under each of its lines, in its colour.
TEST_F(UiKitControls, UnderlinedTextDrawsALineUnderEachLine) {
  TextBlock* text = nullptr;
  auto block = std::make_unique<TextBlock>("More information\nabout this");
  block->Underline.Set(true);
  block->Foreground.Set(Color::FromRgb(0x6495ED));
  auto window = MakeWindow(Holding(std::move(block), &text));
  platform.Of(*window).Paint();
  int lines = 0;
  // The lines are counted by the text's colour too, so a line drawn by something else in another
  // colour does not add to the two.
  for (const auto& op : platform.Of(*window).LastFrame.Ops)
    if (op.Type == Headless::DrawOp::Kind::Line && op.Fill == Color::FromRgb(0x6495ED)) ++lines;
  EXPECT_EQ(lines, 2);
  text->Underline.Set(false);
  platform.Of(*window).Paint();
  for (const auto& op : platform.Of(*window).LastFrame.Ops) EXPECT_NE(op.Type, Headless::DrawOp::Kind::Line);
}

TEST_F(UiKitControls, TheDrawerSlidesInAndAPressOnTheScrimClosesIt) {
  NavigationDrawer* drawer = nullptr;
  auto control = std::make_unique<NavigationDrawer>();
  int mainPresses = 0;
  auto main = std::make_unique<Element>();
  main->Background.Set(Color::FromRgb(0x202020));
  main->PointerPressed.Add([&](PointerArgs&) { ++mainPresses; });
  control->SetMainContent(std::move(main));
  control->SetDrawerContent(std::make_unique<ListBox>());
  auto window = MakeWindow(std::move(control), 400, 300, &drawer);
  EXPECT_FALSE(drawer->DrawerPanel()->IsVisible.Get());
  drawer->IsOpen.Set(true);
  // Half of the 250 ms gives an eased progress of about 0.866, so a drawer 256 wide still has
  // about 34 of its width outside the left edge.
  Advance(125ms);
  window->UpdateLayout();
  EXPECT_NEAR(drawer->DrawerPanel()->Bounds().X, -256 * (1 - 0.8660254), 1e-3);
  Advance(125ms);
  window->UpdateLayout();
  EXPECT_EQ(drawer->DrawerPanel()->Bounds().X, 0);
  // An x of 350 is to the right of the 256 wide drawer and therefore on the scrim, with the main
  // content beneath it.
  platform.Click(*window, {350, 150});
  EXPECT_FALSE(drawer->IsOpen.Get());
  EXPECT_EQ(mainPresses, 0) << "the scrim takes the press";
  Advance(250ms);
  EXPECT_FALSE(drawer->DrawerPanel()->IsVisible.Get());
  // The same point again after the closing slide: with the scrim gone the press reaches the main
  // content.
  platform.Click(*window, {350, 150});
  EXPECT_EQ(mainPresses, 1);
}

TEST_F(UiKitControls, TheSnackbarShowsQueuedMessagesOneAfterTheOther) {
  SnackbarHost* host = nullptr;
  auto window = MakeWindow(std::make_unique<SnackbarHost>(), 400, 300, &host);
  // The first message brings its own time of 2 seconds; the second takes the default, which has to
  // run out within the 3 seconds advanced below.
  host->Show("Saved", 2s);
  host->Show("Bindings written");
  EXPECT_EQ(host->CurrentMessage(), "Saved");
  EXPECT_TRUE(host->Bar()->IsVisible.Get());
  EXPECT_EQ(host->QueuedCount(), 1u);
  // One millisecond short of the two seconds the message must still be there, and the next
  // millisecond replaces it.
  Advance(1999ms);
  EXPECT_EQ(host->CurrentMessage(), "Saved");
  Advance(1ms);
  EXPECT_EQ(host->CurrentMessage(), "Bindings written");
  window->UpdateLayout();
  EXPECT_EQ(host->Bar()->Bounds().Bottom(), 300 - 8) << "at the bottom";
  Advance(3s);
  EXPECT_EQ(host->CurrentMessage(), "");
  EXPECT_FALSE(host->Bar()->IsVisible.Get());
}

TEST_F(UiKitControls, TheRepeaterRebuildsItsRowsOnEveryChangeOfItsList) {
  // The list is on the heap so that the test can destroy it while the repeater still exists.
  auto list = std::make_unique<ItemList<std::string>>();
  list->Assign({"DualShock 4", "Switch Pro"});
  ItemsRepeater* repeater = nullptr;
  auto window = MakeWindow(std::make_unique<ItemsRepeater>(), 400, 300, &repeater);
  std::vector<std::string> built;
  repeater->Bind<std::string>(*list, [&](const std::string& item, size_t i) {
    built.push_back(std::to_string(i) + ":" + item);
    return std::make_unique<TextBlock>(item);
  });
  EXPECT_EQ(repeater->Count(), 2u);
  list->Add("DualSense");
  EXPECT_EQ(repeater->Count(), 3u);
  list->RemoveAt(0);
  EXPECT_EQ(repeater->Count(), 2u);
  EXPECT_EQ(static_cast<TextBlock*>(repeater->At(0))->Text.Get(), "Switch Pro");
  // Each change builds all rows anew: two for the bind, three after Add and two after RemoveAt,
  // seven in total. The indexes are counted afresh every time.
  EXPECT_EQ(built, (std::vector<std::string>{"0:DualShock 4", "1:Switch Pro", "0:DualShock 4", "1:Switch Pro",
                                             "2:DualSense", "0:Switch Pro", "1:DualSense"}));
  list->Clear();
  EXPECT_EQ(repeater->Count(), 0u);
  list.reset();  // the list may go before its repeater
  // With its list gone the repeater must not reach for it; a rebuild here would otherwise read
  // freed memory.
  repeater->Rebuild();
}

TEST_F(UiKitControls, TheDataGridShowsHeadersAndRowsAndScrollsWithinThem) {
  DataGrid* grid = nullptr;
  auto control = std::make_unique<DataGrid>();
  // Room for the header and three rows, so seven of the ten rows are left to scroll.
  control->Height.Set(DataGrid::kHeaderHeight + 3 * DataGrid::kRowHeight);
  // The fixed column takes 100 of the 400 first, and the two stars share the remaining 300 evenly,
  // 150 each.
  control->SetColumns({{"Name", GridLength::Star()}, {"Address", GridLength::Pixels(100)}, {"Value", GridLength::Star()}});
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({"Item " + std::to_string(i), "0x" + std::to_string(i), std::to_string(i * 10)});
  control->SetRows(rows);
  auto window = MakeWindow(Holding(std::move(control), &grid), 400, 300);
  EXPECT_EQ(grid->ColumnSpan(0), (std::pair<float, float>{0, 150}));
  EXPECT_EQ(grid->ColumnSpan(1), (std::pair<float, float>{150, 100}));
  EXPECT_EQ(grid->ColumnSpan(2), (std::pair<float, float>{250, 150}));
  // A reference to the platform's last frame. The texts searched for belong to the header and to
  // rows 0 and 2, the first and last of the three rows in view.
  const auto& frame = platform.Of(*window).LastFrame;
  for (const char* text : {"Name", "Address", "Value", "Item 0", "0x2", "20"}) EXPECT_NE(frame.FindText(text), nullptr) << text;
  EXPECT_EQ(grid->ScrollableHeight(), 7 * DataGrid::kRowHeight);
  platform.Wheel(platform.Of(*window), Centre(*grid), -10);
  EXPECT_EQ(grid->VerticalOffset.Get(), 7 * DataGrid::kRowHeight);
  // With no rows left there is nothing to scroll, so the offset must not stay at its old place.
  grid->SetRows({});
  EXPECT_EQ(grid->VerticalOffset.Get(), 0);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing

namespace Korvalin::Ui::Testing {
namespace {

// Buttons take their colours from the theme applied last, texts included, unless the
// application set a look for their class or the button itself.
TEST(UiKitButtonLooks, FollowTheAppliedThemeAndAccent) {
  // The applied style is shared by the whole process. A destructor puts it back on every way out
  // of the test, so that later tests find the dark theme again.
  struct Restore {
    ~Restore() { Style::Apply(BaseTheme::Dark, Color::FromRgb(0x673AB7)); }
  } restore;
  // The buttons exist before either theme is applied, so they have to look up their colours when
  // asked and not keep those from their construction.
  Button plain("Plain");
  Button flat("Flat");
  flat.Classes.push_back("Flat");
  Button own("Own");
  own.Look.Set(ButtonLook{Color::FromRgb(0x123456), {}, {}, {}});

  const Color orange = Color::FromRgb(0xFF9800);
  Style::Apply(BaseTheme::Light, orange);
  EXPECT_EQ(plain.EffectiveLook().Background, orange);
  EXPECT_EQ(plain.EffectiveLook().Foreground, Style::Controls().AccentForeground);
  EXPECT_EQ(flat.EffectiveLook().Foreground, ThemeColorsOf(BaseTheme::Light).Body);
  EXPECT_EQ(flat.EffectiveLook().Background->A, 0);
  EXPECT_EQ(own.EffectiveLook().Background, Color::FromRgb(0x123456));

  // A second theme and accent show that the looks follow each change, not just the first one.
  Style::Apply(BaseTheme::Dark, Color::FromRgb(0x2196F3));
  EXPECT_EQ(plain.EffectiveLook().Background, Color::FromRgb(0x2196F3));
  EXPECT_EQ(flat.EffectiveLook().Foreground, ThemeColorsOf(BaseTheme::Dark).Body);
}

// A disabled combo box fades as a whole, the item it shows included, so it does not look
// like one that can be opened.
TEST_F(UiKitControls, ADisabledComboBoxFadesItsShownItemToo) {
  ComboBox* combo = nullptr;
  auto window = MakeWindow(std::make_unique<ComboBox>(), 200, 40, &combo);
  combo->SetItems({"xinput1_4.dll"});
  combo->SelectedIndex.Set(0);
  platform.RunUntilIdle();
  const auto* shown = platform.Of(*window).LastFrame.FindText("xinput1_4.dll");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Opacity, 1.0f);
  combo->IsEnabled.Set(false);
  platform.RunUntilIdle();
  // The earlier pointer belongs to a frame that has been replaced since, so the text is looked up
  // again in the new one.
  shown = platform.Of(*window).LastFrame.FindText("xinput1_4.dll");
  ASSERT_NE(shown, nullptr);
  EXPECT_NEAR(shown->Opacity, Style::Controls().DisabledOpacity, 0.01f);
}

// The focus halo shows for the keyboard only: a click focuses a check box without one; the
// next key brings it back.
TEST_F(UiKitControls, AClickedControlShowsNoFocusHaloUntilAKeyIsPressed) {
  CheckBox* box = nullptr;
  auto window = MakeWindow(std::make_unique<CheckBox>(), 200, 40, &box);
  box->HorizontalAlignment.Set(HorizontalAlignment::Left);
  platform.RunUntilIdle();
  const Rect b = box->Bounds();
  // A halo is recognised as a filled ellipse in the focus colour, which keeps the other ellipses a
  // check box may draw out of the count.
  auto halos = [&] {
    int n = 0;
    for (const auto& op : platform.Of(*window).LastFrame.Ops)
      if (op.Type == Headless::DrawOp::Kind::FillEllipse && op.Fill == Style::Controls().FocusOutline) ++n;
    return n;
  };
  platform.Click(*window, {b.X + 5, b.Y + 5});
  platform.Leave(platform.Of(*window));  // no hover look either
  platform.RunUntilIdle();
  EXPECT_TRUE(box->IsFocused());
  EXPECT_TRUE(box->IsChecked.Get());
  EXPECT_EQ(halos(), 0);
  // A full press and release, so that the space key both toggles the box back and counts as
  // keyboard use, which brings up the halo.
  platform.Key(*window, KeyEvent{true, kKeySpace});
  platform.Key(*window, KeyEvent{false, kKeySpace});
  platform.RunUntilIdle();
  EXPECT_FALSE(box->IsChecked.Get());
  EXPECT_EQ(halos(), 1);
}

// A picture that would not read on the theme's background (a dark pad on Dark, a white one
// on Light) stands on a plate of the other tone; one that reads, or one not asked to, does not.
TEST_F(UiKitControls, APictureThatWouldVanishStandsOnAPlate) {
  // A stand-alone bitmap of 24 by 24 with no pixels behind it: the mean colour it reports is the
  // one given, which is what the choice of a plate is tested with.
  class Tinted final : public Bitmap {
   public:
    explicit Tinted(Color c) : c_(c) {}
    int Width() const override { return 24; }
    int Height() const override { return 24; }
    std::optional<Color> MeanColor() const override { return c_; }

   private:
    Color c_;
  };
  struct Case {
    BaseTheme Theme;
    Color Mean;
    bool StandsOut;
    std::optional<Color> Plate;
  };
  const Color darkPad = Color::FromRgb(0x2B2E3A), whitePad = Color::FromRgb(0xE8E8E8);
  // The first and last cases differ only in StandsOut, so the missing plate in the last one comes
  // from the flag and not from the colour.
  const Case cases[] = {
      {BaseTheme::Dark, darkPad, true, Image::kLightPlate},  {BaseTheme::Light, whitePad, true, Image::kDarkPlate},
      {BaseTheme::Dark, whitePad, true, std::nullopt},       {BaseTheme::Light, darkPad, true, std::nullopt},
      {BaseTheme::Dark, darkPad, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Style::Apply(c.Theme, *AccentColor("DeepPurple"));
    Image* image = nullptr;
    auto window = MakeWindow(std::make_unique<Image>(), 40, 40, &image);
    image->Source.Set(std::make_shared<Tinted>(c.Mean));
    image->StandsOut.Set(c.StandsOut);
    platform.RunUntilIdle();
    // Stays empty if the frame has no rounded rectangle, which is how a picture without a plate is
    // told apart.
    std::optional<Color> plate;
    for (const auto& op : platform.Of(*window).LastFrame.Ops)
      if (op.Type == Headless::DrawOp::Kind::FillRoundedRectangle) plate = op.Fill;
    EXPECT_EQ(plate, c.Plate) << static_cast<int>(c.Theme) << " " << c.StandsOut;
  }
  // The loop leaves the shared style at its last case, so the dark theme and its accent are
  // applied again for the tests that follow.
  Style::Apply(BaseTheme::Dark, *AccentColor("DeepPurple"));
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
