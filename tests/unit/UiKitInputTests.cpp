// Input routing of the kit: hit-testing, bubbling and Handled, capture, enter and exit,
// the enabled cascade, focus and keys, buttons and tooltips.
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Drives a three-level tree of root, panel and leaf with simulated pointer and key input and
// compares the exact order of the events. SetUp hooks the pointer events of all three elements to
// one shared log; a test acts through the platform, then Take() hands over the log and empties it,
// so each expectation covers only what came since the previous Take(). Putting an element's name
// in handler makes its press handler set Handled. The element pointers are borrowed from the
// window's tree and are good only while the element stays in it.
class UiKitInput : public UiKitTest {
 protected:
  // root grid (background) > panel (background, 200x200 at the left top) > leaf (50x50 at 10,10)
  void SetUp() override {
    auto root = std::make_unique<Grid>();
    root->Name = "root";
    // Alpha is zero, so nothing is seen, yet a set colour still makes the root a hit target.
    // Without it the points outside the panel would find no element.
    root->Background.Set(Color::FromArgb(0x00FFFFFF));
    auto panel = std::make_unique<Grid>();
    panel->Name = "panel";
    panel->Width.Set(200);
    panel->Height.Set(200);
    panel->HorizontalAlignment.Set(HorizontalAlignment::Left);
    panel->VerticalAlignment.Set(VerticalAlignment::Top);
    panel->Background.Set(Color::FromRgb(0x202020));
    auto leaf = std::make_unique<Element>();
    leaf->Name = "leaf";
    leaf->Width.Set(50);
    leaf->Height.Set(50);
    // The leaf covers 10 to 60 on both axes. So (20,20) lies on the leaf, (100,100) on the panel
    // alone, and (300,250) outside the 200x200 panel, on the root.
    leaf->Margin.Set({10, 10, 0, 0});
    leaf->HorizontalAlignment.Set(HorizontalAlignment::Left);
    leaf->VerticalAlignment.Set(VerticalAlignment::Top);
    leaf->Background.Set(Color::FromRgb(0xFF0000));
    panel->Add(std::move(leaf));
    root->Add(std::move(panel));
    window = MakeWindow(std::move(root), 400, 300);
    // The local pointers were moved from above, so the elements are found again by name in the
    // finished tree.
    rootEl = window->FindName("root");
    panelEl = window->FindName("panel");
    leafEl = window->FindName("leaf");
    for (Element* e : {rootEl, panelEl, leafEl}) {
      e->PointerPressed.Add([this, e](PointerArgs& a) {
        log.push_back(e->Name + ":pressed");
        // Compared when the press arrives, not when the handler is added, so a test may set the
        // name at any time. The log entry comes first, so the element that stops the route is
        // still listed.
        if (e->Name == handler) a.Handled = true;
      });
      e->PointerReleased.Add([this, e](PointerArgs&) { log.push_back(e->Name + ":released"); });
      e->PointerMoved.Add([this, e](PointerArgs&) { log.push_back(e->Name + ":moved"); });
      e->PointerEntered.Add([this, e] { log.push_back(e->Name + ":entered"); });
      e->PointerExited.Add([this, e] { log.push_back(e->Name + ":exited"); });
    }
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  std::unique_ptr<Window> window;
  Element* rootEl = nullptr;
  Element* panelEl = nullptr;
  Element* leafEl = nullptr;
  std::vector<std::string> log;
  std::string handler;  // the element whose press handler sets Handled
};

using Log = std::vector<std::string>;

TEST_F(UiKitInput, HitTestFindsTheTopmostVisibleHitTestableElement) {
  struct Case {
    Point At;
    const char* Expected;
  } cases[] = {{{20, 20}, "leaf"}, {{100, 100}, "panel"}, {{300, 250}, "root"}};
  for (const auto& c : cases) {
    Element* hit = rootEl->HitTest(c.At);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Name, c.Expected);
  }
  leafEl->IsHitTestVisible.Set(false);
  // The expected element changes without a layout pass here, while the visibility change below is
  // followed by one.
  EXPECT_EQ(rootEl->HitTest({20, 20}), panelEl);
  leafEl->IsHitTestVisible.Set(true);
  leafEl->IsVisible.Set(false);
  window->UpdateLayout();
  EXPECT_EQ(rootEl->HitTest({20, 20}), panelEl);
  panelEl->Background.Set(std::nullopt);  // no background: not hit itself, the root is
  EXPECT_EQ(rootEl->HitTest({100, 100}), rootEl);
}

TEST_F(UiKitInput, PressesBubbleToTheRootUntilHandled) {
  platform.Press(*window, {20, 20});
  // Enters run from the root down to the leaf and come before the press, which travels the other
  // way, from the leaf up.
  EXPECT_EQ(Take(), (Log{"root:entered", "panel:entered", "leaf:entered", "leaf:pressed", "panel:pressed", "root:pressed"}));
  handler = "panel";
  platform.Press(*window, {20, 20});
  // No enters this time, as the pointer was already over all three. The panel still logs its press
  // and only the root misses it.
  EXPECT_EQ(Take(), (Log{"leaf:pressed", "panel:pressed"}));
}

