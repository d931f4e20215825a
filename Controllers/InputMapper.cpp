/*
 * Turns controller input into keys, mouse buttons and cursor motion through one process-wide
 * MapperState. Two paths write to it: a worker pass gathers settings, reader state and sticks,
 * lets the pure MapperStep functions decide, then sends the result; button events arrive on a
 * monitor thread and go to the handler for the current screen. The held and sent tables are shared
 * under one lock, so either path can release what the other pressed. Initialize has to run before
 * the first pass, because the passes arm a stick watch whose wake it sets.
 */
#include "Controllers/InputMapper.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>

#include "Controllers/HapticFeedback.h"
#include "Overlay/TallyrigOverlay.h"
#include "settings/AppSettings.h"
#include "base/Numeric.h"
#include "settings/Log.h"
#include "base/PeriodicWorker.h"
#include "base/Threads.h"
#include "bindings/BindManager.h"
#include "game/ProcessManager.h"
#include "game/WoWInput.h"
#include "game/WoWReader.h"
#include "input/Cursor.h"
#include "input/HardwareInput.h"

namespace Korvalin::Controllers {

namespace {

using Input::Key;
using Input::MouseButton;
using WorldOfWarcraft::SentKey;
using WorldOfWarcraft::WoWInput;
using WoWInfoReader::WoWReader;
using Clock = Native::MonotonicClock;

constexpr size_t kButtons = GamepadButtonCount;

// Which handler took the last button event; the login screen taking over releases what the
// other handlers held.
enum class Screen { Input, Login, Menu, Aoe };

// Declared ahead because the worker inside MapperState is built with it, while its body needs
// State().
PeriodicWorker::Next InputWatcherPass();

struct MapperState {
  // Guards the held table and what was sent for each button. Taken by the button handler
  // (monitor thread), the mapper thread and ReleaseAll; never held while waiting on anything.
  std::mutex lock;
  // Pressed state per button, kept apart from the sent keys: an unbound button is held with
  // nothing sent. Direction entries are written by the stick pass as well as by button events.
  std::array<bool, kButtons> held{};
  std::array<SentKey, kButtons> sentKeys{};
  std::array<bool, 3> mouseHeld{};  // by MouseButton value: 1 left, 2 right
  Screen screen = Screen::Input;

  bool walkResetSent = false;  // under the lock: HasWork gathers it on any thread

  // Mapper thread only.
  std::optional<Clock::time_point> mouselookStart;
  // One cancel click per stay in the background; cleared once the game window is in front again.
  bool autoCancelSent = false;
  // Where the cursor was on the last pass without mouselook. The crosshair is drawn there, since
  // the position is not refreshed while mouselook lasts.
  int lastFreeCursorX = 0;
  int lastFreeCursorY = 0;
  // The crosshair has had its turn in this mouselook. It stays set after the auto-centre delay
  // hides the mark, which is what prevents a second showing.
  bool crosshairShown = false;

  std::atomic<uint64_t> passes{0};

