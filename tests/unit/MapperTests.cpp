// The input mapper over the recording input sink: the button road, movement keys and walk,
// cursor motion, the fixed screens, and the releases that keep keys from sticking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Controllers/ControllerManager.h"
#include "Controllers/HapticFeedback.h"
#include "Controllers/InputMapper.h"
#include "ControllerTestSupport.h"
#include "settings/AppSettings.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"

namespace Korvalin::Controllers {
namespace {

using Native::Sim::SinkEvent;
using Testing::WaitUntil;

// A controller whose axes and events the test sets.
class FakeController final : public IController {
 public:
  explicit FakeController(std::string name) : name_(std::move(name)) {}
  GamepadType Type() const override { return GamepadType::Xbox; }
  uint8_t BatteryLevel() const override { return 100; }
  std::string Name() const override { return name_; }
  ButtonStateChangedEvent& ButtonStateChanged() override { return event_; }
  int GetAxis(GamepadAxis axis) const override {
    const auto i = static_cast<size_t>(axis);
    return i < axes_.size() ? axes_[i].load() : 0;
  }
  const void* UnderlyingController() const override { return this; }
  void SendRumble(uint8_t, uint8_t, int) override {}
  void Stop() override {}
  bool IsAlive() const override { return true; }

  bool WatchSticks(StickWatch* watch) override {
    watch_ = watch;
    return watches_;
  }
  // A pad that tells of its new states: each SetAxis is one, checked against the watch.
  void TellStates() { watches_ = true; }

  void SetAxis(GamepadAxis axis, int value) {
    axes_[static_cast<size_t>(axis)] = value;
    if (watches_ && watch_)
      watch_->Check(GetAxis(GamepadAxis::LeftStickX), GetAxis(GamepadAxis::LeftStickY),
                    GetAxis(GamepadAxis::RightStickX), GetAxis(GamepadAxis::RightStickY));
  }
  void Press(GamepadButton button, bool state) { event_.Raise(button, state); }

 private:
  std::string name_;
  ButtonStateChangedEvent event_;
  std::array<std::atomic<int>, 6> axes_{};
  bool watches_ = false;
  StickWatch* watch_ = nullptr;
};

// The sink's journal as short text: "down 7A", "up 7A", "mouse 0002", "move 13,0", "cursor 5,6".
std::vector<std::string> Sent() {
  std::vector<std::string> out;
  char text[64];
  for (const auto& e : Native::Sim::Journal()) {
    if (e.kind == SinkEvent::Kind::Input && e.input.type == Native::InputType::Keyboard) {
      std::snprintf(text, sizeof text, "%s %02X", (e.input.ki.dwFlags & Native::KeyEventKeyUp) ? "up" : "down",
                    e.input.ki.wVk);
    } else if (e.kind == SinkEvent::Kind::Input && (e.input.mi.dwFlags & Native::MouseEventMove)) {
      std::snprintf(text, sizeof text, "move %d,%d", e.input.mi.dx, e.input.mi.dy);
    } else if (e.kind == SinkEvent::Kind::Input) {
      std::snprintf(text, sizeof text, "mouse %04X", e.input.mi.dwFlags);
    } else if (e.kind == SinkEvent::Kind::CursorSet) {
      std::snprintf(text, sizeof text, "cursor %d,%d", e.cursor.x, e.cursor.y);
    } else {
      std::snprintf(text, sizeof text, "post %X %zX", e.post.message, static_cast<size_t>(e.post.wParam));
    }
    out.emplace_back(text);
  }
  return out;
}
using Lines = std::vector<std::string>;

class MapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Native::Sim::ResetInput();
    auto& s = AppSettings::Default();
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetInputHardwareMouse(false);
    s.SetSwapSticks(false);
    InputMapper::Initialize();
    InputMapper::ReleaseAll();
    Native::Sim::ClearJournal();
  }
  void TearDown() override {
    InputMapper::Stop();
    ControllerManager::SetController(nullptr);
  }
};

