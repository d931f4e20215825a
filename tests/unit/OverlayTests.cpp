// The in-game overlay on the headless backend with fake time and a simulated game: the
// facade's inert and running calls, the follow loop's decisions (shown, hidden, following the
// client area in physical pixels), the crosshair's placement, and the toasts' timeline,
// de-duplication, stacking and layout.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ui/overlay/OverlayWindow.h"
#include "Overlay/TallyrigOverlay.h"
#include "settings/AppSettings.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimProcess.h"
#include "tests/unit/UiKitTestSupport.h"

namespace Korvalin::Overlay {
namespace {

using namespace std::chrono_literals;
using Ui::Headless::HeadlessWindow;
using WorldOfWarcraft::ProcessManager;
namespace Sim = Native::Sim;

// The defaults give a toast that holds until 5000 ms and has no id of its own. Tests about
// duplicates must pass an id, because toasts made without one stack up instead of being dropped.
OverlayNotification Note(std::string header, std::string content, int duration = 5000, std::string id = {}) {
  OverlayNotification n;
  n.Header = std::move(header);
  n.Content = std::move(content);
  n.Duration = duration;
  n.UniqueID = std::move(id);
  return n;
}

// Matches do not overlap, since each search resumes behind the previous match: "aa" is found once
// in "aaa". `what` must not be empty, or the search would advance by zero and the loop would not
// end.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The four cases are the whole truth table. The topmost flag doubles as the record of what the
// overlay last did, so a pass in a settled state answers None and a step comes only on a change.
TEST(OverlayDecisions, ShowAndHideOnlyWhenTheTopmostFlagDisagreesWithTheForeground) {
  struct Case {
    bool GameInFront;
    bool Topmost;
    FollowStep Expected;
  } cases[] = {
      {true, false, FollowStep::Show},
      {true, true, FollowStep::None},
      {false, true, FollowStep::Hide},
      {false, false, FollowStep::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideFollowStep(c.GameInFront, c.Topmost), c.Expected) << c.GameInFront << c.Topmost;
}

// The position is (screen point - client origin) / scale - half the image. At scale 1, 960 - 100 -
// 32 = 828 and 540 - 50 - 32 = 458. The image size is already in layout units, so its half is not
// scaled: a point on the client origin gives -32 at scale 2 too.
TEST(OverlayDecisions, CrosshairIsCentredOnTheScreenPointInLayoutUnits) {
  struct Case {
    int X, Y;
    ClientRectangle Client;
    float Scale;
    Ui::Point Expected;
  } cases[] = {
      {960, 540, {100, 50, 1280, 720}, 1.0f, {828, 458}},
      {0, 0, {100, 50, 1280, 720}, 1.0f, {-132, -82}},
      // 1.5: 860 x 490 pixels from the client origin are 573.33 x 326.67 DIPs.
      {960, 540, {100, 50, 1920, 1080}, 1.5f, {860.0f / 1.5f - 32, 490.0f / 1.5f - 32}},
      {400, 300, {400, 300, 800, 600}, 2.0f, {-32, -32}},
  };
  for (const auto& c : cases) {
    const Ui::Point p = CrosshairPosition(c.X, c.Y, c.Client, c.Scale, {64, 64});
    EXPECT_FLOAT_EQ(p.X, c.Expected.X) << c.X << "," << c.Y << " @" << c.Scale;
    EXPECT_FLOAT_EQ(p.Y, c.Expected.Y) << c.X << "," << c.Y << " @" << c.Scale;
  }
}

// The facade of the program over overlay windows on the headless UI thread (this thread).
class OverlayTest : public Ui::Testing::UiKitTest {
 protected:
  void SetUp() override {
    Sim::ResetProcesses();
    Sim::ResetInput();
    AppSettings::Default().SetEnableOverlay(true);
    // Counted before the overlay has a thread, so that others_ + 1 waiting threads means the
    // follow loop has gone to sleep as well.
    others_ = Sim::WaitingThreads();
    // The fixture keeps only a weak pointer. The overlay alone decides how long the window lives,
    // and a test can check after Stop() that nothing holds it any more.
    overlay_.SetWindowFactory([this]() -> std::shared_ptr<OverlayView> {
      auto w = OverlayWindow::Create(dispatcher);
      window_ = w;
      return w;
    });
    // Tests compare or count console output, so what earlier steps wrote is thrown away here.
    Sim::TakeConsoleOutput();
  }
  // Stop() leaves work for the UI thread, which is this one, so the queue is run dry before the
  // simulated game and input are reset under it.
  void TearDown() override {
    overlay_.Stop();
    platform.RunUntilIdle();
    ProcessManager::SetGameProcess(nullptr);
    Sim::ResetProcesses();
    Sim::ResetInput();
  }

  // A game whose client area is `client` (screen pixels) inside a frame of 8 and a title of 31.
  void StartGame(ClientRectangle client, bool inFront = true) {
    // Each call makes a new window and a new process, and game_ names the latest. The window gets
    // its rectangles before the manager learns of the process, so a reader does not find a game
    // without a size.
    game_ = Sim::CreateWindow();
    MoveGame(client);
    Sim::VirtualProcess p;
    p.name = "Wow";
    p.window = game_;
    ProcessManager::SetGameProcess(Native::OpenProcessById(Sim::AddProcess(p)));
    if (inFront) Sim::SetForegroundWindow(game_);
  }
  // The outer rectangle is in screen pixels and the client rectangle starts at 0,0. A client area
  // of {100, 50, 1280, 720} gives an outer rectangle from 92,19 to 1388,778.
  void MoveGame(ClientRectangle c) {
    Sim::SetWindowRects(game_, {c.X - 8, c.Y - 31, c.X + c.Width + 8, c.Y + c.Height + 8},
                        {0, 0, c.Width, c.Height});
  }
  // The wait comes before RunUntilIdle() so that the steps posted by the first pass are already
  // queued when the queue is run. An ASSERT in a helper leaves only the helper: the calling test
  // goes on after a failure here.
  void Start() {
    overlay_.Start();
    ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));  // the follow loop's first pass is done
    platform.RunUntilIdle();
  }
  // One pass of the follow loop, then its posted steps.
  void Pass() {
    // Time moves by exactly one pause, which makes the loop due once. The loop runs on its own
    // thread and only posts its window changes, so they show after the queue has been run on this
    // thread.
    ASSERT_TRUE(Sim::AdvanceTime(OverlayWindow::kFollowPause));
    platform.RunUntilIdle();
  }
  // The locked pointer is gone when the call returns, so the reference holds only while the
  // overlay keeps its window. It must not be called before a start or after the window has closed,
  // when lock() gives null.
  OverlayWindow& Window() { return *window_.lock(); }
  // This function does not hide the namespace of the same name: in Native::WindowHandle the name
  // before :: is looked up among namespaces and types only.
  HeadlessWindow& Native() { return platform.Of(Window().GetWindow()); }