  // Start and each button event call Initialize; this lets the subscriptions happen once.
  std::once_flag initialized;
  PeriodicWorker worker{{.name = "Input mapper", .period = std::chrono::milliseconds(5), .foreground = true},
                        PeriodicWorker::Pass([] { return InputWatcherPass(); })};
};

MapperState& State() {
  (void)ForegroundThreads::Count();  // outlives the mapper thread
  static MapperState state;
  return state;
}

size_t Index(GamepadButton button) { return static_cast<size_t>(button); }

// --- Sending, with the record of what went down. The caller holds the lock.

void PressKey(MapperState& s, GamepadButton button, Key key) {
  s.sentKeys[Index(button)] = WoWInput::SendKeyDown(key, false);
}

// Releases the recorded key instead of looking the binding up again: if a button sent one key down
// and was rebound while held, the old key still goes up. The record is emptied in the same step,
// so a later Sent() check does not release it twice.
void ReleaseKey(MapperState& s, GamepadButton button) {
  const SentKey sent = std::exchange(s.sentKeys[Index(button)], SentKey{});
  WoWInput::SendKeyUp(sent);
}

void MouseDown(MapperState& s, MouseButton button) {
  WoWInput::SendMouseDown(button, false);
  s.mouseHeld[static_cast<size_t>(button)] = true;
}

void MouseUp(MapperState& s, MouseButton button) {
  s.mouseHeld[static_cast<size_t>(button)] = false;
  WoWInput::SendMouseUp(button, false);
}

// Held flags are cleared even where no key was sent. A stick that is still deflected therefore
// counts as a new press on the next pass.
void ReleaseAllLocked(MapperState& s) {
  for (size_t i = 0; i < kButtons; ++i) {
    s.held[i] = false;
    if (s.sentKeys[i].Sent()) ReleaseKey(s, static_cast<GamepadButton>(i));
  }
  for (MouseButton button : {MouseButton::Left, MouseButton::Right})
    if (s.mouseHeld[static_cast<size_t>(button)]) MouseUp(s, button);
}

// --- The fixed screens, as data.

struct FixedAction {
  enum Kind { None, KeyPress, Mouse } kind = None;
  Key key = Key::None;
  MouseButton mouse = MouseButton::None;
};
constexpr FixedAction K(Key key) { return {FixedAction::KeyPress, key, MouseButton::None}; }
constexpr FixedAction M(MouseButton button) { return {FixedAction::Mouse, Key::None, button}; }

// An empty action means the button sends nothing on that screen; its events still update the held
// table.
struct FixedRow {
  GamepadButton button;
  FixedAction login;
  FixedAction menu;
};
constexpr std::array<FixedRow, 10> kFixedScreens{{
    {GamepadButton::RFaceUp, K(Key::Escape), {}},
    {GamepadButton::RFaceLeft, K(Key::Tab), {}},
    {GamepadButton::RFaceRight, K(Key::Enter), {}},
    {GamepadButton::ShoulderRight, K(Key::Back), {}},
    {GamepadButton::LFaceUp, {}, K(Key::Up)},
    {GamepadButton::LFaceDown, {}, K(Key::Down)},
    {GamepadButton::RFaceDown, {}, K(Key::Enter)},
    {GamepadButton::CenterMiddle, {}, K(Key::Escape)},
    {GamepadButton::LeftStick, M(MouseButton::Left), M(MouseButton::Left)},
    {GamepadButton::RightStick, M(MouseButton::Right), M(MouseButton::Right)},
}};

FixedAction FixedFor(GamepadButton button, bool login) {
  for (const auto& row : kFixedScreens)
    if (row.button == button) return login ? row.login : row.menu;
  return {};
}

void FixedScreen(MapperState& s, GamepadButton button, bool state, bool login) {
  const FixedAction action = FixedFor(button, login);
  const size_t i = Index(button);
  // The held check drops a repeated press, which would otherwise overwrite the sent record. It
  // needs the previous state, so held is updated last.
  if (action.kind == FixedAction::KeyPress && state && !s.held[i]) PressKey(s, button, action.key);
  // A release lets go of whatever key this button sent down, whichever screen sent it: a
  // bound key held in the game when the character menu took over goes up here, even where
  // the menu has no key of its own for the button.
  if (!state && s.sentKeys[i].Sent()) ReleaseKey(s, button);
  if (action.kind == FixedAction::Mouse) {
    if (state)
      MouseDown(s, action.mouse);
    else
      MouseUp(s, action.mouse);
  }
  s.held[i] = state;
}

void ProcessInputLocked(MapperState& s, GamepadButton button, bool state) {
  // A stick click sends its mouse button and then still goes through the binding lookup below, so
  // a key bound to it is sent too.
  if (button == GamepadButton::LeftStick || button == GamepadButton::RightStick) {
    const MouseButton mouse = button == GamepadButton::LeftStick ? MouseButton::Left : MouseButton::Right;
    if (state)
      MouseDown(s, mouse);
    else
      MouseUp(s, mouse);
  }
  const size_t i = Index(button);
  // Repeated events with the same state send no key. A button with no binding is marked held all
  // the same, and its release finds nothing sent.
  if (s.held[i] != state) {
    if (state) {
      const Key key = Keybindings::BindManager::GetKey(button);
      if (key != Key::None) PressKey(s, button, key);
    } else if (s.sentKeys[i].Sent()) {
      ReleaseKey(s, button);
    }
  }
  s.held[i] = state;
}

// Area-spell targeting: the confirm and cancel buttons click (on press and on release alike)
// unless they were held before targeting began; everything else is ordinary input.
void PlayerAoeLocked(MapperState& s, GamepadButton button, bool state) {
  const auto& settings = AppSettings::Default();
  // The click returns leave held false, so the release of the same button comes through here again
  // and clicks as well. A button already held when targeting began skips them, and its release
  // lets its key go up normally.
  if (!s.held[Index(button)]) {
    if (button == settings.MemoryAoeConfirm()) return WoWInput::SendMouseClick(MouseButton::Left, false);
    if (button == settings.MemoryAoeCancel()) return WoWInput::SendMouseClick(MouseButton::Right, false);
  }
  ProcessInputLocked(s, button, state);
}

// Which handler the button events go to now. A screen is taken only on a state that was read;
// a state not known (a failed read, as after the game has ended) is not that screen, so the
// fixed keys never go to whatever window is in front.
Screen CurrentScreen() {
  const auto& settings = AppSettings::Default();
  if (!settings.EnableMemoryReading()) return Screen::Input;
  if (settings.MemoryOverrideLogin() && WoWReader::IsAttached() && IsNo(WoWReader::LoggedState())) return Screen::Login;
  if (settings.MemoryOverrideMenu() && WoWReader::IsAttached() && IsNo(WoWReader::GameState())) return Screen::Menu;
  if (IsYes(WoWReader::GameState()) && settings.MemoryOverrideAoeCast() && IsYes(WoWReader::AoeState())) return Screen::Aoe;
  return Screen::Input;
}

// The login screen takes over: nothing pressed for the game may stay down behind it.
void EnterScreenLocked(MapperState& s, Screen screen) {
  // Releases on the transition only. Mapper passes call this again and again while the login
  // screen shows, and without the check they would let go of keys the login handler itself holds
  // down.
  if (screen == Screen::Login && s.screen != Screen::Login) ReleaseAllLocked(s);
  s.screen = screen;
}

// Not recorded in the sent table, as the key is up again before this returns.
void TapKey(Key key) {
  WoWInput::SendKeyUp(WoWInput::SendKeyDown(key, false));
}

bool InGame() {
  return WorldOfWarcraft::ProcessManager::GameProcess() != nullptr && WoWReader::IsAttached() &&
         IsYes(WoWReader::GameState());
}

// The centre of the game window's client area, in screen coordinates.
std::optional<AvaloniaImpl::Point> GameWindowCentre() {
  try {
    const auto area = WorldOfWarcraft::ProcessManager::GetClientRectangle();
    return AvaloniaImpl::Point{static_cast<double>(area.X + area.Width / 2),
                               static_cast<double>(area.Y + area.Height / 2)};
  } catch (const std::exception&) {
    return std::nullopt;  // the game went away meanwhile
  }
}

// Copies the remembered state into one value, lets MapperStep decide, stores the new memory and
// then carries out the actions. Runs on the mapper thread, so the remembered fields need no lock.
void InGameSteps(MapperState& s) {
  const auto& settings = AppSettings::Default();
  auto game = WorldOfWarcraft::ProcessManager::GameProcess();
  if (!game) return;
  InGameInputs in;
  in.now = Clock::now();
  // Looked up afresh when the game re-created its window, as the game-window input does.
  const Native::WindowHandle gameWindow = WoWInput::GameWindow(*game);
  in.inFront = gameWindow != 0 && InputMapper::GetForegroundWindow() == gameWindow;
  in.mouselook = IsYes(WoWReader::MouselookState());
  in.autoCancel = settings.MemoryAutoCancel();
  in.overlay = settings.EnableOverlay();
  in.crosshair = settings.EnableOverlayCrosshair();
  in.autoCenter = settings.MemoryAutoCenter();
  in.autoCenterDelayMs = settings.MemoryAutoCenterDelay();
  in.mouselookStart = s.mouselookStart;
  in.autoCancelSent = s.autoCancelSent;
  in.crosshairShown = s.crosshairShown;
  in.lastFreeCursorX = s.lastFreeCursorX;
  in.lastFreeCursorY = s.lastFreeCursorY;
  auto& overlay = Overlay::TallyrigOverlay::Instance();
  // When the step does not need the answer, crosshairVisible stays false and the overlay is not
  // asked.
  if (MapperStep::NeedsCrosshairVisible(in)) in.crosshairVisible = overlay.CrosshairVisible();

  const InGameActions out = MapperStep::InGame(in);
  s.mouselookStart = out.mouselookStart;
  s.autoCancelSent = out.autoCancelSent;
  s.crosshairShown = out.crosshairShown;
  if (out.cancelClick) WoWInput::SendMouseClick(MouseButton::Right, false);
  if (out.crosshair == InGameActions::Crosshair::Show) overlay.SetCrosshairState(true, in.lastFreeCursorX, in.lastFreeCursorY);
  if (out.crosshair == InGameActions::Crosshair::Hide) overlay.SetCrosshairState(false, 0, 0);
  // Storing comes before centring, so the remembered position is the one the cursor had before it
  // was moved. A failed read keeps the older position.
  if (out.storeCursor) {
    if (auto cursor = AvaloniaImpl::Cursor::TryPosition()) {
      s.lastFreeCursorX = static_cast<int>(cursor->X);
      s.lastFreeCursorY = static_cast<int>(cursor->Y);
    }
  }
  if (out.centreCursor) {
    if (auto centre = GameWindowCentre()) AvaloniaImpl::Cursor::SetPosition(*centre);
  }
}

void ApplyMovement(MapperState& s, const MapperActions& actions) {
  // Sent before the lock is taken; the tap touches neither table.
  if (actions.tapWalk) TapKey(Key::Divide);
  std::lock_guard guard(s.lock);
  s.walkResetSent = actions.walkResetSent;
  for (size_t d = 0; d < MapperStep::kDirections.size(); ++d) {
    const GamepadButton button = MapperStep::kDirections[d];
    const size_t i = Index(button);
    // Held is checked again because the decision was made on a copy taken under an earlier lock: a
    // button event or ReleaseAll may have changed the entry since.
    if (actions.directions[d] == MapperActions::Change::Press && !s.held[i]) {
      const Key key = Keybindings::BindManager::GetKey(button);
      if (key != Key::None) PressKey(s, button, key);
      // Set even for an unbound direction; otherwise each pass would decide on the same press
      // again.
      s.held[i] = true;
    } else if (actions.directions[d] == MapperActions::Change::Release && s.held[i]) {
      if (s.sentKeys[i].Sent()) ReleaseKey(s, button);
      s.held[i] = false;
    }
  }
}

void ApplyCursor(StickPoint move) {
  // A resting stick neither reads nor sets the cursor, leaving an ordinary mouse undisturbed.
  if (move.X == 0 && move.Y == 0) return;
  if (AppSettings::Default().InputHardwareMouse()) {
    Input::HardwareInput::MoveMouse(SaturatingInt(move.X), SaturatingInt(move.Y));
    return;
  }
  // A failed cursor read skips this pass' motion; the next pass tries again.
  auto position = AvaloniaImpl::Cursor::TryPosition();
  if (!position) return;
  AvaloniaImpl::Cursor::SetPosition({position->X + move.X, position->Y + move.Y});
}

PeriodicWorker::Next InputWatcherPass() {
  auto& watch = ControllerManager::Sticks();
  watch.Disarm();  // the passes read the sticks themselves
  MapperActions actions;
  // Preset so that a pass that throws is followed by another one a period later; the assignment
  // below is not reached then, and there would be no rest radii to sleep on.
  actions.nextPassDue = true;
  try {
    actions = InputMapper::MapperPass();
  } catch (const std::exception& e) {
    Log::WriteLine("Input mapper pass failed: {0}", Log::Args{e.what()});
  } catch (...) {
    Log::WriteLine("Input mapper pass failed.");
  }
  // A wake that comes while this pass decides is kept by the worker: the next pass runs.
  if (actions.nextPassDue) return PeriodicWorker::Next::Period();
  // Asleep until a stick leaves its rest radius (or another wake). Armed first and the sticks
  // read once more: a stick that moved since the pass read them found the watch disarmed.
  watch.Arm(actions.leftRest, actions.rightRest);
  const StickPoint left = ControllerManager::GetLeftAxis(), right = ControllerManager::GetRightAxis();
  if (StickWatch::Beyond(left.X, left.Y, actions.leftRest) || StickWatch::Beyond(right.X, right.Y, actions.rightRest)) {
    watch.Disarm();
    return PeriodicWorker::Next::Period();
  }
  return PeriodicWorker::Next::WhenWoken();
}

void WakeMapper() { State().worker.Wake(); }

}  // namespace

float Vector2::Magnitude() const { return static_cast<float>(std::sqrt(X * X + Y * Y)); }

Vector2 Vector2::Normalize(Vector2 v) {
  // The vector must not be (0, 0), whose inverse length is infinite. Cursor returns before calling
  // this for a centred stick when the dead zone is zero or more.
  const double inverse = 1.0 / std::sqrt(v.X * v.X + v.Y * v.Y);
  return {v.X * inverse, v.Y * inverse};
}

void InputMapper::Initialize() {
  std::call_once(State().initialized, [] {
    HapticFeedback::Start();
    ControllerManager::ControllerButtonStateChanged().Add(
        [](GamepadButton button, bool state) { ActiveController_ButtonStateChanged(button, state); });
    ControllerManager::ActiveControllerSwitched().Add([] {
      // A stopped controller raises no release events for buttons still held, so their keys have
      // to be let go here.
      ReleaseAll();
      WakeMapper();
    });
    // What else can give the loop something to do.
    ControllerManager::Sticks().SetWake([] { WakeMapper(); });
    WoWReader::AttachedChanged().Add([] { WakeMapper(); });
    AppSettings::Default().PropertyChanged.Add([](const AppSettings&, const std::string&) { WakeMapper(); });
  });
}

void InputMapper::Start() {
  // Has to come first: the stick watch needs its wake set before it is armed, and the worker's
  // passes arm it.
  Initialize();
  State().worker.Start();
}

void InputMapper::Stop() {
  // The worker ends before the release, since a later pass with a deflected stick would press its
  // direction keys again.
  State().worker.Stop();
  HapticFeedback::Stop();
  ReleaseAll();
}

void InputMapper::ReleaseAll() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  ReleaseAllLocked(s);
}

