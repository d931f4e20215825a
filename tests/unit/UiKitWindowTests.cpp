// Windows of the kit: modal dialogs and their continuation, the closing hook, properties
// that raise their changed events only on real changes, placement in physical pixels.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Drives kit windows through the headless platform and compares what the kit reports with what the
// platform window from platform.Of recorded. Input and platform-side changes go in through the
// platform, while repaints and posted steps take effect when RunUntilIdle pumps the loop, so the
// tests change something, pump, and then read. MakeWindow has already shown and pumped a window,
// so its first frame exists before a test touches it. The platform window is held by reference, so
// later checks read its current state.
class UiKitWindow : public UiKitTest {};

TEST_F(UiKitWindow, AModalDialogDisablesItsOwnerUntilItClosesThenContinues) {
  auto owner = MakeWindow(std::make_unique<Grid>());
  int ownerClicks = 0;
  auto& ownerButton = static_cast<Panel*>(owner->Content())->Add(std::make_unique<Button>("x"));
  ownerButton.Click.Add([&] { ++ownerClicks; });
  // The button joined the tree after MakeWindow had shown the window, so this pass gives it its
  // bounds before clicks aim at {200, 150}, the middle of the 400 x 300 window.
  owner->UpdateLayout();

  auto dialog = std::make_unique<Window>(platform);
  dialog->Width.Set(200);
  dialog->Height.Set(100);
  auto& ok = dialog->SetContent(std::make_unique<Button>("OK"));
  std::vector<std::string> log;
  ok.Click.Add([&] { dialog->Close(); });
  dialog->Closed.Add([&] { log.push_back("closed"); });
  // ShowDialog returns at once and does not run a loop of its own: the lines below run while the
  // dialog is open. The test's unique_ptr keeps owning the dialog until the continuation resets
  // it.
  dialog->ShowDialog(owner.get(), [&] {
    log.push_back("continued");
    dialog.reset();  // the continuation may destroy the dialog
  });
  platform.RunUntilIdle();
  Headless::HeadlessWindow& ownerNative = platform.Of(*owner);
  EXPECT_FALSE(ownerNative.Enabled);
  EXPECT_EQ(platform.Of(*dialog).Options.Owner, owner->Backend());
  EXPECT_TRUE(dialog->IsActive.Get());
  platform.Click(ownerNative, {200, 150});  // the disabled owner takes no input
  // Two barriers are tested apart. The click above meets the disabled platform window; here that
  // one is lifted and the event handed straight to the owner, so only the kit's own modal check
  // can refuse it.
  ownerNative.Enabled = true;                // even if its platform window delivered some
  owner->OnPointer({PointerEvent::Kind::Pressed, {200, 150}, {}, MouseButton::Left});
  // Put back so that the later check for an enabled owner proves that closing the dialog enabled
  // it, not this test.
  ownerNative.Enabled = false;
  EXPECT_EQ(ownerClicks, 0);

  // Closed is raised inside this click, but the continuation waits for the next pump. It destroys
  // the dialog, and running it here would delete the OK button while its click handler is still on
  // the stack.
  platform.Click(*dialog, {100, 50});
  EXPECT_EQ(log, (std::vector<std::string>{"closed"}));  // the continuation is a posted step
  platform.RunUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"closed", "continued"}));
  EXPECT_EQ(dialog, nullptr);
  EXPECT_TRUE(ownerNative.Enabled);
  EXPECT_TRUE(owner->IsActive.Get());
  // Only the owner is left, so destroying the dialog also took its platform window off the
  // platform's list.
  EXPECT_EQ(platform.AllWindows().size(), 1u);
  platform.Click(ownerNative, {200, 150});
  EXPECT_EQ(ownerClicks, 1);
}

TEST_F(UiKitWindow, AClosingRequestIsTheHostsToDecide) {
  auto window = MakeWindow(std::make_unique<Grid>());
  bool allow = false;
  int asked = 0;
  // The return value decides: false keeps the window alive, true lets it close. Hiding inside the
  // hook is a separate act, which is why the first request leaves the window neither shown nor
  // closed.
  window->ClosingRequested = [&] {
    ++asked;
    if (!allow) window->Hide();  // e.g. to the tray
    return allow;
  };
  platform.RequestClose(platform.Of(*window));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window->IsClosed());
  EXPECT_FALSE(window->IsShown());
  window->Show();
  allow = true;
  int closed = 0;
  window->Closed.Add([&] { ++closed; });
  platform.RequestClose(platform.Of(*window));
  EXPECT_TRUE(window->IsClosed());
  // Closing again must not raise Closed a second time, so the count stays at 1.
  window->Close();
  EXPECT_EQ(closed, 1);
  window->Show();  // a closed window stays closed
  EXPECT_FALSE(window->IsShown());
}