TEST_F(MapperTest, AButtonSendsItsBoundKeyOnceDownAndOnceUp) {
  InputMapper::ProcessInput(GamepadButton::RFaceDown, true);
  InputMapper::ProcessInput(GamepadButton::RFaceDown, true);  // already held: nothing
  EXPECT_TRUE(InputMapper::Held(GamepadButton::RFaceDown));
  InputMapper::ProcessInput(GamepadButton::RFaceDown, false);
  InputMapper::ProcessInput(GamepadButton::RFaceDown, false);
  EXPECT_EQ(Sent(), (Lines{"down 7A", "up 7A"}));  // F11
  // A button without a binding sends nothing; a stick click sends its mouse button.
  Native::Sim::ClearJournal();
  InputMapper::ProcessInput(GamepadButton::TouchpadClick, true);
  InputMapper::ProcessInput(GamepadButton::LeftStick, true);
  InputMapper::ProcessInput(GamepadButton::LeftStick, false);
  InputMapper::ProcessInput(GamepadButton::RightStick, true);
  InputMapper::ProcessInput(GamepadButton::RightStick, false);
  EXPECT_EQ(Sent(), (Lines{"mouse 0002", "mouse 0004", "mouse 0008", "mouse 0010"}));
}

TEST_F(MapperTest, AReleaseLetsGoOfTheKeyThatWentDownEvenAfterTheBindingChanged) {
  InputMapper::ProcessInput(GamepadButton::TriggerLeft, true);  // style 0: LeftCtrl
  AppSettings::Default().SetModifierStyle(1);                   // now LeftShift
  InputMapper::ProcessInput(GamepadButton::TriggerLeft, false);
  EXPECT_EQ(Sent(), (Lines{"down A2", "up A2"}));
}

TEST_F(MapperTest, EverythingHeldIsReleasedWhenTheActiveControllerChangesAndWhenTheMapperStops) {
  auto first = std::make_shared<FakeController>("first");
  ControllerManager::SetController(first);
  Native::Sim::ClearJournal();
  first->Press(GamepadButton::RFaceUp, true);     // F9
  first->Press(GamepadButton::LeftStick, true);   // left mouse button
  first->SetAxis(GamepadAxis::LeftStickX, 100);   // D
  InputMapper::MapperPass();
  EXPECT_EQ(Sent(), (Lines{"down 78", "mouse 0002", "down 44"}));

  auto second = std::make_shared<FakeController>("second");
  Native::Sim::ClearJournal();
  ControllerManager::SetController(second);
  auto lines = Sent();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Lines{"mouse 0004", "up 44", "up 78"}));
  EXPECT_FALSE(InputMapper::Held(GamepadButton::RFaceUp));

  // The replaced controller's events no longer reach the mapper.
  Native::Sim::ClearJournal();
  first->Press(GamepadButton::RFaceRight, true);
  EXPECT_TRUE(Sent().empty());
  second->Press(GamepadButton::RFaceRight, true);  // F10
  EXPECT_EQ(Sent(), (Lines{"down 79"}));

  Native::Sim::ClearJournal();
  InputMapper::Stop();
  EXPECT_EQ(Sent(), (Lines{"up 79"}));

  Native::Sim::ClearJournal();
  second->Press(GamepadButton::CenterLeft, true);  // F5
  ControllerManager::SetController(nullptr);
  EXPECT_EQ(Sent(), (Lines{"down 74", "up 74"}));

  // A press after the mapper stopped, then the manager stops: the stopped controller will
  // never raise its release, so the key goes up with the manager's stop.
  ControllerManager::Start();
  ControllerManager::SetController(second);
  Native::Sim::ClearJournal();
  second->Press(GamepadButton::CenterRight, true);  // F6
  ControllerManager::Stop();
  EXPECT_EQ(Sent(), (Lines{"down 75", "up 75"}));
}

TEST_F(MapperTest, MovementStickHoldsDirectionKeysPastTheThreshold) {
  struct Case {
    double x, y;
    Lines sent;  // after the previous case
  };
  const std::vector<Case> cases{
      {41, 0, {"down 44"}},          // D, once
      {41, 0, {}},                   // not again
      {40, 0, {"up 44"}},            // 40 is not past the threshold
      {-50, -50, {"down 41", "down 57"}},  // A and W
      {0, 41, {"up 41", "up 57", "down 53"}},
      {0, 0, {"up 53"}},
  };
  for (const auto& c : cases) {
    Native::Sim::ClearJournal();
    InputMapper::ProcessMovement({c.x, c.y});
    EXPECT_EQ(Sent(), c.sent) << c.x << "," << c.y;
  }
  AppSettings::Default().SetMovementThreshold(60);
  Native::Sim::ClearJournal();
  InputMapper::ProcessMovement({50, 0});
  EXPECT_TRUE(Sent().empty());
  AppSettings::Default().SetMovementThreshold(40);
}