  TallyrigOverlay overlay_;
  std::weak_ptr<OverlayWindow> window_;
  Native::WindowHandle game_ = 0;
  size_t others_ = 0;
};

// CrosshairVisible() stays false even after a call with true, so a state asked for before the
// start is not reported as if it were on screen.
TEST_F(OverlayTest, CallsBeforeStartDoNothingAndLogNothing) {
  overlay_.Stop();
  overlay_.PopupNotification(Note("Controller selected", "Controller x is now the active controller."));
  overlay_.SetCrosshairState(true, 10, 20);
  overlay_.SetAlignment(HorizontalAlignment::Left, VerticalAlignment::Top);
  platform.RunUntilIdle();
  EXPECT_FALSE(overlay_.IsRunning());
  EXPECT_FALSE(overlay_.CrosshairVisible());
  EXPECT_TRUE(platform.AllWindows().empty());
  EXPECT_EQ(Sim::TakeConsoleOutput(), "");

  // Console mode hands no window factory: a start there stays inert as well.
  TallyrigOverlay console;
  console.Start();
  console.PopupNotification(Note("Battery low", "Your controller battery has reached 10%."));
  EXPECT_FALSE(console.IsRunning());
  EXPECT_EQ(Sim::TakeConsoleOutput(), "");
}

TEST_F(OverlayTest, StartTwiceMakesOneWindowAlignedAsSetAndStopClosesIt) {
  Start();
  // Calls the facade directly. The second start must add neither a window nor a log line, which
  // the counts of 1 below check.
  overlay_.Start();
  platform.RunUntilIdle();
  EXPECT_TRUE(overlay_.IsRunning());
  EXPECT_EQ(platform.AllWindows().size(), 1u);
  const std::string started = Sim::TakeConsoleOutput();
  EXPECT_EQ(Count(started, "Creating overlay window..."), 1u) << started;
  EXPECT_EQ(Count(started, "Aligning notifications: Right, Bottom\r\n"), 1u) << started;

  const HeadlessWindow& w = Native();
  EXPECT_EQ(w.Title, "Tallyrig Overlay");
  EXPECT_TRUE(w.Options.Transparent);
  EXPECT_TRUE(w.Options.ClickThrough);
  EXPECT_TRUE(w.Options.NoActivate);
  EXPECT_FALSE(w.Options.ShowInTaskbar);
  EXPECT_FALSE(w.Options.SystemChrome);
  EXPECT_FALSE(w.Options.Resizable);
  auto& stack = Window().GetStackNotifications();
  EXPECT_EQ(stack.Width.Get(), 400);
  EXPECT_EQ(stack.Margin.Get(), Ui::Thickness(0, 20, 0, 20));
  EXPECT_FALSE(stack.IsHitTestVisible.Get());
  EXPECT_FALSE(Window().GetImageCrosshair().IsVisible.Get());

  overlay_.Stop();
  platform.RunUntilIdle();
  EXPECT_FALSE(overlay_.IsRunning());
  // An expired pointer shows that neither the follow loop nor a posted step still holds the
  // window.
  EXPECT_TRUE(window_.expired());
  EXPECT_TRUE(platform.AllWindows().empty());
  EXPECT_EQ(Count(Sim::TakeConsoleOutput(), "Closing overlay window..."), 1u);
  EXPECT_EQ(Sim::WaitingThreads(), others_) << "the follow loop has ended";

  Start();  // a new window with a new follow loop
  EXPECT_EQ(platform.AllWindows().size(), 1u);
}

// The settings are plain numbers: 0 is Left or Top, 1 is Center, and 2 is Right for the horizontal
// one. 7 and -1 fit nothing and end at Right, Bottom.
TEST_F(OverlayTest, TheStackGoesToTheCornerTheSettingsName) {
  struct Case {
    int32_t H, V;
    Ui::HorizontalAlignment ExpectedH;
    Ui::VerticalAlignment ExpectedV;
    const char* Line;
  } cases[] = {
      {0, 0, Ui::HorizontalAlignment::Left, Ui::VerticalAlignment::Top, "Aligning notifications: Left, Top\r\n"},
      {1, 1, Ui::HorizontalAlignment::Center, Ui::VerticalAlignment::Center, "Aligning notifications: Center, Center\r\n"},
      {2, 0, Ui::HorizontalAlignment::Right, Ui::VerticalAlignment::Top, "Aligning notifications: Right, Top\r\n"},
      // Values no settings page writes fall back to the default corner.
      {7, -1, Ui::HorizontalAlignment::Right, Ui::VerticalAlignment::Bottom, "Aligning notifications: Right, Bottom\r\n"},
  };
  for (const auto& c : cases) {
    // Written before Start(), because the test looks at the corner chosen while starting; each
    // case therefore gets its own start and stop.
    AppSettings::Default().SetNotificationH(c.H);
    AppSettings::Default().SetNotificationV(c.V);
    Start();
    EXPECT_EQ(Window().GetStackNotifications().HorizontalAlignment.Get(), c.ExpectedH) << c.Line;
    EXPECT_EQ(Window().GetStackNotifications().VerticalAlignment.Get(), c.ExpectedV) << c.Line;
    // Taking the output also empties it, so a line from an earlier case cannot be counted again.
    EXPECT_EQ(Count(Sim::TakeConsoleOutput(), c.Line), 1u) << c.Line;
    overlay_.Stop();
    platform.RunUntilIdle();
  }
}

TEST_F(OverlayTest, WithoutAGameWindowTheOverlayStaysHiddenAndIsNeverMoved) {
  struct Case {
    const char* What;
    bool Process;
  } cases[] = {{"no game process", false}, {"a game without a main window", true}};
  // The case without a process has to come first: the second one sets a process that stays set
  // until TearDown().
  for (const auto& c : cases) {
    if (c.Process) {
      Sim::VirtualProcess p;
      p.name = "Wow";
      ProcessManager::SetGameProcess(Native::OpenProcessById(Sim::AddProcess(p)));
    }
    Start();
    const Ui::PixelRect initial = Native().Rect;
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_FALSE(Native().Shown) << c.What;
    EXPECT_FALSE(Native().IsTopmost) << c.What;
    EXPECT_EQ(Native().Rect, initial) << c.What;
    // Read after several idle passes, so wakes from the start are already in the count and one
    // more pass must leave it unchanged.
    const int wakes = platform.WakeRequests();
    Pass();
    EXPECT_EQ(platform.WakeRequests(), wakes) << c.What << ": a hidden overlay does not wake the UI thread";
    overlay_.Stop();
    platform.RunUntilIdle();
  }
}

TEST_F(OverlayTest, TheOverlayCoversTheGameInFrontPixelForPixelWithoutTakingTheFocus) {
  for (float scale : {1.0f, 1.5f}) {
    // Set before the window is created, so that each round's window starts out with its scale.
    platform.ScaleFactor = scale;
    StartGame({100, 50, 1280, 720});
    Start();
    const HeadlessWindow& w = Native();
    EXPECT_TRUE(w.Shown) << scale;
    EXPECT_TRUE(w.IsTopmost) << scale;
    EXPECT_EQ(w.WindowAlpha, 255) << scale;
    EXPECT_FALSE(w.Active) << scale;
    EXPECT_EQ(platform.ActiveWindow(), nullptr) << scale;
    EXPECT_EQ(w.Rect, (Ui::PixelRect{100, 50, 1280, 720})) << scale;
    // Rect is in physical pixels and the same at both scales, while the client size is in layout
    // units: at 1.5 it is 853.33 x 480.
    EXPECT_FLOAT_EQ(Window().GetWindow().ClientSize().Width, 1280 / scale);
    EXPECT_FLOAT_EQ(Window().GetWindow().ClientSize().Height, 720 / scale);

    // Moved and resized while in front: followed within one pass.
    MoveGame({333, 77, 1001, 667});
    Pass();
    // The odd sizes would expose a detour through whole layout units: 1001 / 1.5 is 667.33, and
    // 667 * 1.5 is 1000.5, not 1001.
    EXPECT_EQ(Native().Rect, (Ui::PixelRect{333, 77, 1001, 667})) << scale;
    EXPECT_TRUE(Native().Shown);
    EXPECT_FALSE(Native().Active);
    overlay_.Stop();
    platform.RunUntilIdle();
  }
}

TEST_F(OverlayTest, TheOverlayHidesWhenTheGameLosesTheForegroundAndReturnsWithIt) {
  StartGame({0, 0, 800, 600});
  Start();
  ASSERT_TRUE(Native().Shown);

  const auto other = Sim::CreateWindow();
  Sim::SetForegroundWindow(other);
  Pass();
  EXPECT_FALSE(Native().Shown);
  // Hiding has to clear the topmost flag as well. If it stayed set, the game's return would look
  // like a settled state, the decision would be None and the overlay would not come back.
  EXPECT_FALSE(Native().IsTopmost);
  EXPECT_EQ(Native().WindowAlpha, 0);

  Sim::SetForegroundWindow(game_);
  Pass();
  EXPECT_TRUE(Native().Shown);
  EXPECT_TRUE(Native().IsTopmost);
  EXPECT_EQ(Native().WindowAlpha, 255);
  EXPECT_FALSE(Native().Active);

  // The game goes away: hidden; it comes back with the same client area: not moved again.
  ProcessManager::SetGameProcess(nullptr);
  // The game's window is still the simulated foreground window at this point; losing the process
  // alone is enough to hide the overlay.
  Pass();
  EXPECT_FALSE(Native().Shown);
  EXPECT_FALSE(Native().IsTopmost);
}

TEST_F(OverlayTest, AGameInTheBackgroundAtStartLeavesTheOverlayTransparentAndNotTopmost) {
  StartGame({10, 20, 640, 480}, false);
  Start();
  // Neither in front nor topmost means no step, so Hide never ran. The window counts as shown and
  // is already placed over the client area, and only its alpha of 0 keeps it from being seen.
  // After a Hide, Shown would be false.
  EXPECT_TRUE(Native().Shown);
  EXPECT_EQ(Native().WindowAlpha, 0);
  EXPECT_FALSE(Native().IsTopmost);
  EXPECT_EQ(Native().Rect, (Ui::PixelRect{10, 20, 640, 480}));
}

TEST_F(OverlayTest, TheCrosshairIsPlacedOnTheScreenPointAndHidden) {
  StartGame({100, 50, 1280, 720});
  Start();
  Sim::TakeConsoleOutput();
  auto& image = Window().GetImageCrosshair();
  struct Step {
    bool Visible;
    int X, Y;
    float Left, Top;
    const char* Line;
  } steps[] = {
      {true, 960, 540, 828, 458, "Set crosshair True: 960, 540\r\n"},
      {false, 0, 0, -132, -82, "Set crosshair False: 0, 0\r\n"},
  };
  for (const auto& s : steps) {
    overlay_.SetCrosshairState(s.Visible, s.X, s.Y);
    // The facade answers from its own state, while the image changes only once the posted work has
    // run.
    EXPECT_EQ(overlay_.CrosshairVisible(), s.Visible) << "answered at once, before the UI thread ran";
    platform.RunUntilIdle();
    EXPECT_EQ(image.IsVisible.Get(), s.Visible) << s.Line;
    EXPECT_FLOAT_EQ(image.Slot().Left, s.Left) << s.Line;
    EXPECT_FLOAT_EQ(image.Slot().Top, s.Top) << s.Line;
    EXPECT_EQ(Count(Sim::TakeConsoleOutput(), s.Line), 1u) << s.Line;
  }

  // No game known: the position stays, the visibility applies.
  ProcessManager::SetGameProcess(nullptr);
  // Without a game there is no client origin to subtract. Had the old one been used, 5,5 would
  // have given -127,-77 instead of leaving -132,-82.
  overlay_.SetCrosshairState(true, 5, 5);
  platform.RunUntilIdle();
  EXPECT_TRUE(image.IsVisible.Get());
  EXPECT_FLOAT_EQ(image.Slot().Left, -132);
  EXPECT_FLOAT_EQ(image.Slot().Top, -82);
}

TEST_F(OverlayTest, OtherThreadsCallWhileTheUiThreadStartsAndStops) {
  std::atomic<bool> done{false};
  // Only non-fatal checks may stand between here and join(): an early return would destroy a
  // joinable thread, which ends the whole program.
  std::thread sender([&] {
    int i = 0;
    while (!done.load()) {
      overlay_.SetCrosshairState(i % 2 == 0, i, i);
      // All these toasts share one id, so a stack holds at most one of them however often the
      // sender gets round.
      overlay_.PopupNotification(Note("Battery low", "Your controller battery has reached 5%.", 5000, "LOW_BATTERY"));
      (void)overlay_.CrosshairVisible();
      ++i;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 20; ++round) {
    // Not the fixture's Start(), which waits for the follow loop: here Stop() may arrive before
    // the loop has finished its first pass.
    overlay_.Start();
    platform.RunUntilIdle();
    overlay_.Stop();
    platform.RunUntilIdle();
  }
  done = true;
  // The sender may still post after the last Stop(). Joining first makes the final run of the
  // queue cover those calls too, and they must not bring a window back.
  sender.join();
  platform.RunUntilIdle();
  EXPECT_FALSE(overlay_.IsRunning());
  EXPECT_TRUE(platform.AllWindows().empty());
}

// ---------------------------------------------------------------------------------------
// Toasts

class OverlayToastTest : public OverlayTest {
 protected:
  // The game is in place and in front before the start, so the first pass already gives the
  // overlay its 1280 x 720 client area, on which the positions below rely.
  void SetUp() override {
    OverlayTest::SetUp();
    StartGame({0, 0, 1280, 720});
    Start();
  }
  Ui::StackPanel& Stack() { return Window().GetStackNotifications(); }
  // The cast to a reference throws if the child is not a toast, so a wrong element fails the test
  // instead of being misread.
  OverlayToast& ToastAt(size_t i) { return dynamic_cast<OverlayToast&>(*Stack().At(i)); }
  static OverlayNotification Test() {
    return Note("This is a test",
                "This is a test notification. You clicked a button, and this is the notification that appeared. "
                "That's it.");
  }
};

// The background picture is taller than a short toast: its top shows (the rounded corners
// under the header), not a middle band with square dark corners.
TEST_F(OverlayToastTest, AShortToastShowsTheTopOfItsBackgroundPicture) {
  overlay_.PopupNotification(Note("Battery low", "Your controller battery has reached 10%."));
  AdvanceInFrames(300ms);
  ASSERT_EQ(Stack().Count(), 1u);
  auto* background = ToastAt(0).FindName<Ui::Image>("ImageBackground");
  ASSERT_NE(background, nullptr);
  ASSERT_NE(background->Source.Get(), nullptr);
  const Ui::Rect box = background->Bounds();
  ASSERT_LT(box.Height, background->Source.Get()->Height() * box.Width / background->Source.Get()->Width());
  Ui::Headless::RecordingContext frame;
  background->Render(frame);
  const auto drawn = std::find_if(frame.Ops.begin(), frame.Ops.end(),
                                  [](const auto& op) { return op.Type == Ui::Headless::DrawOp::Kind::Bitmap; });
  ASSERT_NE(drawn, frame.Ops.end());
  EXPECT_EQ(drawn->Source.Y, 0);
  EXPECT_EQ(drawn->Area.Y, box.Y);
}

TEST_F(OverlayToastTest, AToastFadesInHoldsFadesOutAndIsRemoved) {
  overlay_.PopupNotification(Note("Controller selected", "Controller XInput 0 is now the active controller."));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 1u);
  OverlayToast& toast = ToastAt(0);
  // The frame timer samples about every 16.7 ms: a value may lag by a frame of its fade.
  constexpr float kInFrame = 17.0f / 250, kOutFrame = 17.0f / 750;
  // Times count from the popup, and the 5000 ms include the fade-in of 250 ms. The fade-out takes
  // another 750 ms: 5375 is halfway through it, hence 0.5, and 5750 is its end.
  struct Step {
    Native::Duration At;
    float Opacity;
    float Tolerance;
  } steps[] = {{0ms, 0.0f, 0}, {125ms, 0.5f, kInFrame}, {250ms, 1.0f, kInFrame}, {300ms, 1.0f, 0},
               {5000ms, 1.0f, 0}, {5375ms, 0.5f, kOutFrame}, {5750ms, 0.0f, kOutFrame}};
  Native::Duration now{};
  for (const auto& s : steps) {
    // The steps are absolute times but the clock takes differences: from 125 to 250 it moves by
    // 125 ms.
    AdvanceInFrames(s.At - now);
    now = s.At;
    EXPECT_NEAR(toast.EffectiveOpacity(), s.Opacity, s.Tolerance + 1e-6f) << s.At.count();
  }
  // 30 ms past the end of the fade leaves room for at least one more frame, in which the toast can
  // be removed.
  AdvanceInFrames(5780ms - now);
  EXPECT_EQ(Stack().Count(), 0u) << "removed once faded out";
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline) << "no timer is left behind";
}

// A game-sized overlay redraws only what changes: while a toast fades, each frame's region is
// the toast (and a few DIPs around it), never the window, and what the window covers is the toast.
TEST_F(OverlayToastTest, AFadingToastRedrawsOnlyItself) {
  overlay_.PopupNotification(Note("Controller selected", "Controller XInput 0 is now the active controller."));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 1u);
  const auto frameArea = [](const Ui::FrameRegion& r) {
    float area = 0;
    for (const Ui::Rect& rect : r.Rects) area += rect.Width * rect.Height;
    return area;
  };
  int partial = 0;
  for (Native::Duration t{}; t < 240ms; t += 10ms) {
    const int painted = Native().PaintCount;
    Advance(10ms);
    if (Native().PaintCount == painted) continue;
    const Ui::FrameRegion& region = Native().LastRegion;
    ASSERT_FALSE(region.Whole) << t.count();
    const Ui::Rect toast = ToastAt(0).Bounds();
    for (const Ui::Rect& r : region.Rects) {
      EXPECT_GE(r.X, toast.X - 5) << t.count();
      EXPECT_LE(r.Right(), toast.Right() + 5) << t.count();
      EXPECT_GE(r.Y, toast.Y - 5) << t.count();
    }
    EXPECT_LT(frameArea(region), 1280.0f * 720 / 8) << t.count();
    ASSERT_TRUE(region.Covered.has_value());
    EXPECT_LE(region.Covered->Width, 410);
    ++partial;
  }
  EXPECT_GT(partial, 5) << "the fade-in was drawn frame by frame";
}