bool InputMapper::Held(GamepadButton button) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  return Index(button) < kButtons && s.held[Index(button)];
}

bool InputMapper::HasWork() {
  return MapperStep::HasWork(Gather(ControllerManager::GetLeftAxis(), ControllerManager::GetRightAxis()));
}

uint64_t InputMapper::Passes() { return State().passes.load(); }

Native::WindowHandle InputMapper::GetForegroundWindow() { return Native::GetForegroundWindow(); }

// Settings and reader state are read before the lock is taken, so the button handler waits only
// while the tables are copied.
MapperInputs InputMapper::Gather(StickPoint left, StickPoint right) {
  const auto& settings = AppSettings::Default();
  auto& s = State();
  MapperInputs in;
  in.left = left;
  in.right = right;
  // Without a controller there are no sticks to poll, and the switch to a new one wakes the
  // mapper, so this counts as watched.
  in.sticksWatched = !ControllerManager::ActiveController() || ControllerManager::ActiveWatchesSticks();
  in.swapSticks = settings.SwapSticks();
  in.movementThreshold = settings.MovementThreshold();
  in.walkThreshold = settings.WalkThreshold();
  in.autoWalk = settings.MemoryAutoWalk();
  in.cursorDeadzone = settings.CursorDeadzone();
  in.cursorSpeed = settings.CursorSpeed();
  in.cursorCurve = settings.CursorCurve();
  in.invertTurn = settings.MemoryInvertTurn();
  in.readerAttached = WoWReader::IsAttached();
  if (in.readerAttached) {
    in.inWorld = IsYes(WoWReader::GameState());
    // Read only when the walk toggle can use it. Otherwise it stays at -1, which Movement ignores.
    if (in.autoWalk && in.inWorld) in.movementState = WoWReader::MovementState();
    if (in.invertTurn) in.mouselook = IsYes(WoWReader::MouselookState());
  }
  std::lock_guard guard(s.lock);
  in.walkResetSent = s.walkResetSent;
  for (size_t d = 0; d < MapperStep::kDirections.size(); ++d) in.directionsHeld[d] = s.held[Index(MapperStep::kDirections[d])];
  // Covers the direction entries too, and counts a held button with no key sent. Either keeps the
  // passes running.
  for (size_t i = 0; i < kButtons; ++i)
    if (s.held[i] || s.sentKeys[i].Sent()) in.buttonsHeld = true;
  for (bool held : s.mouseHeld)
    if (held) in.buttonsHeld = true;
  return in;
}