TEST(MapperStepTest, CursorMotionFollowsTheDeadZoneAndTheSpeedCurve) {
  struct Case {
    double x, y, moveX, moveY;
  };
  const std::vector<Case> cases{
      {127, 0, 13.44, 0},  {64, 0, 3.05, 0},     {30, 0, 0.39, 0},      {21, 0, 0.03, 0},
      {20, 0, 0, 0},       {90, 90, 7.42, 7.42}, {128, 128, 15.00, 15.00}, {-127, 0, -13.44, 0},
      {0, -64, 0, -3.05},  {14, 14, 0, 0},
  };
  const MapperInputs defaults;
  for (const auto& c : cases) {
    const auto move = MapperStep::Cursor(defaults, {c.x, c.y});
    EXPECT_NEAR(move.X, c.moveX, 0.006) << c.x << "," << c.y;
    EXPECT_NEAR(move.Y, c.moveY, 0.006) << c.x << "," << c.y;
  }
  MapperInputs wide;
  wide.cursorDeadzone = 30;
  EXPECT_EQ(MapperStep::Cursor(wide, {30, 0}).X, 0);
  EXPECT_GT(MapperStep::Cursor(wide, {31, 0}).X, 0);
}

// The mapper reads the settings it hands the step at each pass.
TEST_F(MapperTest, CursorMoveTakesTheDeadZoneFromTheSettings) {
  AppSettings::Default().SetCursorDeadzone(30);
  EXPECT_EQ(InputMapper::CursorMove({30, 0}).X, 0);
  EXPECT_GT(InputMapper::CursorMove({31, 0}).X, 0);
  AppSettings::Default().SetCursorDeadzone(20);
}

TEST_F(MapperTest, CursorMovesTruncateTowardZeroInBothModes) {
  Native::Sim::SetCursorPosition(100, 100);
  InputMapper::ProcessCursor({30, 0});   // +0.39: stays
  InputMapper::ProcessCursor({-30, 0});  // 99.61 -> 99
  InputMapper::ProcessCursor({127, 0});  // 99 + 13.44 -> 112
  EXPECT_EQ(Sent(), (Lines{"cursor 100,100", "cursor 99,100", "cursor 112,100"}));

  AppSettings::Default().SetInputHardwareMouse(true);
  Native::Sim::ClearJournal();
  InputMapper::ProcessCursor({127, 0});
  InputMapper::ProcessCursor({-30, 0});
  InputMapper::ProcessCursor({0, 0});
  EXPECT_EQ(Sent(), (Lines{"move 13,0", "move 0,0"}));

  // A dead zone as wide as the stick's reach (only a hand-edited settings file gives one)
  // makes the speed unbounded: the relative move saturates instead of overflowing the cast.
  AppSettings::Default().SetCursorDeadzone(127);
  Native::Sim::ClearJournal();
  InputMapper::ProcessCursor({127, 127});
  EXPECT_EQ(Sent(), (Lines{"move 2147483647,2147483647"}));
  AppSettings::Default().SetCursorDeadzone(20);

  // A cursor that cannot be read skips the motion and the mapper goes on.
  AppSettings::Default().SetInputHardwareMouse(false);
  Native::Sim::FailGetCursorPos(true);
  Native::Sim::ClearJournal();
  EXPECT_NO_THROW(InputMapper::ProcessCursor({127, 0}));
  EXPECT_TRUE(Sent().empty());
  Native::Sim::FailGetCursorPos(false);
}

TEST_F(MapperTest, SwapSticksMakesTheLeftStickTheCursorStick) {
  auto pad = std::make_shared<FakeController>("pad");
  ControllerManager::SetController(pad);
  Native::Sim::SetCursorPosition(500, 500);
  pad->SetAxis(GamepadAxis::LeftStickX, 127);
  Native::Sim::ClearJournal();
  InputMapper::MapperPass();
  EXPECT_EQ(Sent(), (Lines{"down 44"}));
  AppSettings::Default().SetSwapSticks(true);
  Native::Sim::ClearJournal();
  InputMapper::MapperPass();
  EXPECT_EQ(Sent(), (Lines{"up 44", "cursor 513,500"}));
}