// A toast is drawn once, when it first shows: each frame of its fades puts that picture on the
// surface at the toast's opacity, and draws none of its pictures and text again.
TEST_F(OverlayToastTest, AFadingToastIsDrawnOnceAndFadedAsOnePicture) {
  using Kind = Ui::Headless::DrawOp::Kind;
  overlay_.PopupNotification(Note("Controller selected", "Controller XInput 0 is now the active controller."));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 1u);
  OverlayToast& toast = ToastAt(0);
  int recorded = 0, faded = 0;
  for (Native::Duration t{}; t < 5700ms; t += 10ms) {
    const int painted = Native().PaintCount;
    Advance(10ms);
    if (Native().PaintCount == painted || Stack().Count() == 0) continue;
    const auto& ops = Native().LastFrame.Ops;
    for (const auto& op : ops) {
      if (op.Type == Kind::RecordLayer) ++recorded;
      if (op.Type == Kind::Text || op.Type == Kind::Bitmap) {
        EXPECT_TRUE(op.FromLayer) << t.count();
      }
    }
    const auto* header = Native().LastFrame.FindText("Controller selected");
    if (!header) continue;
    ++faded;
    EXPECT_NEAR(header->Opacity, toast.EffectiveOpacity(), 1e-4f) << t.count();
  }
  EXPECT_EQ(recorded, 1) << "drawn once in its whole life";
  EXPECT_GT(faded, 20) << "both fades were shown frame by frame";
}