TEST_F(UiKitWindow, ChangedEventsFireOnProgrammaticAndPlatformChangesOnlyWhenReal) {
  auto window = MakeWindow(std::make_unique<TextBlock>("a"));
  auto& text = static_cast<TextBlock&>(*window->Content());
  std::vector<std::string> log;
  // States are logged by their enum number: the expected list has Maximized as state2 and
  // Minimized as state1, so reordering WindowState changes these strings.
  window->State.Changed.Add([&](const WindowState& s) { log.push_back("state" + std::to_string(static_cast<int>(s))); });
  text.Text.Changed.Add([&](const std::string& t) { log.push_back("text " + t); });
  text.IsEnabled.Changed.Add([&](const bool& e) { log.push_back(e ? "enabled" : "disabled"); });
  text.Opacity.Changed.Add([&](const float&) { log.push_back("opacity"); });
  text.Width.Changed.Add([&](const float&) { log.push_back("width"); });

  window->State.Set(WindowState::Maximized);  // programmatic: reaches the platform window
  EXPECT_EQ(platform.Of(*window).CurrentState, WindowState::Maximized);
  // The platform window is told a state it already has. A second \"state2\" in the log would mean
  // the echo of the programmatic change was taken for a new one.
  platform.Of(*window).SetState(WindowState::Maximized);  // no change
  platform.Of(*window).SetState(WindowState::Minimized);  // the user
  text.Text.Set("a");
  text.Text.Set("b");
  text.IsEnabled.Set(true);
  text.IsEnabled.Set(false);
  text.Opacity.Set(1.0f);
  text.Opacity.Set(0.5f);
  // NaN compares unequal even to itself, so a plain comparison of old and new would raise a change
  // here.
  text.Width.Set(kAuto);  // NaN stays NaN: no change
  text.Width.Set(30);
  // Eleven assignments leave six entries; the five that repeat the current value leave none.
  EXPECT_EQ(log, (std::vector<std::string>{"state2", "state1", "text b", "disabled", "opacity", "width"}));
}

TEST_F(UiKitWindow, WindowsOpenCentredOnTheWorkAreaInPhysicalPixels) {
  // Scale and work area are set before MakeWindow, because showing the window is what places it.
  platform.ScaleFactor = 1.5f;
  platform.Work = {0, 0, 1920, 1040};
  auto window = MakeWindow(std::make_unique<Grid>(), 400, 200);
  const Headless::HeadlessWindow& native = platform.Of(*window);
  // 400 x 200 DIPs at 1.5 are 600 x 300 pixels; centred in 1920 x 1040 that gives (1920 - 600) / 2
  // = 660 and (1040 - 300) / 2 = 370.
  EXPECT_EQ(native.Rect, (PixelRect{660, 370, 600, 300}));
  EXPECT_EQ(window->ClientSize(), (Size{400, 200}));  // DIPs inside
  window->Width.Set(460);
  EXPECT_EQ(native.Rect.Width, 690);
  // Positions are already physical pixels, so {10, 20} comes back unscaled, unlike Width, where
  // 460 DIPs became 690 pixels.
  window->SetPosition({10, 20});
  EXPECT_EQ(window->Position(), (PixelPoint{10, 20}));
}

TEST_F(UiKitWindow, OptionsReachThePlatformWindowAndANoActivateWindowIsNeverActivated) {
  auto overlay = std::make_unique<Window>(platform);
  overlay->Transparent = overlay->ClickThrough = overlay->NoActivate = true;
  overlay->ShowInTaskbar = false;
  overlay->Title.Set("Tallyrig Overlay");
  overlay->Show();
  // Asks for activation outright, so the check on Active covers an explicit request as well as
  // Show.
  overlay->Activate();
  const Headless::HeadlessWindow& native = platform.Of(*overlay);
  EXPECT_TRUE(native.Options.Transparent && native.Options.ClickThrough && native.Options.NoActivate);
  EXPECT_FALSE(native.Options.ShowInTaskbar);
  EXPECT_EQ(native.Title, "Tallyrig Overlay");
  EXPECT_FALSE(native.Active);
  // These change on a window already shown; they must reach the platform window without activating
  // it as a side effect.
  overlay->Topmost.Set(true);
  overlay->Alpha.Set(0);
  EXPECT_TRUE(native.IsTopmost);
  EXPECT_EQ(native.WindowAlpha, 0);
  EXPECT_FALSE(native.Active);
}