// The loop on fake time: woken at once by a new active controller, every 5 ms while one is
// active (a stick is only noticed by reading it), asleep once nothing is left to do.
TEST_F(MapperTest, TheLoopReadsTheSticksEvery5MsWhileAControllerIsActiveAndSleepsOtherwise) {
  Native::Sim::FakeTimeScope fakeTime;
  // The rumble loop the fixture may have started could still be starting: stopped, so that
  // the count below is that of the loops asleep. Waiting for it then means every loop is
  // asleep with nothing due: the woken passes have run.
  HapticFeedback::Stop();
  const size_t asleep = Native::Sim::WaitingThreads() + 1;
  InputMapper::Start();
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_FALSE(InputMapper::HasWork());

  auto pad = std::make_shared<FakeController>("pad");
  pad->SetAxis(GamepadAxis::LeftStickY, -100);  // W
  ControllerManager::SetController(pad);        // wakes the loop: no time has to pass
  ASSERT_TRUE(Native::Sim::WaitForJournal(1, std::chrono::seconds(10)));
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_TRUE(InputMapper::HasWork());
  pad->SetAxis(GamepadAxis::LeftStickY, 0);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(4)));
  EXPECT_EQ(Sent(), (Lines{"down 57"}));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(1)));
  EXPECT_EQ(Sent(), (Lines{"down 57", "up 57"}));

  // A key held by a button keeps the loop going after the controller went; its release
  // goes with the switch.
  pad->Press(GamepadButton::RFaceUp, true);  // F9
  EXPECT_TRUE(InputMapper::HasWork());
  ControllerManager::SetController(nullptr);
  EXPECT_FALSE(InputMapper::HasWork());
  InputMapper::Stop();
  EXPECT_EQ(Sent(), (Lines{"down 57", "up 57", "down 78", "up 78"}));
}

TEST_F(MapperTest, HeldKeysAndMouseButtonsKeepTheLoopGoing) {
  for (GamepadButton button : {GamepadButton::RFaceDown, GamepadButton::LeftStick, GamepadButton::RightStick}) {
    EXPECT_FALSE(InputMapper::HasWork());
    InputMapper::ProcessInput(button, true);
    EXPECT_TRUE(InputMapper::HasWork()) << static_cast<int>(button);
    InputMapper::ProcessInput(button, false);
  }
  // A button without a key still counts as held until its release.
  InputMapper::ProcessInput(GamepadButton::TouchpadClick, true);
  EXPECT_TRUE(InputMapper::HasWork());
  InputMapper::ReleaseAll();
  EXPECT_FALSE(InputMapper::HasWork());
}

TEST_F(MapperTest, FixedScreensSendTheirOwnKeysAndClicks) {
  InputMapper::ProcessLoginScreen(GamepadButton::RFaceRight, true);
  InputMapper::ProcessLoginScreen(GamepadButton::RFaceRight, false);
  InputMapper::ProcessLoginScreen(GamepadButton::RFaceDown, true);
  InputMapper::ProcessLoginScreen(GamepadButton::RFaceDown, false);
  InputMapper::ProcessLoginScreen(GamepadButton::LeftStick, true);
  InputMapper::ProcessLoginScreen(GamepadButton::LeftStick, false);
  EXPECT_EQ(Sent(), (Lines{"down 0D", "up 0D", "mouse 0002", "mouse 0004"}));

  Native::Sim::ClearJournal();
  InputMapper::ProcessCharacterMenu(GamepadButton::RFaceDown, true);
  InputMapper::ProcessCharacterMenu(GamepadButton::CenterMiddle, true);
  InputMapper::ProcessCharacterMenu(GamepadButton::CenterMiddle, false);
  InputMapper::ProcessCharacterMenu(GamepadButton::RFaceDown, false);
  InputMapper::ProcessCharacterMenu(GamepadButton::RFaceRight, true);
  EXPECT_EQ(Sent(), (Lines{"down 0D", "down 1B", "up 1B", "up 0D"}));
  InputMapper::ProcessCharacterMenu(GamepadButton::RFaceRight, false);

  // A button held in the game and released on a fixed screen: its entry is cleared and the
  // bound key that went down goes up, whether or not the screen has an action for it.
  struct HeldCase {
    GamepadButton button;
    bool login;
    Lines sent;
  };
  const std::vector<HeldCase> held{
      {GamepadButton::LFaceUp, true, {"down 70", "up 70"}},      // F1; no login key
      {GamepadButton::RFaceUp, false, {"down 78", "up 78"}},     // F9; no menu key
      {GamepadButton::LFaceDown, false, {"down 72", "up 72"}},   // F3; menu key Down
      {GamepadButton::ShoulderLeft, true, {"down A0", "up A0"}},  // LeftShift; no login key
  };
  for (const auto& c : held) {
    Native::Sim::ClearJournal();
    InputMapper::ProcessInput(c.button, true);
    if (c.login)
      InputMapper::ProcessLoginScreen(c.button, false);
    else
      InputMapper::ProcessCharacterMenu(c.button, false);
    EXPECT_FALSE(InputMapper::Held(c.button));
    EXPECT_EQ(Sent(), c.sent) << static_cast<int>(c.button);
  }
}

