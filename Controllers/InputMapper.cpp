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

PeriodicWorker::Next InputWatcherPass();

struct MapperState {
  // Guards the held table and what was sent for each button. Taken by the button handler
  // (monitor thread), the mapper thread and ReleaseAll; never held while waiting on anything.
  std::mutex lock;
  std::array<bool, kButtons> held{};
  std::array<SentKey, kButtons> sentKeys{};
  std::array<bool, 3> mouseHeld{};  // by MouseButton value: 1 left, 2 right
  Screen screen = Screen::Input;

  // Mapper thread only.
  std::optional<Clock::time_point> mouselookStart;
  bool autoCancelSent = false;
  int lastFreeCursorX = 0;
  int lastFreeCursorY = 0;
  bool crosshairShown = false;
  bool walkResetSent = false;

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
  if (button == GamepadButton::LeftStick || button == GamepadButton::RightStick) {
    const MouseButton mouse = button == GamepadButton::LeftStick ? MouseButton::Left : MouseButton::Right;
    if (state)
      MouseDown(s, mouse);
    else
      MouseUp(s, mouse);
  }
  const size_t i = Index(button);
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
  if (screen == Screen::Login && s.screen != Screen::Login) ReleaseAllLocked(s);
  s.screen = screen;
}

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

void InGameSteps(MapperState& s) {
  const auto& settings = AppSettings::Default();
  auto game = WorldOfWarcraft::ProcessManager::GameProcess();
  if (!game) return;
  // Looked up afresh when the game re-created its window, as the game-window input does.
  const Native::WindowHandle gameWindow = WoWInput::GameWindow(*game);
  const bool inFront = gameWindow != 0 && InputMapper::GetForegroundWindow() == gameWindow;
  if (inFront) s.autoCancelSent = false;

  if (settings.MemoryAutoCancel() && !s.autoCancelSent && IsYes(WoWReader::MouselookState()) && !inFront) {
    WoWInput::SendMouseClick(MouseButton::Right, false);
    s.autoCancelSent = true;
  }

  auto& overlay = Overlay::TallyrigOverlay::Instance();
  const auto now = Clock::now();
  auto since = [&](int ms) { return s.mouselookStart && now - *s.mouselookStart >= std::chrono::milliseconds(ms); };
  if (settings.EnableOverlay() && settings.EnableOverlayCrosshair()) {
    if (IsYes(WoWReader::MouselookState()) && since(200) && !overlay.CrosshairVisible() && !s.crosshairShown) {
      overlay.SetCrosshairState(true, s.lastFreeCursorX, s.lastFreeCursorY);
      s.crosshairShown = true;
    } else if (!IsYes(WoWReader::MouselookState()) && s.crosshairShown) {
      overlay.SetCrosshairState(false, 0, 0);
      s.crosshairShown = false;
    }
  }

  if (!IsYes(WoWReader::MouselookState())) {
    if (auto cursor = AvaloniaImpl::Cursor::TryPosition()) {
      s.lastFreeCursorX = static_cast<int>(cursor->X);
      s.lastFreeCursorY = static_cast<int>(cursor->Y);
    }
    if (settings.MemoryAutoCenter() && inFront && since(settings.MemoryAutoCenterDelay())) {
      if (auto centre = GameWindowCentre()) AvaloniaImpl::Cursor::SetPosition(*centre);
    }
    s.mouselookStart.reset();
  } else if (!s.mouselookStart) {
    s.mouselookStart = now;
  } else if (settings.EnableOverlayCrosshair() && settings.MemoryAutoCenter() &&
             since(settings.MemoryAutoCenterDelay()) && s.crosshairShown && overlay.CrosshairVisible()) {
    overlay.SetCrosshairState(false, 0, 0);
  }
}

// Whether the mapper keeps its 5 ms period. A controller is active: its sticks are only known
// by reading them. The reader is attached: the walk reset, the mouselook cancel, the
// crosshair and the auto-centre follow the game's own state, read on each pass (and the
// mouselook deadlines run only then). Something the mapper sent is still down: the login
// screen's release. Otherwise every pass would find nothing to do, and the loop sleeps until
// one of those changes wakes it.
bool MapperHasWork(MapperState& s) {
  if (ControllerManager::ActiveController() || WoWReader::IsAttached()) return true;
  std::lock_guard guard(s.lock);
  for (size_t i = 0; i < kButtons; ++i)
    if (s.held[i] || s.sentKeys[i].Sent()) return true;
  for (bool held : s.mouseHeld)
    if (held) return true;
  return false;
}

PeriodicWorker::Next InputWatcherPass() {
  try {
    InputMapper::MapperPass();
  } catch (const std::exception& e) {
    Log::WriteLine("Input mapper pass failed: {0}", Log::Args{e.what()});
  } catch (...) {
    Log::WriteLine("Input mapper pass failed.");
  }
  // A wake that comes while this pass decides is kept by the worker: the next pass runs.
  return MapperHasWork(State()) ? PeriodicWorker::Next::Period() : PeriodicWorker::Next::WhenWoken();
}

void WakeMapper() { State().worker.Wake(); }

}  // namespace

float Vector2::Magnitude() const { return static_cast<float>(std::sqrt(X * X + Y * Y)); }

Vector2 Vector2::Normalize(Vector2 v) {
  const double inverse = 1.0 / std::sqrt(v.X * v.X + v.Y * v.Y);
  return {v.X * inverse, v.Y * inverse};
}