TEST_F(UiKitWindow, PaintingDrawsTheTreeOnlyWhenSomethingChanged) {
  auto window = MakeWindow(std::make_unique<TextBlock>("Hello"));
  Headless::HeadlessWindow& native = platform.Of(*window);
  EXPECT_EQ(native.LastFrame.Texts(), (std::vector<std::string>{"Hello"}));
  // The baseline for both halves: pumping with nothing changed adds no paint, and one text change
  // adds exactly one.
  const int paints = native.PaintCount;
  platform.RunUntilIdle();
  EXPECT_EQ(native.PaintCount, paints);
  static_cast<TextBlock&>(*window->Content()).Text.Set("World");
  platform.RunUntilIdle();
  EXPECT_EQ(native.PaintCount, paints + 1);
  EXPECT_EQ(native.LastFrame.Texts(), (std::vector<std::string>{"World"}));
}

// Counts the operations of one kind in a single recorded frame. LastFrame is replaced at each
// paint, so a count says what that paint did, not what all paints did together.
size_t CountOps(const Headless::RecordingContext& frame, Headless::DrawOp::Kind kind) {
  return static_cast<size_t>(std::count_if(frame.Ops.begin(), frame.Ops.end(),
                                           [kind](const Headless::DrawOp& op) { return op.Type == kind; }));
}

// An element that keeps its drawing in a layer: drawn once, then each frame puts the layer on
// the surface at the element's opacity; a change inside it (or a redraw of everything, as a
// theme change asks) draws it again; a backend without layers gets it drawn directly.
TEST_F(UiKitWindow, AnElementThatKeepsALayerFadesItWithoutDrawingItAgainUntilItChanges) {
  using Kind = Headless::DrawOp::Kind;
  auto root = std::make_unique<StackPanel>();
  // The references to card and text outlive the move of root into the window, since the move hands
  // over the pointer and leaves the elements where they are.
  auto& card = root->Emplace<StackPanel>();
  card.CachesDrawing = true;
  auto& text = card.Emplace<TextBlock>("Hello");
  auto window = MakeWindow(std::move(root));
  Headless::HeadlessWindow& native = platform.Of(*window);
  // Searches the newest frame at each call and gives null when the text is not in it, hence the
  // ASSERT before each use. Ask again after a repaint instead of keeping the pointer.
  const auto drawnText = [&](std::string_view t) { return native.LastFrame.FindText(t); };

  EXPECT_EQ(CountOps(native.LastFrame, Kind::RecordLayer), 1u);
  ASSERT_NE(drawnText("Hello"), nullptr);
  EXPECT_TRUE(drawnText("Hello")->FromLayer);
  EXPECT_TRUE(card.HasLayer());

  for (const float opacity : {0.75f, 0.5f, 0.25f}) {
    const int paints = native.PaintCount;
    card.Opacity.Set(opacity);
    platform.RunUntilIdle();
    // Proves that the frame examined below is a new one; without a repaint the zero counts would
    // describe the previous frame.
    ASSERT_EQ(native.PaintCount, paints + 1);
    EXPECT_EQ(CountOps(native.LastFrame, Kind::RecordLayer), 0u) << opacity;
    EXPECT_EQ(CountOps(native.LastFrame, Kind::PushOpacity), 0u) << "faded as one picture";
    ASSERT_NE(drawnText("Hello"), nullptr);
    EXPECT_TRUE(drawnText("Hello")->FromLayer);
    EXPECT_FLOAT_EQ(drawnText("Hello")->Opacity, opacity);
  }

  text.Text.Set("World");
  platform.RunUntilIdle();
  EXPECT_EQ(CountOps(native.LastFrame, Kind::RecordLayer), 1u) << "its content changed";
  ASSERT_NE(drawnText("World"), nullptr);
  // The opacity is still 0.25 from the last round of the loop: recording the layer again must not
  // reset it.
  EXPECT_FLOAT_EQ(drawnText("World")->Opacity, 0.25f);

  window->InvalidateRender();  // what a theme change asks for
  platform.RunUntilIdle();
  EXPECT_EQ(CountOps(native.LastFrame, Kind::RecordLayer), 1u) << "everything is drawn again";

  // Turning layers off changes nothing in the tree, so the full redraw has to be asked for before
  // the other path is taken. The card must then give up its old layer too.
  native.LastFrame.KeepsLayers = false;
  window->InvalidateRender();
  platform.RunUntilIdle();
  EXPECT_EQ(CountOps(native.LastFrame, Kind::Layer), 0u);
  ASSERT_NE(drawnText("World"), nullptr);
  EXPECT_FALSE(drawnText("World")->FromLayer);
  EXPECT_FLOAT_EQ(drawnText("World")->Opacity, 0.25f) << "drawn directly, at its opacity";
  EXPECT_FALSE(card.HasLayer());
}