TEST_F(MapperTest, AreaTargetingClicksOnPressAndOnReleaseOfConfirmAndCancel) {
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceDown, true);
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceDown, false);
  EXPECT_EQ(Sent(), (Lines{"mouse 0002", "mouse 0004", "mouse 0002", "mouse 0004"}));
  Native::Sim::ClearJournal();
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceRight, true);
  EXPECT_EQ(Sent(), (Lines{"mouse 0008", "mouse 0010"}));
  Native::Sim::ClearJournal();
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceUp, true);  // ordinary input
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceUp, false);
  EXPECT_EQ(Sent(), (Lines{"down 78", "up 78"}));
  // A confirm button held before targeting began is released normally.
  Native::Sim::ClearJournal();
  InputMapper::ProcessInput(GamepadButton::RFaceDown, true);
  InputMapper::ProcessPlayerAoe(GamepadButton::RFaceDown, false);
  EXPECT_EQ(Sent(), (Lines{"down 7A", "up 7A"}));
}

// The stick step over values: what it sends, and whether the loop keeps its period or sleeps
// until a stick leaves its rest radius.
TEST(MapperStepTest, DecidesKeysCursorAndTheNextPassFromItsInputs) {
  using Change = MapperActions::Change;
  constexpr Change N = Change::None, P = Change::Press, R = Change::Release;
  struct Case {
    const char* what;
    MapperInputs in;
    std::array<Change, 4> directions;
    bool cursorMoves;
    bool nextPassDue;
  };
  auto with = [](auto change) {
    MapperInputs in;
    change(in);
    return in;
  };
  const std::vector<Case> cases{
      {"at rest", with([](MapperInputs&) {}), {N, N, N, N}, false, false},
      {"inside both rest radii", with([](MapperInputs& in) { in.left = {40, 0}; in.right = {14, 14}; }), {N, N, N, N}, false, false},
      {"movement past the threshold", with([](MapperInputs& in) { in.left = {41, 0}; }), {N, P, N, N}, false, true},
      {"movement diagonal inside the square, outside the radius",
       with([](MapperInputs& in) { in.left = {35, -35}; }), {N, N, N, N}, false, true},
      {"cursor past the dead zone", with([](MapperInputs& in) { in.right = {21, 0}; }), {N, N, N, N}, true, true},
      {"a direction held, stick back at rest", with([](MapperInputs& in) { in.directionsHeld = {false, true, false, false}; }),
       {N, R, N, N}, false, true},
      {"a button's key held", with([](MapperInputs& in) { in.buttonsHeld = true; }), {N, N, N, N}, false, true},
      {"the reader attached", with([](MapperInputs& in) { in.readerAttached = true; }), {N, N, N, N}, false, true},
      {"a controller that is only polled", with([](MapperInputs& in) { in.sticksWatched = false; }), {N, N, N, N}, false, true},
      {"swapped: the right stick moves", with([](MapperInputs& in) { in.swapSticks = true; in.right = {-50, -50}; }),
       {P, N, P, N}, false, true},
      {"swapped: the left stick is the cursor", with([](MapperInputs& in) { in.swapSticks = true; in.left = {30, 0}; }),
       {N, N, N, N}, true, true},
  };
  for (const auto& c : cases) {
    const MapperActions out = MapperStep::Run(c.in);
    EXPECT_EQ(out.directions, c.directions) << c.what;
    EXPECT_EQ(out.cursorMove.X != 0 || out.cursorMove.Y != 0, c.cursorMoves) << c.what;
    EXPECT_EQ(out.nextPassDue, c.nextPassDue) << c.what;
    EXPECT_EQ(out.leftRest, c.in.swapSticks ? c.in.cursorDeadzone : c.in.movementThreshold) << c.what;
    EXPECT_EQ(out.rightRest, c.in.swapSticks ? c.in.movementThreshold : c.in.cursorDeadzone) << c.what;
  }
}