// A flood: a few toasts on screen, the newest; the oldest left first, and none is drawn above
// the stack's top.
TEST_F(OverlayToastTest, AFloodOfToastsKeepsAFewOnScreenTheNewest) {
  for (int i = 0; i < 1000; ++i) overlay_.PopupNotification(Note("Flood", "Toast " + std::to_string(i) + "."));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), OverlayWindow::kMaxToasts);
  for (size_t i = 0; i < Stack().Count(); ++i)
    EXPECT_EQ(ToastAt(i).BaseNotification().Content, "Toast " + std::to_string(1000 - OverlayWindow::kMaxToasts + i) + ".");
  EXPECT_GE(ToastAt(0).Bounds().Y, 0) << "all on screen";
  overlay_.PopupNotification(Note("Another", "One more."));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), OverlayWindow::kMaxToasts);
  EXPECT_EQ(ToastAt(0).BaseNotification().Content, "Toast 997.");
  AdvanceInFrames(5800ms);
  EXPECT_EQ(Stack().Count(), 0u);
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline) << "no timer of a toast that left early is left behind";
}

TEST_F(OverlayToastTest, AToastWithTheIdOfOneOnScreenIsDroppedUntilThatOneIsGone) {
  const OverlayNotification low = Note("Battery low", "Your controller battery has reached 10%.", 5000, "LOW_BATTERY");
  const OverlayNotification critical =
      Note("Battery critically low", "Your controller battery has reached 4%.", 5000, "LOW_BATTERY");
  overlay_.PopupNotification(low);
  // The second toast is dropped, not swapped in: the one on screen keeps its text although the
  // newer message is more urgent.
  overlay_.PopupNotification(critical);
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 1u);
  EXPECT_EQ(ToastAt(0).BaseNotification().Header, "Battery low");

  AdvanceInFrames(5400ms);  // fading out: still in the stack, still counts
  overlay_.PopupNotification(critical);
  platform.RunUntilIdle();
  EXPECT_EQ(Stack().Count(), 1u);

  // 5400 + 400 = 5800 ms, just past the end of the fade-out at 5750, so the id is free again.
  AdvanceInFrames(400ms);
  ASSERT_EQ(Stack().Count(), 0u);
  overlay_.PopupNotification(critical);
  overlay_.PopupNotification(Note("Settings updated", "Reload.", 10000, "CP_UPDATED"));  // another id
  // Ids are compared with case, so this one does not collide with LOW_BATTERY and makes the third
  // toast.
  overlay_.PopupNotification(Note("Battery low", "Case matters.", 5000, "low_battery"));
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 3u);
  EXPECT_EQ(ToastAt(0).BaseNotification().Header, "Battery critically low");
}

