// The program's title bar in a host window on the headless backend: its layout and named
// elements, dragging in screen pixels with any button and at any scale, the settings press,
// the caption buttons and their looks, the window-state observer, and a bar that stays
// hidden and inert off Windows.
#include <cmath>
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/TitleBar.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Places a title bar in a real host window on the headless platform and checks what pointer input
// and window state do to both. MakeHost builds the window and leaves pointers to its bar and body
// in the fixture, and tests then press, move and release at client points. Drag tests think in
// screen pixels instead, so helpers convert between the two using the window's current position
// and scale. Platform settings such as the scale are changed before MakeHost is called.
constexpr PixelPoint kStart{100, 80};

class UiTitleBar : public UiKitTest {
 protected:
  // Neither pointer owns anything: bar and body belong to the window MakeHost returned last, and
  // dangle once that window is destroyed.
  TitleBar* bar = nullptr;
  Grid* body = nullptr;

  // A host as the program's windows build it: the bar docked at the top of ContentWrapper,
  // the rest filled by a grid.
  std::unique_ptr<Window> MakeHost() {
    auto window = std::make_unique<Window>(platform);
    window->Width.Set(300);
    window->Height.Set(530);
    // Centring is switched off so that the window opens at kStart, which the position checks
    // measure from.
    window->CenterOnScreen = false;
    window->SetPosition(kStart);
    auto& wrapper = window->SetContent(std::make_unique<DockPanel>());
    wrapper.Name = "ContentWrapper";
    // The bar goes in before the body: it takes its strip at the top, and the grid added last
    // fills what remains.
    bar = &wrapper.Add(std::make_unique<TitleBar>(platform));
    body = &wrapper.Emplace<Grid>();
    window->Show();
    platform.RunUntilIdle();
    // Tests read Bounds right after this call, so layout has to be finished here.
    window->UpdateLayout();
    return window;
  }

  static Point Centre(const Element& e) {
    const Rect b = e.Bounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }
  // A point of the bar away from every child: between the title and the settings button.
  Point FreeSpot() const { return {150, 10}; }

  // The pointer at a screen pixel, delivered as the system would: relative to where the
  // window is now.
  void MoveToScreen(Window& w, PixelPoint screen) {
    // The rectangle is read afresh on each call because a drag moves the window under the pointer.
    // At scale 1, with the window moved to (107, 83), screen pixel (290, 78) becomes client point
    // (183, -5). Reusing the old rectangle would give a wrong client point.
    const PixelRect r = platform.Of(w).Rect;
    const float s = w.Scale();
    platform.Move(w, {(screen.X - r.X) / s, (screen.Y - r.Y) / s});
  }
  // Same conversion as MoveToScreen, so a release may land on a different pixel from the last
  // move.
  void ReleaseAtScreen(Window& w, PixelPoint screen, MouseButton b) {
    const PixelRect r = platform.Of(w).Rect;
    const float s = w.Scale();
    platform.Release(w, {(screen.X - r.X) / s, (screen.Y - r.Y) / s}, b);
  }
  // The inverse conversion, rounded to whole pixels. At scale 1.25 the free spot (150, 10) is
  // (187.5, 12.5) pixels into the window; lround takes halves away from zero, so with the window
  // at kStart the result is (288, 93).
  PixelPoint ScreenOf(Window& w, Point client) {
    const PixelRect r = platform.Of(w).Rect;
    const float s = w.Scale();
    return {r.X + static_cast<int32_t>(std::lround(client.X * s)),
            r.Y + static_cast<int32_t>(std::lround(client.Y * s))};
  }
};

TEST_F(UiTitleBar, LaysOutTheStripWithItsNamedElements) {
  auto window = MakeHost();
  // Two of these names, TitleBar and titleBar, differ only in case, and both have to be found.
  for (const char* name : {"TitleBar", "TitleBarBackground", "titleBar", "WindowIcon", "SeamlessMenuBar",
                           "SystemChromeTitle", "SettingsButton", "MinimizeButton", "MaximizeButton",
                           "MaximizeIcon", "CloseButton", "DefaultMenuBar"})
    EXPECT_NE(window->FindName(name), nullptr) << name;

  EXPECT_EQ(bar->Bounds(), (Rect{0, 0, 300, 30}));
  EXPECT_EQ(bar->MainBackground().Background.Get(), TitleBar::kDefaultBackground);
  EXPECT_EQ(bar->MainBackground().Bounds(), bar->Bounds());
  EXPECT_EQ(bar->WindowIcon().Bounds(), (Rect{5, 5, 20, 20}));
  EXPECT_EQ(bar->SystemChromeTitle().Text.Get(), "KORVALIN");
  EXPECT_EQ(bar->SystemChromeTitle().Bounds().X, 28);
  EXPECT_FALSE(bar->MaximizeButton().IsVisible.Get());
  // The buttons are packed from the right edge: 300 - 46 = 254, then 254 - 46 = 208. The hidden
  // maximise button takes up no width between them.
  EXPECT_EQ(bar->CloseButton().Bounds(), (Rect{254, 0, 46, 30}));
  EXPECT_EQ(bar->MinimizeButton().Bounds(), (Rect{208, 0, 46, 30}));
  EXPECT_EQ(bar->SettingsButton().Bounds().Right(), 208 - 11 - 5);  // divider 1 + 10, margin 5
  EXPECT_EQ(bar->MinimizeButton().Tooltip.Get(), "Minimize");
  EXPECT_EQ(bar->CloseButton().Tooltip.Get(), "Close");
  EXPECT_EQ(bar->MaximizeToolTip(), "Maximize");
  EXPECT_EQ(body->Bounds().Y, 30);
}