TEST(MapperStepTest, WalkToggleAndTurnInversionFollowTheReader) {
  struct Case {
    double x;
    int mode;
    bool resetSent;
    bool tap, resetAfter;
  };
  const std::vector<Case> cases{
      {50, 0, false, true, false}, {50, 1, false, false, false}, {80, 1, true, true, true},
      {30, 1, false, true, true},  {30, 1, true, false, true},   {30, 0, false, false, false},
      {50, 2, false, false, false},  // a mode the game does not report: no tap
  };
  for (const auto& c : cases) {
    MapperInputs in;
    in.autoWalk = in.readerAttached = in.inWorld = true;
    in.movementState = c.mode;
    in.walkResetSent = c.resetSent;
    in.left = {c.x, 0};
    const auto out = MapperStep::Run(in);
    EXPECT_EQ(out.tapWalk, c.tap) << c.x << " " << c.mode;
    EXPECT_EQ(out.walkResetSent, c.resetAfter) << c.x << " " << c.mode;
    in.inWorld = false;  // not in the game's world: never
    EXPECT_FALSE(MapperStep::Run(in).tapWalk);
  }
  MapperInputs turn;
  turn.right = {127, 0};
  turn.invertTurn = true;
  EXPECT_GT(MapperStep::Run(turn).cursorMove.X, 13);
  turn.mouselook = true;
  EXPECT_LT(MapperStep::Run(turn).cursorMove.X, -13);
}

// The in-game part over values: the mouselook cancel once per spell in the background, the
// crosshair 200 ms into mouselook, hidden at the auto-centre delay, and the re-centre.
TEST(MapperStepTest, InGameCancelCrosshairAndCentreFollowMouselookAndTime) {
  using X = InGameActions::Crosshair;
  const Native::TimePoint t0{std::chrono::seconds(100)};
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  struct Case {
    const char* what;
    InGameInputs in;
    bool click;
    X crosshair;
    bool store, centre;
    bool startSet, cancelSent, shown;
    bool needsVisible;
  };
  auto with = [&](auto change) {
    InGameInputs in;
    in.now = t0;
    in.autoCancel = in.overlay = in.crosshair = in.autoCenter = true;
    change(in);
    return in;
  };
  const std::vector<Case> cases{
      {"free cursor", with([](InGameInputs&) {}), false, X::None, true, false, false, false, false, false},
      {"mouselook begins", with([](InGameInputs& in) { in.mouselook = in.inFront = true; }), false, X::None, false, false,
       true, false, false, false},
      {"mouselook in the background: one cancel", with([](InGameInputs& in) { in.mouselook = true; }), true, X::None,
       false, false, true, true, false, false},
      {"cancel already sent", with([](InGameInputs& in) { in.mouselook = in.autoCancelSent = true; }), false, X::None,
       false, false, true, true, false, false},
      {"the game in front owes it again", with([](InGameInputs& in) { in.inFront = in.autoCancelSent = true; }), false,
       X::None, true, false, false, false, false, false},
      {"199 ms: no crosshair yet",
       with([&](InGameInputs& in) { in.mouselook = in.inFront = true; in.mouselookStart = t0; in.now = at(199); }), false,
       X::None, false, false, true, false, false, false},
      {"200 ms: crosshair",
       with([&](InGameInputs& in) { in.mouselook = in.inFront = true; in.mouselookStart = t0; in.now = at(200); }), false,
       X::Show, false, false, true, false, true, true},
      {"crosshair off in the settings",
       with([&](InGameInputs& in) { in.mouselook = in.inFront = true; in.crosshair = false; in.mouselookStart = t0; in.now = at(500); }),
       false, X::None, false, false, true, false, false, false},
      {"the delay passed: hidden, still marked",
       with([&](InGameInputs& in) {
         in.mouselook = in.inFront = in.crosshairShown = in.crosshairVisible = true;
         in.mouselookStart = t0;
         in.now = at(1000);
       }),
       false, X::Hide, false, false, true, false, true, true},
      {"mouselook of 300 ms ends: hidden, no centre",
       with([&](InGameInputs& in) { in.inFront = in.crosshairShown = true; in.mouselookStart = t0; in.now = at(300); }), false,
       X::Hide, true, false, false, false, false, false},
      {"mouselook of 1500 ms ends in front: centred",
       with([&](InGameInputs& in) { in.inFront = true; in.mouselookStart = t0; in.now = at(1500); }), false, X::None, true,
       true, false, false, false, false},
      {"ends in the background: not centred",
       with([&](InGameInputs& in) { in.mouselookStart = t0; in.now = at(1500); }), false, X::None, true, false, false,
       false, false, false},
  };
  for (const auto& c : cases) {
    const InGameActions out = MapperStep::InGame(c.in);
    EXPECT_EQ(out.cancelClick, c.click) << c.what;
    EXPECT_EQ(out.crosshair, c.crosshair) << c.what;
    EXPECT_EQ(out.storeCursor, c.store) << c.what;
    EXPECT_EQ(out.centreCursor, c.centre) << c.what;
    EXPECT_EQ(out.mouselookStart.has_value(), c.startSet) << c.what;
    EXPECT_EQ(out.autoCancelSent, c.cancelSent) << c.what;
    EXPECT_EQ(out.crosshairShown, c.shown) << c.what;
    EXPECT_EQ(MapperStep::NeedsCrosshairVisible(c.in), c.needsVisible) << c.what;
  }
}