TEST_F(OverlayToastTest, ToastsWithoutAnIdStackNewestAtTheBottom) {
  for (int i = 0; i < 3; ++i) {
    overlay_.PopupNotification(Test());
    platform.RunUntilIdle();
    // The toasts start at 0, 100 and 200 ms, and the clock stands at 300 when the loop ends.
    AdvanceInFrames(100ms);
  }
  ASSERT_EQ(Stack().Count(), 3u);
  for (size_t i = 1; i < 3; ++i) EXPECT_LT(ToastAt(i - 1).Bounds().Y, ToastAt(i).Bounds().Y);
  const Ui::Rect newest = ToastAt(2).Bounds();
  EXPECT_FLOAT_EQ(newest.Bottom(), 720 - 20) << "the stack's bottom margin";
  EXPECT_FLOAT_EQ(newest.Right(), 1280);
  EXPECT_FLOAT_EQ(newest.Width, 400);

  // The oldest goes first; the others close the gap.
  AdvanceInFrames(5800ms - 300ms);  // the first came at 0 ms, the second at 100 ms
  // At 5800 ms the first toast is gone (5750), while the second lasts until 5850 and the third
  // until 5950. Index 1 is now the toast that was at index 2.
  ASSERT_EQ(Stack().Count(), 2u);
  EXPECT_FLOAT_EQ(ToastAt(1).Bounds().Bottom(), 720 - 20);
}