MapperActions InputMapper::MapperPass() {
  auto& s = State();
  ++s.passes;
  if (CurrentScreen() == Screen::Login) {
    // Seen by the mapper pass too, so held keys go up as soon as the login screen shows,
    // not only at the next button event.
    std::lock_guard guard(s.lock);
    EnterScreenLocked(s, Screen::Login);
  }
  const MapperActions actions = MapperStep::Run(Gather(ControllerManager::GetLeftAxis(), ControllerManager::GetRightAxis()));
  ApplyMovement(s, actions);
  ApplyCursor(actions.cursorMove);
  if (InGame()) InGameSteps(s);
  return actions;
}

void InputMapper::ProcessMovement(StickPoint stick) {
  // The sticks are left at (0, 0) because Movement takes its stick as a separate argument.
  const MapperInputs in = Gather({}, {});
  MapperActions actions;
  MapperStep::Movement(in, stick, actions);
  ApplyMovement(State(), actions);
}

StickPoint InputMapper::CursorMove(StickPoint stick) {
  MapperInputs in = Gather({}, {});
  in.invertTurn = false;
  return MapperStep::Cursor(in, stick);
}

void InputMapper::ProcessCursor(StickPoint stick) { ApplyCursor(MapperStep::Cursor(Gather({}, {}), stick)); }