TEST_F(UiTitleBar, SeamlessSwapsTheMenuBarsAndTheTitle) {
  auto window = MakeHost();
  bar->SetIsSeamless(true);
  EXPECT_TRUE(window->FindName("SeamlessMenuBar")->IsVisible.Get());
  EXPECT_FALSE(window->FindName("DefaultMenuBar")->IsVisible.Get());
  EXPECT_FALSE(bar->SystemChromeTitle().IsVisible.Get());
  EXPECT_FALSE(bar->MainBackground().IsVisible.Get());
  // Switching back matters as much as switching on: each of the four elements has to return to its
  // earlier visibility.
  bar->SetIsSeamless(false);
  EXPECT_FALSE(window->FindName("SeamlessMenuBar")->IsVisible.Get());
  EXPECT_TRUE(window->FindName("DefaultMenuBar")->IsVisible.Get());
  EXPECT_TRUE(bar->SystemChromeTitle().IsVisible.Get());
  EXPECT_TRUE(bar->MainBackground().IsVisible.Get());
}

// Any button drags, at any display scale: the window follows the pointer's screen distance.
TEST_F(UiTitleBar, DragsTheWindowByTheScreenDistanceWithAnyButtonAtAnyScale) {
  struct Case {
    MouseButton Button;
    float Scale;
  };
  for (const Case c : {Case{MouseButton::Left, 1}, Case{MouseButton::Right, 1}, Case{MouseButton::Middle, 1},
                       Case{MouseButton::Left, 1.5f}, Case{MouseButton::Right, 1.25f}}) {
    SCOPED_TRACE(testing::Message() << "button " << static_cast<int>(c.Button) << " scale " << c.Scale);
    // Set before the host is built, so that the window opens at this scale.
    platform.ScaleFactor = c.Scale;
    auto window = MakeHost();
    const PixelPoint press = ScreenOf(*window, FreeSpot());
    platform.Press(*window, FreeSpot(), c.Button);
    EXPECT_TRUE(bar->IsDragging());
    EXPECT_TRUE(platform.Of(*window).Captured);
    // Each step is an offset from the press, not from the step before. After (7, 3) and (40, -12)
    // the window stands at (140, 68), not at the sum of both. Steps are screen pixels, so the
    // scale does not change the expected distance.
    for (const PixelPoint step : {PixelPoint{7, 3}, PixelPoint{40, -12}, PixelPoint{-25, 61}}) {
      MoveToScreen(*window, {press.X + step.X, press.Y + step.Y});
      EXPECT_EQ(window->Position(), (PixelPoint{kStart.X + step.X, kStart.Y + step.Y}));
    }
    // Far outside the window: the capture keeps the drag going.
    MoveToScreen(*window, {press.X + 900, press.Y + 700});
    // The release is 3 and 5 pixels past the last move, which proves that the release position
    // itself counts: the window ends at (1003, 785).
    ReleaseAtScreen(*window, {press.X + 903, press.Y + 705}, c.Button);
    EXPECT_EQ(window->Position(), (PixelPoint{kStart.X + 903, kStart.Y + 705}));
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_FALSE(platform.Of(*window).Captured);
    // Moves after the release leave it where it is.
    MoveToScreen(*window, {press.X, press.Y});
    EXPECT_EQ(window->Position(), (PixelPoint{kStart.X + 903, kStart.Y + 705}));
  }
}