TEST_F(OverlayToastTest, TheBackgroundGrowsWithTheBodyAndTheStripsKeepTheirPlaces) {
  overlay_.PopupNotification(Note("Controller disconnected", "One line."));
  overlay_.PopupNotification(Test());  // several lines at 280 DIPs
  platform.RunUntilIdle();
  AdvanceInFrames(300ms);
  ASSERT_EQ(Stack().Count(), 2u);
  float heights[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    OverlayToast& toast = ToastAt(i);
    const Ui::Rect t = toast.Bounds();
    auto* text = toast.FindName<Ui::TextBlock>("NotificationText");
    auto* background = toast.FindName<Ui::Image>("ImageBackground");
    auto* bottom = toast.FindName<Ui::Image>("ImageBackgroundBottom");
    ASSERT_TRUE(text && background && bottom);
    const float textHeight = text->Layout().Lines.size() * text->Layout().LineHeight;
    // The text starts 70 below the top and has 10 under it; the bottom strip adds 20 to the toast.
    // One line gives 18.75 + 80 = 98.75 for the background and 118.75 in all.
    const float h = textHeight + 70 + 10;
    EXPECT_FLOAT_EQ(background->Bounds().Height, h) << i;
    EXPECT_FLOAT_EQ(background->Bounds().Y, t.Y) << i;
    EXPECT_FLOAT_EQ(bottom->Bounds().Y, t.Y + h) << i << ": the bottom strip sits right under the background";
    EXPECT_FLOAT_EQ(t.Height, h + 20) << i;
    EXPECT_FLOAT_EQ(text->Bounds().Y, t.Y + 70) << i;
    EXPECT_FLOAT_EQ(toast.FindName("NotificationHeader")->Bounds().Y, t.Y + 21) << i;
    EXPECT_FLOAT_EQ(toast.FindName("ImageIcon")->Bounds().Y, t.Y + 12) << i;
    EXPECT_FLOAT_EQ(toast.FindName("ImageIcon")->Bounds().X, t.X + 50) << i;
    heights[i] = t.Height;
  }
  // One line of 15-point text is 18.75 DIPs on the headless metrics: about 120 in all.
  EXPECT_FLOAT_EQ(heights[0], 18.75f + 80 + 20);
  EXPECT_GT(heights[1], heights[0]);
}