TEST_F(UiKitInput, EnterAndExitFollowThePointer) {
  platform.Move(*window, {20, 20});
  Take();
  EXPECT_TRUE(leafEl->IsPointerOver.Get());
  platform.Move(*window, {100, 100});
  // The panel was already entered as the leaf's ancestor, so leaving the leaf for it gives no
  // second enter.
  EXPECT_EQ(Take(), (Log{"leaf:exited", "panel:moved", "root:moved"}));
  EXPECT_FALSE(leafEl->IsPointerOver.Get());
  EXPECT_TRUE(panelEl->IsPointerOver.Get());
  platform.Move(*window, {300, 250});
  EXPECT_EQ(Take(), (Log{"panel:exited", "root:moved"}));
  platform.Leave(platform.Of(*window));
  EXPECT_EQ(Take(), (Log{"root:exited"}));
}

TEST_F(UiKitInput, CaptureSendsMovesAndReleasesToTheCapturingElement) {
  leafEl->PointerPressed.Add([this](PointerArgs&) { leafEl->CapturePointer(); });
  platform.Press(*window, {20, 20});
  EXPECT_TRUE(platform.Of(*window).Captured);
  Take();
  platform.Move(*window, {300, 250});
  // Capture redirects the move to the leaf and its ancestors, but hovering still follows the real
  // position: (300,250) is off the leaf and the panel, so both are exited first.
  EXPECT_EQ(Take(), (Log{"leaf:exited", "panel:exited", "leaf:moved", "panel:moved", "root:moved"}));
  leafEl->PointerReleased.Add([this](PointerArgs&) { leafEl->ReleasePointerCapture(); });
  platform.Release(*window, {300, 250});
  EXPECT_EQ(Take(), (Log{"leaf:released", "panel:released", "root:released"}));
  EXPECT_FALSE(platform.Of(*window).Captured);
  platform.Release(*window, {300, 250});
  // With the capture gone, the same release is routed by position again and reaches only the root.
  EXPECT_EQ(Take(), (Log{"root:released"}));

  // The system takes the capture away: the element hears of it.
  auto button = std::make_unique<Button>("b");
  Button& b = static_cast<Panel*>(panelEl)->Add(std::move(button));
  // The new button gets its bounds in this pass, and the press below is hit-tested against them.
  window->UpdateLayout();
  platform.Press(*window, {100, 100});
  EXPECT_TRUE(b.IsPressed.Get());
  platform.LoseCapture(platform.Of(*window));
  EXPECT_FALSE(b.IsPressed.Get());
}

TEST_F(UiKitInput, DisabledElementsAndTheirSubtreesTakeNoInput) {
  panelEl->IsEnabled.Set(false);
  // The leaf's own flag stays true; the effective state also takes in its ancestors, which is what
  // input goes by.
  EXPECT_FALSE(leafEl->IsEffectivelyEnabled());
  EXPECT_TRUE(leafEl->IsEnabled.Get());
  platform.Press(*window, {20, 20});
  // The disabled panel is skipped together with the leaf, so the press lands on the root behind
  // them, and neither is entered.
  EXPECT_EQ(Take(), (Log{"root:entered", "root:pressed"}));
  panelEl->IsEnabled.Set(true);
  EXPECT_TRUE(leafEl->IsEffectivelyEnabled());
  platform.Press(*window, {20, 20});
  // The root has been entered since the first press, so only the two elements that were enabled
  // again get an enter.
  EXPECT_EQ(Take(), (Log{"panel:entered", "leaf:entered", "leaf:pressed", "panel:pressed", "root:pressed"}));

  // Disabled under the pointer or while holding the capture: both end at once.
  leafEl->CapturePointer();
  panelEl->IsEnabled.Set(false);
  EXPECT_EQ(window->CapturedElement(), nullptr);
  EXPECT_FALSE(leafEl->IsPointerOver.Get());
}

TEST_F(UiKitInput, AnElementRemovedByItsOwnHandlerEndsTheBubbling) {
  auto& panel = static_cast<Panel&>(*panelEl);
  // SetUp's logging handler was added first and runs first, so the leaf's press is in the log
  // before this one takes the leaf out. The panel and the root then hear nothing, and leafEl must
  // not be used afterwards.
  leafEl->PointerPressed.Add([&](PointerArgs&) { panel.Remove(*leafEl); });
  platform.Press(*window, {20, 20});
  EXPECT_EQ(Take(), (Log{"root:entered", "panel:entered", "leaf:entered", "leaf:pressed"}));
  EXPECT_EQ(panel.Count(), 0u);
  EXPECT_EQ(window->FindName("leaf"), nullptr);
}