MapperActions MapperStep::Run(const MapperInputs& in) {
  MapperActions out;
  Movement(in, in.swapSticks ? in.right : in.left, out);
  out.cursorMove = Cursor(in, in.swapSticks ? in.left : in.right);
  // Judged on the held table as gathered, so the pass that releases the last direction still asks
  // for one more.
  out.nextPassDue = HasWork(in);
  // The radii follow the roles, not the sides: with thresholds of 40 and 20 and the sticks
  // swapped, the left one rests within 20 and the right one within 40.
  out.leftRest = in.swapSticks ? in.cursorDeadzone : in.movementThreshold;
  out.rightRest = in.swapSticks ? in.movementThreshold : in.cursorDeadzone;
  return out;
}

void MapperStep::Movement(const MapperInputs& in, StickPoint stick, MapperActions& out) {
  const double x = stick.X, y = stick.Y;
  const int threshold = in.movementThreshold;
  // Each axis is compared alone, in kDirections order, with positive y meaning down. At a
  // threshold of 40, (-60, 50) holds left and down; exactly 40 is still inactive.
  const std::array<bool, 4> active{-x > threshold, x > threshold, -y > threshold, y > threshold};
  const double magnitude = std::sqrt(x * x + y * y);

  out.walkResetSent = in.walkResetSent;
  const int mode = in.movementState;
  // The toggle only flips the game's mode, so each tap depends on the mode read. With thresholds
  // 40 and 70, a length of 50 while running taps to walk, and 78 while walking taps to run. Back
  // below 40 while walking, one tap restores running; walkResetSent then blocks further taps until
  // a walk tap clears it.
  if (in.autoWalk && in.readerAttached && in.inWorld && (mode == 0 || mode == 1)) {
    const int walk = in.walkThreshold;
    if (magnitude >= threshold && magnitude < walk && mode == 0) {
      out.tapWalk = true;
      out.walkResetSent = false;
    } else if (magnitude >= walk && mode == 1) {
      out.tapWalk = true;
    } else if (magnitude < threshold && !in.walkResetSent && mode == 1) {
      out.tapWalk = true;
      out.walkResetSent = true;
    }
  }
  for (size_t d = 0; d < kDirections.size(); ++d) {
    if (active[d] && !in.directionsHeld[d]) out.directions[d] = MapperActions::Change::Press;
    if (!active[d] && in.directionsHeld[d]) out.directions[d] = MapperActions::Change::Release;
  }
}