TEST_F(OverlayToastTest, ToastsAreDroppedWhileTheOverlaySwitchIsOff) {
  // Turned off after the start: the overlay keeps running and the switch is looked at for each
  // toast. The next test's SetUp() turns it on again.
  AppSettings::Default().SetEnableOverlay(false);
  Sim::TakeConsoleOutput();
  overlay_.PopupNotification(Test());
  platform.RunUntilIdle();
  EXPECT_EQ(Stack().Count(), 0u);
  EXPECT_EQ(Count(Sim::TakeConsoleOutput(), "Show notification: This is a test: This is a test notification."), 1u)
      << "the facade logs it all the same";
}

TEST_F(OverlayToastTest, EveryToastShowsOneOfTheTwoDefaultIcons) {
  for (int i = 0; i < 4; ++i) overlay_.PopupNotification(Test());
  platform.RunUntilIdle();
  ASSERT_EQ(Stack().Count(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto& source = ToastAt(i).FindName<Ui::Image>("ImageIcon")->Source.Get();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Width(), 42);
  }
  int seen[2] = {};
  // The drawn number is used as an index, so it has to be 0 or 1. With equal chances, 200 draws
  // practically cannot miss one of the icons.
  for (int i = 0; i < 200; ++i) ++seen[OverlayIcons::Draw()];
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

TEST_F(OverlayToastTest, ClosingTheOverlayTakesItsToastsAndTheirTimersWithIt) {
  overlay_.PopupNotification(Note("Settings updated", "Reload.", 10000, "CP_UPDATED"));
  platform.RunUntilIdle();
  // At 300 ms the toast is past its fade-in and still has most of its 10000 ms to go, so its timer
  // is pending when the overlay closes.
  AdvanceInFrames(300ms);
  overlay_.Stop();
  platform.RunUntilIdle();
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);
  // 11 s lies beyond 10000 + 750 ms, the time at which the toast would have been removed.
  Advance(11s);  // nothing left to fire
  EXPECT_TRUE(platform.AllWindows().empty());
}

}  // namespace
}  // namespace Korvalin::Overlay