TEST_F(UiKitInput, ButtonsClickOnReleaseOverThemAndOnEnterOrSpaceWhenFocused) {
  auto& panel = static_cast<Panel&>(*panelEl);
  Button& b = panel.Add(std::make_unique<Button>("Go"));
  b.Width.Set(80);
  b.Height.Set(30);
  b.HorizontalAlignment.Set(HorizontalAlignment::Right);
  b.VerticalAlignment.Set(VerticalAlignment::Bottom);
  int clicks = 0;
  b.Click.Add([&] { ++clicks; });
  window->UpdateLayout();
  // The 80x30 button in the lower right corner of the 200x200 panel covers x 120 to 200 and y 170
  // to 200, so this point is on it and clear of the leaf.
  const Point on{150, 180};
  platform.Click(*window, on);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(b.IsFocused());
  EXPECT_EQ(Take(), (Log{"root:entered", "panel:entered", "panel:moved", "root:moved"}));  // the button handled its press and release

  platform.Press(*window, on);
  platform.Move(*window, {300, 250});
  platform.Release(*window, {300, 250});  // released elsewhere: no click
  EXPECT_EQ(clicks, 1);
  platform.Click(*window, on, MouseButton::Right);  // right button: not a click, bubbles on
  EXPECT_EQ(clicks, 1);

  struct Case {
    int Key;
    bool Repeat;
    // A running total, not the clicks of one key: Enter takes it from 1 to 2 and Space to 3, then
    // the repeated Space and the 'A' leave it at 3.
    int Clicks;
  } keys[] = {{kKeyEnter, false, 2}, {kKeySpace, false, 3}, {kKeySpace, true, 3}, {'A', false, 3}};
  for (const auto& k : keys) {
    KeyEvent e;
    e.VirtualKey = k.Key;
    e.Repeat = k.Repeat;
    platform.Key(*window, e);
    EXPECT_EQ(clicks, k.Clicks) << k.Key;
  }
  b.IsEnabled.Set(false);
  // Disabling drops the focus at once, without any further input.
  EXPECT_FALSE(b.IsFocused());
  platform.Click(*window, on);
  EXPECT_EQ(clicks, 3);
}

TEST_F(UiKitInput, KeysGoToTheFocusedElementThenBubbleToTheWindow) {
  std::vector<std::string> keys;
  leafEl->Focusable = true;
  leafEl->KeyDown.Add([&](KeyArgs& a) {
    keys.push_back("leaf");
    // Only 'H' stops at the leaf; with 'A' Handled stays false and the key goes on up the tree.
    a.Handled = a.Event.VirtualKey == 'H';
  });
  // The panel is on the route too but has no key handler here, so the lists go straight from leaf
  // to root.
  rootEl->KeyDown.Add([&](KeyArgs&) { keys.push_back("root"); });
  window->KeyDown.Add([&](KeyArgs&) { keys.push_back("window"); });
  KeyEvent e;
  e.VirtualKey = 'A';
  platform.Key(*window, e);
  EXPECT_EQ(keys, (Log{"root", "window"}));  // nothing focused: from the root
  keys.clear();
  platform.Press(*window, {20, 20});  // a click focuses the focusable element
  EXPECT_TRUE(leafEl->IsFocused());
  platform.Key(*window, e);
  EXPECT_EQ(keys, (Log{"leaf", "root", "window"}));
  keys.clear();
  e.VirtualKey = 'H';
  platform.Key(*window, e);
  EXPECT_EQ(keys, (Log{"leaf"}));
  EXPECT_FALSE(panelEl->Focus());  // not focusable
  leafEl->IsVisible.Set(false);
  EXPECT_FALSE(leafEl->IsFocused());
}

TEST_F(UiKitInput, TooltipsShowAfterTheDelayWhileTheElementIsHovered) {
  panelEl->Tooltip.Set("Minimize");
  platform.Move(*window, {100, 100});
  // One millisecond short of the delay nothing shows, and the next millisecond completes it, which
  // pins the exact moment.
  Advance(Window::kTooltipDelay - 1ms);
  EXPECT_EQ(window->ShownTooltip(), "");
  Advance(1ms);
  EXPECT_EQ(window->ShownTooltip(), "Minimize");
  EXPECT_NE(platform.Of(*window).LastFrame.FindText("Minimize"), nullptr);
  platform.Move(*window, {20, 20});  // the leaf inherits its parent's tooltip: still shown
  EXPECT_EQ(window->ShownTooltip(), "Minimize");
  platform.Move(*window, {300, 250});
  EXPECT_EQ(window->ShownTooltip(), "");
  // ShownTooltip is already empty after the move, but the last frame still holds the old drawing
  // until the window repaints.
  platform.RunUntilIdle();
  EXPECT_EQ(platform.Of(*window).LastFrame.FindText("Minimize"), nullptr);
  platform.Move(*window, {100, 100});
  platform.Press(*window, {100, 100});  // a press cancels the pending tooltip
  Advance(Window::kTooltipDelay);
  EXPECT_EQ(window->ShownTooltip(), "");
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