TEST_F(UiKitWindow, PicturesDecodeTheirSizeFromPngAndIcoHeadersOnly) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 1, 0x90, 0, 0, 0, 20};
  // One 256 x 32 frame of one byte of data, right after the directory.
  std::vector<uint8_t> ico(23, 0);
  ico[2] = 1;
  ico[4] = 1;
  // The width is stored in one byte, which ends at 255, so zero stands for 256.
  ico[6] = 0;  // 256
  ico[7] = 32;
  ico[14] = 1;   // its size
  // Offset 22 plus one byte of data makes 23, exactly the length of the buffer, so the frame just
  // fits.
  ico[18] = 22;  // its offset
  struct Case {
    std::vector<uint8_t> Bytes;
    int W, H;
  } cases[] = {{png, 400, 20}, {ico, 256, 32}};
  for (const auto& c : cases) {
    auto bitmap = platform.DecodePicture(c.Bytes);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), c.W);
    EXPECT_EQ(bitmap->Height(), c.H);
  }
  const std::vector<uint8_t> garbage = {1, 2, 3};
  EXPECT_EQ(platform.DecodePicture(garbage), nullptr);
  // The full header above is 24 bytes. Cut to 20 it ends before the height, and the result is
  // null, not a picture with half a size.
  EXPECT_EQ(platform.DecodePicture(std::span(png).first(20)), nullptr);
}

// A disabled button fades as a whole, its text with its background, whether it or a panel
// around it is disabled, and only once.
TEST_F(UiKitWindow, ADisabledButtonFadesWithItsTextOnce) {
  struct Case {
    const char* Name;
    bool ButtonEnabled;
    bool PanelEnabled;
    bool OuterButtonEnabled;  // a button holding the button as its content
    float Expected;
  };
  // Taken from Button so the cases follow the constant. With both button and panel disabled the
  // expected value is still dim, not dim times dim: the fade must not multiply down the tree.
  const float dim = Button::kDisabledButtonOpacity;
  const Case cases[] = {
      {"enabled", true, true, true, 1.0f},
      {"button disabled", false, true, true, dim},
      {"panel disabled", true, false, true, dim},
      {"both disabled", false, false, true, dim},
      {"inside a disabled button", false, true, false, dim},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto outer = std::make_unique<Button>();
    auto panel = std::make_unique<StackPanel>();
    Button& button = panel->Emplace<Button>("Bind");
    button.IsEnabled.Set(c.ButtonEnabled);
    panel->IsEnabled.Set(c.PanelEnabled);
    outer->IsEnabled.Set(c.OuterButtonEnabled);
    outer->SetContent(std::move(panel));
    auto window = MakeWindow(std::move(outer));
    const auto& frame = platform.Of(*window).LastFrame;
    const Headless::DrawOp* text = frame.FindText("Bind");
    ASSERT_NE(text, nullptr);
    EXPECT_FLOAT_EQ(text->Opacity, c.Expected);
    // The button's background is recognised by its area, a filled rectangle equal to the button's
    // bounds, and must carry the same opacity as the text.
    for (const auto& op : frame.Ops) {
      if (op.Type == Headless::DrawOp::Kind::FillRectangle && op.Area == button.Bounds()) {
        EXPECT_FLOAT_EQ(op.Opacity, c.Expected) << "background";
      }
    }
  }
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