StickPoint MapperStep::Cursor(const MapperInputs& in, StickPoint stick) {
  const Vector2 v{stick.X, stick.Y};
  const float magnitude = v.Magnitude();
  const int deadzone = in.cursorDeadzone;
  if (magnitude <= static_cast<float>(deadzone)) return {};
  // Speed starts from zero at the edge of the dead zone instead of jumping. With a dead zone of
  // 20, a length of 73 gives 53 / 107, about 0.5, and 127 gives 1; a longer diagonal goes above 1.
  const float scale = (magnitude - static_cast<float>(deadzone)) / static_cast<float>(127 - deadzone);
  const Vector2 w = Vector2::Normalize(v) * static_cast<double>(scale);
  const double curve = in.cursorCurve * 0.05;
  auto move = [&](double component, double stickComponent) {
    const double u = in.cursorSpeed * std::fabs(component);
    // A linear part plus its square, so small deflections stay fine and large ones speed up. With
    // speed 16 and curve 4 the factor is 0.2: full deflection gives 3.2 + 10.24 = 13.44 per pass,
    // and about half gives 1.6 + 2.5 = 4.1. The sign is put back from the stick.
    const double amount = curve * u + (curve * u) * (curve * u);
    if (stickComponent < 0) return -amount;
    if (stickComponent > 0) return amount;
    return 0.0;
  };
  StickPoint out{move(w.X, stick.X), move(w.Y, stick.Y)};
  if (in.invertTurn && in.mouselook) out.X = -out.X;
  return out;
}