void InputMapper::Initialize() {
  std::call_once(State().initialized, [] {
    HapticFeedback::Start();
    ControllerManager::ControllerButtonStateChanged().Add(
        [](GamepadButton button, bool state) { ActiveController_ButtonStateChanged(button, state); });
    ControllerManager::ActiveControllerSwitched().Add([] {
      ReleaseAll();
      WakeMapper();
    });
    // What else can give the loop something to do.
    WoWReader::AttachedChanged().Add([] { WakeMapper(); });
    AppSettings::Default().PropertyChanged.Add([](const AppSettings&, const std::string&) { WakeMapper(); });
  });
}

void InputMapper::Start() {
  Initialize();
  State().worker.Start();
}

void InputMapper::Stop() {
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

bool InputMapper::HasWork() { return MapperHasWork(State()); }

Native::WindowHandle InputMapper::GetForegroundWindow() { return Native::GetForegroundWindow(); }

void InputMapper::MapperPass() {
  const bool swap = AppSettings::Default().SwapSticks();
  const StickPoint left = ControllerManager::GetLeftAxis();
  const StickPoint right = ControllerManager::GetRightAxis();
  if (CurrentScreen() == Screen::Login) {
    // Seen by the mapper pass too, so held keys go up as soon as the login screen shows,
    // not only at the next button event.
    auto& s = State();
    std::lock_guard guard(s.lock);
    EnterScreenLocked(s, Screen::Login);
  }
  ProcessMovement(swap ? right : left);
  ProcessCursor(swap ? left : right);
  if (!InGame()) return;
  InGameSteps(State());
}

void InputMapper::ProcessMovement(StickPoint stick) {
  const auto& settings = AppSettings::Default();
  auto& s = State();
  const double x = stick.X, y = stick.Y;
  const int threshold = settings.MovementThreshold();
  const bool left = -x > threshold, right = x > threshold, up = -y > threshold, down = y > threshold;
  const double magnitude = std::sqrt(x * x + y * y);

  if (settings.MemoryAutoWalk() && WoWReader::IsAttached() && IsYes(WoWReader::GameState())) {
    const int mode = WoWReader::MovementState();
    const int walk = settings.WalkThreshold();
    if (mode == 0 || mode == 1) {
      if (magnitude >= threshold && magnitude < walk && mode == 0) {
        TapKey(Key::Divide);
        s.walkResetSent = false;
      } else if (magnitude >= walk && mode == 1) {
        TapKey(Key::Divide);
      } else if (magnitude < threshold && !s.walkResetSent && mode == 1) {
        TapKey(Key::Divide);
        s.walkResetSent = true;
      }
    }
  }

  struct Direction {
    bool active;
    GamepadButton button;
  };
  const std::array<Direction, 4> directions{{{left, GamepadButton::LeftStickLeft},
                                             {right, GamepadButton::LeftStickRight},
                                             {up, GamepadButton::LeftStickUp},
                                             {down, GamepadButton::LeftStickDown}}};
  std::lock_guard guard(s.lock);
  for (const auto& d : directions) {
    const size_t i = Index(d.button);
    if (d.active && !s.held[i]) {
      const Key key = Keybindings::BindManager::GetKey(d.button);
      if (key != Key::None) PressKey(s, d.button, key);
      s.held[i] = true;
    } else if (!d.active && s.held[i]) {
      if (s.sentKeys[i].Sent()) ReleaseKey(s, d.button);
      s.held[i] = false;
    }
  }
}

InputMapper::StickPoint InputMapper::CursorMove(StickPoint stick) {
  const auto& settings = AppSettings::Default();
  const Vector2 v{stick.X, stick.Y};
  const float magnitude = v.Magnitude();
  const int deadzone = settings.CursorDeadzone();
  if (magnitude <= static_cast<float>(deadzone)) return {};
  const float scale = (magnitude - static_cast<float>(deadzone)) / static_cast<float>(127 - deadzone);
  const Vector2 w = Vector2::Normalize(v) * static_cast<double>(scale);
  const double curve = settings.CursorCurve() * 0.05;
  auto move = [&](double component, double stickComponent) {
    const double u = settings.CursorSpeed() * std::fabs(component);
    const double amount = curve * u + (curve * u) * (curve * u);
    if (stickComponent < 0) return -amount;
    if (stickComponent > 0) return amount;
    return 0.0;
  };
  return {move(w.X, stick.X), move(w.Y, stick.Y)};
}

void InputMapper::ProcessCursor(StickPoint stick) {
  StickPoint move = CursorMove(stick);
  if (move.X == 0 && move.Y == 0) return;
  const auto& settings = AppSettings::Default();
  if (settings.MemoryInvertTurn() && IsYes(WoWReader::MouselookState())) move.X = -move.X;
  if (settings.InputHardwareMouse()) {
    Input::HardwareInput::MoveMouse(SaturatingInt(move.X), SaturatingInt(move.Y));
    return;
  }
  // A failed cursor read skips this pass' motion; the next pass tries again.
  auto position = AvaloniaImpl::Cursor::TryPosition();
  if (!position) return;
  AvaloniaImpl::Cursor::SetPosition({position->X + move.X, position->Y + move.Y});
}

void InputMapper::ActiveController_ButtonStateChanged(GamepadButton button, bool state) {
  if (Index(button) >= kButtons) return;
  Initialize();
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
  WakeMapper();
}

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