TEST_F(UiTitleBar, ASettingsPressRunsTheActionOnlyForTheLeftButtonAndStartsADrag) {
  auto window = MakeHost();
  int toggles = 0;
  // The comma expression counts the call and returns 0.
  bar->SettingsButtonPressed = [&] { return ++toggles, 0; };
  const Point settings = Centre(bar->SettingsButton());

  platform.Press(*window, settings, MouseButton::Left);
  // Checked before the release: the action runs on the press, not on a completed click.
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(bar->IsDragging());
  platform.Release(*window, settings, MouseButton::Left);
  EXPECT_EQ(window->Position(), kStart);  // a drag of no distance

  platform.Press(*window, settings, MouseButton::Right);
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(bar->IsDragging());
  platform.Release(*window, settings, MouseButton::Right);
  EXPECT_EQ(window->Position(), kStart);

  bar->SettingsButtonPressed = nullptr;  // no action: only the drag
  platform.Press(*window, settings, MouseButton::Left);
  EXPECT_TRUE(bar->IsDragging());
  platform.Release(*window, settings, MouseButton::Left);
}

TEST_F(UiTitleBar, CaptionButtonsActWithoutMovingTheWindow) {
  auto window = MakeHost();
  const Point minimize = Centre(bar->MinimizeButton());
  // The press belongs to the button, so the bar must not begin a drag. The small move of 4 by 2
  // stays inside the 46 by 30 button, so the release still completes the click.
  platform.Press(*window, minimize);
  EXPECT_FALSE(bar->IsDragging());
  platform.Move(*window, {minimize.X + 4, minimize.Y + 2});
  platform.Release(*window, {minimize.X + 4, minimize.Y + 2});
  EXPECT_EQ(window->State.Get(), WindowState::Minimized);
  EXPECT_EQ(window->Position(), kStart);

  // Undoes the minimising before the close button is tried.
  window->State.Set(WindowState::Normal);
  bool asked = false;
  // Returning false refuses the close, so the window must survive the click. With the hook removed
  // further down, the same click closes it.
  window->ClosingRequested = [&] { return asked = true, false; };  // the host's closing hook decides
  platform.Click(*window, Centre(bar->CloseButton()));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(window->IsClosed());
  EXPECT_EQ(window->Position(), kStart);
  window->ClosingRequested = nullptr;
  platform.Click(*window, Centre(bar->CloseButton()));
  EXPECT_TRUE(window->IsClosed());
}

TEST_F(UiTitleBar, AReleaseAfterAPressElsewhereDoesNotMoveTheWindow) {
  auto window = MakeHost();
  body->Background.Set(Color::FromRgb(0x202020));
  // Starts in the body, well below the 30 high bar. The bar then sees only a move and a release,
  // and must not take them for the end of a drag.
  platform.Press(*window, {150, 200});
  platform.Move(*window, FreeSpot());
  platform.Release(*window, FreeSpot());
  EXPECT_EQ(window->Position(), kStart);
  EXPECT_FALSE(bar->IsDragging());
}

TEST_F(UiTitleBar, FollowsTheWindowStateInIconPaddingAndTooltip) {
  auto window = MakeHost();
  struct Step {
    WindowState State;
    float Padding;
    const char* Tooltip;
    std::string_view Path;
  };
  // Maximised appears twice so that both ways out of it are covered, to normal and straight to
  // minimised. Only maximised has the padding of 7 and the restore icon; minimised looks the same
  // as normal.
  for (const Step s : {Step{WindowState::Maximized, 7, "Restore Down", TitleBar::kRestorePath},
                       Step{WindowState::Normal, 0, "Maximize", TitleBar::kMaximizePath},
                       Step{WindowState::Maximized, 7, "Restore Down", TitleBar::kRestorePath},
                       Step{WindowState::Minimized, 0, "Maximize", TitleBar::kMaximizePath}}) {
    platform.Of(*window).SetState(s.State);  // by any means: here the system's
    EXPECT_EQ(window->Padding.Get(), Thickness(s.Padding));
    EXPECT_EQ(bar->MaximizeToolTip(), s.Tooltip);
    EXPECT_EQ(bar->MaximizeIcon().Data.Get(), s.Path);
  }
  // The loop ends minimised, so three calls walk through normal, maximised and normal again. Only
  // a window in the normal state is maximised by this call.
  bar->MaximizeWindow();  // from minimised: back to normal
  EXPECT_EQ(window->State.Get(), WindowState::Normal);
  bar->MaximizeWindow();
  EXPECT_EQ(window->State.Get(), WindowState::Maximized);
  EXPECT_EQ(platform.Of(*window).CurrentState, WindowState::Maximized);
  EXPECT_EQ(window->Padding.Get(), Thickness(7));
  bar->MaximizeWindow();
  EXPECT_EQ(window->State.Get(), WindowState::Normal);
}