namespace {
// False while no start time is stored, so callers need no check of their own.
bool Lasted(const InGameInputs& in, int ms) {
  return in.mouselookStart && in.now - *in.mouselookStart >= std::chrono::milliseconds(ms);
}
}  // namespace

// Mirrors the conditions in InGame that read crosshairVisible and has to change together with
// them: a case missed here would make InGame decide on the default false.
bool MapperStep::NeedsCrosshairVisible(const InGameInputs& in) {
  if (!in.mouselook || !in.mouselookStart || !in.crosshair) return false;
  const bool showDue = in.overlay && Lasted(in, 200) && !in.crosshairShown;
  const bool hideDue = in.autoCenter && Lasted(in, in.autoCenterDelayMs) && in.crosshairShown;
  return showDue || hideDue;
}

InGameActions MapperStep::InGame(const InGameInputs& in) {
  InGameActions out;
  out.mouselookStart = in.mouselookStart;
  // Dropped first when the window is in front. Switching away during mouselook gives one click on
  // the first background pass and none after it, until the game has been in front again.
  out.autoCancelSent = in.autoCancelSent && !in.inFront;
  out.crosshairShown = in.crosshairShown;
  if (in.autoCancel && !out.autoCancelSent && in.mouselook && !in.inFront) {
    out.cancelClick = true;
    out.autoCancelSent = true;
  }
  if (in.overlay && in.crosshair) {
    // Mouselook shorter than 200 ms, such as a quick right click, shows no crosshair.
    if (in.mouselook && Lasted(in, 200) && !in.crosshairVisible && !out.crosshairShown) {
      out.crosshair = InGameActions::Crosshair::Show;
      out.crosshairShown = true;
    } else if (!in.mouselook && out.crosshairShown) {
      out.crosshair = InGameActions::Crosshair::Hide;
      out.crosshairShown = false;
    }
  }
  if (!in.mouselook) {
    out.storeCursor = true;
    // Uses the start time before it is reset just below, so centring happens once, on the first
    // pass after mouselook ends. With a delay of 1000 ms, 1.5 s of mouselook centres the cursor
    // and 0.4 s leaves it where it is.
    out.centreCursor = in.autoCenter && in.inFront && Lasted(in, in.autoCenterDelayMs);
    out.mouselookStart.reset();
  } else if (!in.mouselookStart) {
    out.mouselookStart = in.now;
  } else if (in.crosshair && in.autoCenter && Lasted(in, in.autoCenterDelayMs) && out.crosshairShown &&
             in.crosshairVisible) {
    // Shown for this mouselook and not shown again: the mark stays set.
    out.crosshair = InGameActions::Crosshair::Hide;
  }
  return out;
}