// A pad at rest with nothing held and no game: the loop sleeps (no pass runs as time goes
// by) until a stick leaves its rest radius, then reads the sticks every 5 ms until they
// rest again.
TEST_F(MapperTest, AtRestTheLoopSleepsUntilAStickLeavesItsRestRadius) {
  Native::Sim::FakeTimeScope fakeTime;
  HapticFeedback::Stop();
  const size_t asleep = Native::Sim::WaitingThreads() + 1;
  auto pad = std::make_shared<FakeController>("pad");
  pad->TellStates();
  pad->SetAxis(GamepadAxis::LeftStickX, 30);   // inside the movement threshold
  pad->SetAxis(GamepadAxis::RightStickY, 20);  // on the dead zone's edge
  ControllerManager::SetController(pad);
  InputMapper::Start();
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_FALSE(InputMapper::HasWork());
  const uint64_t passes = InputMapper::Passes();
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::seconds(1)));
  EXPECT_EQ(InputMapper::Passes(), passes);

  pad->SetAxis(GamepadAxis::LeftStickX, 41);  // wakes the loop: no time has to pass
  ASSERT_TRUE(Native::Sim::WaitForJournal(1, std::chrono::seconds(10)));
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_EQ(Sent(), (Lines{"down 44"}));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(5)));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(5)));
  EXPECT_EQ(InputMapper::Passes(), passes + 3);
  pad->SetAxis(GamepadAxis::LeftStickX, 0);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(5)));  // the release
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(5)));  // nothing left: asleep
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::seconds(1)));
  EXPECT_EQ(Sent(), (Lines{"down 44", "up 44"}));
  EXPECT_EQ(InputMapper::Passes(), passes + 5);
  InputMapper::Stop();
}

TEST_F(MapperTest, VectorHelpersWorkInTheirPrecisions) {
  EXPECT_FLOAT_EQ((Vector2{3, 4}.Magnitude()), 5.0f);
  const auto n = Vector2::Normalize({3, 4});
  EXPECT_DOUBLE_EQ(n.X, 0.6);
  EXPECT_DOUBLE_EQ(n.Y, 0.8);
  const auto scaled = Vector2{1, -2} * 2.5;
  EXPECT_DOUBLE_EQ(scaled.X, 2.5);
  EXPECT_DOUBLE_EQ(scaled.Y, -5);
}

}  // namespace
}  // namespace Korvalin::Controllers