TEST_F(UiTitleBar, ObservesTheWindowItJoinsLater) {
  auto window = std::make_unique<Window>(platform);
  auto& wrapper = window->SetContent(std::make_unique<DockPanel>());
  window->State.Set(WindowState::Maximized);
  auto loose = std::make_unique<TitleBar>(platform);
  TitleBar& joined = *loose;
  // A bar that is not yet in the window leaves its padding alone, even though the window is
  // already maximised.
  EXPECT_EQ(window->Padding.Get(), Thickness(0));
  wrapper.Add(std::move(loose));
  EXPECT_EQ(window->Padding.Get(), Thickness(7));  // at once, with the state it finds
  EXPECT_EQ(joined.MaximizeToolTip(), "Restore Down");
  window->State.Set(WindowState::Normal);
  EXPECT_EQ(joined.MaximizeToolTip(), "Maximize");
  // From here on joined must not be used. The state change that follows has no check of its own:
  // it exercises a window whose bar has gone, where an observer still attached would reach a dead
  // object.
  wrapper.Clear();  // the bar goes first; the window's state may still change
  window->State.Set(WindowState::Maximized);
}

TEST_F(UiTitleBar, CaptionButtonsAndTheSettingsImageLightUpUnderThePointer) {
  auto window = MakeHost();
  struct Case {
    Button* Target;
    Color Hover;
  };
  for (const Case c : {Case{&bar->MinimizeButton(), TitleBar::kCaptionHover},
                       Case{&bar->CloseButton(), TitleBar::kCloseHover}}) {
    const ButtonLook look = c.Target->EffectiveLook();
    EXPECT_EQ(look.Background, TitleBar::kCaptionIdle);
    EXPECT_EQ(look.PointerOver, c.Hover);
    EXPECT_EQ(c.Target->CornerRadius.Get(), 0);
    EXPECT_EQ(c.Target->BorderThickness.Get(), Thickness());
  }
  // The cast relies on the close button's content being a PathShape.
  auto* closeGlyph = static_cast<PathShape*>(bar->CloseButton().Content());
  EXPECT_EQ(closeGlyph->Fill.Get(), TitleBar::kGlyph);
  platform.Move(*window, Centre(bar->CloseButton()));
  EXPECT_EQ(closeGlyph->Fill.Get(), TitleBar::kCloseGlyphHover);
  // Lets the platform draw a frame with the hover look, because the next check reads the last
  // frame's drawing operations. It looks for a fill in the hover colour that covers exactly the
  // button's bounds.
  platform.RunUntilIdle();
  EXPECT_NE(platform.Of(*window).LastFrame.Ops.end(),
            std::find_if(platform.Of(*window).LastFrame.Ops.begin(), platform.Of(*window).LastFrame.Ops.end(),
                         [&](const Headless::DrawOp& op) {
                           return op.Type == Headless::DrawOp::Kind::FillRectangle &&
                                  op.Fill == TitleBar::kCloseHover && op.Area == bar->CloseButton().Bounds();
                         }));
  // Moving to another button must also undo the close button's hover, so the glyph returns to its
  // normal colour.
  platform.Move(*window, Centre(bar->SettingsButton()));
  EXPECT_EQ(closeGlyph->Fill.Get(), TitleBar::kGlyph);
  EXPECT_EQ(bar->SettingsButton().Opacity.Get(), 1.0f);
  platform.Move(*window, FreeSpot());
  EXPECT_EQ(bar->SettingsButton().Opacity.Get(), 0.7f);
}

TEST_F(UiTitleBar, OffWindowsTheBarIsHiddenAndDoesNothing) {
  // Set before MakeHost, so that the bar is built and laid out as it would be on another system.
  platform.Windows = false;
  auto window = MakeHost();
  int toggles = 0;
  bar->SettingsButtonPressed = [&] { return ++toggles, 0; };
  EXPECT_FALSE(bar->IsVisible.Get());
  // The hidden bar takes no height, so the body starts at the very top.
  EXPECT_EQ(body->Bounds().Y, 0);
  platform.Press(*window, FreeSpot(), MouseButton::Right);
  EXPECT_FALSE(bar->IsDragging());
  // PerformClick needs no pointer and works on a hidden button, so this checks that the click
  // actions themselves do nothing here, not merely that they are out of reach.
  bar->MinimizeButton().PerformClick();
  bar->CloseButton().PerformClick();
  EXPECT_EQ(window->State.Get(), WindowState::Normal);
  EXPECT_FALSE(window->IsClosed());
  window->State.Set(WindowState::Maximized);
  // The padding for a maximised window is not applied either, although the state really changes.
  EXPECT_EQ(window->Padding.Get(), Thickness(0));
  EXPECT_EQ(toggles, 0);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