bool MapperStep::HasWork(const MapperInputs& in) {
  if (in.readerAttached || in.buttonsHeld || !in.sticksWatched) return true;
  for (bool held : in.directionsHeld)
    if (held) return true;
  const StickPoint movement = in.swapSticks ? in.right : in.left;
  const StickPoint cursor = in.swapSticks ? in.left : in.right;
  // Strictly beyond, matching Cursor, which gives no motion up to and including the dead zone: a
  // stick at (12, 16) with a dead zone of 20 neither moves the cursor nor keeps the loop awake.
  return StickWatch::Beyond(movement.X, movement.Y, in.movementThreshold) ||
         StickWatch::Beyond(cursor.X, cursor.Y, in.cursorDeadzone);
}

void InputMapper::ActiveController_ButtonStateChanged(GamepadButton button, bool state) {
  // Keeps values outside the enum's range from indexing the tables.
  if (Index(button) >= kButtons) return;
  Initialize();
  // The reader is asked before the lock is taken, so the mapper thread is not held up by it.
  const Screen screen = CurrentScreen();
  auto& s = State();
  std::lock_guard guard(s.lock);
  EnterScreenLocked(s, screen);
  switch (screen) {
    case Screen::Login: FixedScreen(s, button, state, true); break;
    case Screen::Menu: FixedScreen(s, button, state, false); break;
    case Screen::Aoe: PlayerAoeLocked(s, button, state); break;
    case Screen::Input: ProcessInputLocked(s, button, state); break;
  }
  // A sleeping mapper would not notice the change in the held table by itself, and a held button
  // counts as work.
  WakeMapper();
}

// Applies the login column whatever the reader reports. The remembered screen is not touched, so
// this entry does not trigger the takeover release.
void InputMapper::ProcessLoginScreen(GamepadButton button, bool state) {
  if (Index(button) >= kButtons) return;
  auto& s = State();
  std::lock_guard guard(s.lock);
  FixedScreen(s, button, state, true);
}

void InputMapper::ProcessCharacterMenu(GamepadButton button, bool state) {
  if (Index(button) >= kButtons) return;
  auto& s = State();
  std::lock_guard guard(s.lock);
  FixedScreen(s, button, state, false);
}

void InputMapper::ProcessPlayerAoe(GamepadButton button, bool state) {
  if (Index(button) >= kButtons) return;
  auto& s = State();
  std::lock_guard guard(s.lock);
  PlayerAoeLocked(s, button, state);
}

void InputMapper::ProcessInput(GamepadButton button, bool state) {
  if (Index(button) >= kButtons) return;
  auto& s = State();
  std::lock_guard guard(s.lock);
  ProcessInputLocked(s, button, state);
}

}  // namespace Korvalin::Controllers
