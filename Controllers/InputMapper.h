#pragma once
// The input mapper: a 5 ms loop turns the sticks of the active controller into held movement
// keys, a walk/run toggle and cursor motion; the button handler turns its button events into
// the bound keys, or into fixed keys and clicks on the login and character screens and while
// an area spell is being placed. The loop runs while it has work (MapperStep::HasWork) and
// otherwise sleeps until something gives it some: a pad at rest costs no passes.
//
// A pass gathers what it reads into one value (MapperInputs, InGameInputs), the pure step
// decides (MapperStep), and the pass sends what was decided; only the sending and the
// sleeping are the thread's.
//
// Every key and mouse button sent down is remembered per button, and its release always
// lets go of exactly what was sent. Everything held is released when the active controller
// changes or goes away, when the mapper stops, and when the login screen takes over.
#include <array>
#include <cstdint>
#include <optional>

#include "Controllers/ControllerManager.h"
#include "settings/Gamepad.h"
#include "native/Timer.h"
#include "native/Window.h"

namespace Korvalin::Controllers {

struct Vector2 {
  double X = 0;
  double Y = 0;
  // sqrt(X² + Y²) in single precision.
  float Magnitude() const;
  // Multiplied by 1 / its length.
  static Vector2 Normalize(Vector2 v);
  Vector2 operator*(double factor) const { return {X * factor, Y * factor}; }
};

using StickPoint = ControllerManager::AxisPoint;

// Everything one stick pass decides on, gathered before it decides: the active controller's
// sticks, the settings, the memory reader's state and what the mapper holds.
struct MapperInputs {
  StickPoint left, right;               // (0, 0) without an active controller
  bool sticksWatched = true;            // the active controller tells of stick motion
  // Settings.
  bool swapSticks = false;
  int movementThreshold = 40;
  int walkThreshold = 70;
  bool autoWalk = false;
  int cursorDeadzone = 20;
  int cursorSpeed = 16;
  int cursorCurve = 4;
  bool invertTurn = false;
  // The memory reader.
  bool readerAttached = false;
  bool inWorld = false;                 // the game reports its world
  int movementState = -1;               // 0 running, 1 walking, else unknown
  bool mouselook = false;
  // What the mapper holds.
  std::array<bool, 4> directionsHeld{}; // by MapperStep::kDirections
  bool walkResetSent = false;
  bool buttonsHeld = false;             // a key or mouse button sent for a button event
};

// What one stick pass does, and whether the next one is due a period later.
struct MapperActions {
  enum class Change : int8_t { None, Press, Release };
  bool tapWalk = false;                 // a tap of the run/walk toggle
  bool walkResetSent = false;           // the mapper's new memory of it
  std::array<Change, 4> directions{};   // by MapperStep::kDirections
  StickPoint cursorMove;                // after the turn inversion; (0, 0) for none
  // Another pass a period later; otherwise the mapper sleeps until something wakes it, the
  // active controller's sticks leaving their rest radii (the movement threshold for the
  // movement stick, the dead zone for the cursor stick) among those things.
  bool nextPassDue = false;
  int leftRest = 0, rightRest = 0;      // the rest radii of the left and the right stick
};

// What the in-game part of a pass decides on (only while the game is followed, the reader is
// attached and the game shows its world).
struct InGameInputs {
  Native::TimePoint now{};
  bool inFront = false;                   // the game's window is in front
  bool mouselook = false;
  bool crosshairVisible = false;          // asked of the overlay only when the step needs it
  // Settings.
  bool autoCancel = false;
  bool overlay = false;
  bool crosshair = false;
  bool autoCenter = false;
  int autoCenterDelayMs = 1000;
  // What the mapper remembers between passes.
  std::optional<Native::TimePoint> mouselookStart;
  bool autoCancelSent = false;
  bool crosshairShown = false;
  int lastFreeCursorX = 0, lastFreeCursorY = 0;
};

struct InGameActions {
  enum class Crosshair { None, Show, Hide };
  bool cancelClick = false;               // a right click that ends mouselook
  Crosshair crosshair = Crosshair::None;  // shown at the last free cursor position
  bool storeCursor = false;               // remember where the cursor is now
  bool centreCursor = false;              // put it at the centre of the game's client area
  // The memory for the next pass.
  std::optional<Native::TimePoint> mouselookStart;
  bool autoCancelSent = false;
  bool crosshairShown = false;
};

// The mapper's decisions as pure functions of its inputs.
class MapperStep {
 public:
  // The direction keys in the order they are sent: left, right, up, down.
  static constexpr std::array<GamepadButton, 4> kDirections{GamepadButton::LeftStickLeft, GamepadButton::LeftStickRight,
                                                            GamepadButton::LeftStickUp, GamepadButton::LeftStickDown};
  static MapperActions Run(const MapperInputs& in);
  // The movement stick's part (walk toggle and direction keys) and the cursor stick's.
  static void Movement(const MapperInputs& in, StickPoint stick, MapperActions& out);
  static StickPoint Cursor(const MapperInputs& in, StickPoint stick);
  // Whether the mapper has work for another pass: the reader is attached (the game's own
  // state is read on each pass), something is held, a stick is beyond its rest radius (the
  // movement threshold, the cursor dead zone) or the active controller's sticks can only be
  // polled.
  static bool HasWork(const MapperInputs& in);

  // The in-game part: the mouselook cancel, the crosshair and the auto-centre.
  static InGameActions InGame(const InGameInputs& in);
  // Whether InGame reads crosshairVisible with these inputs (the overlay answers on the UI
  // thread, so it is asked only then).
  static bool NeedsCrosshairVisible(const InGameInputs& in);
};

class InputMapper {
 public:

  static void Start();
  // Ends the mapper thread (waiting for its pass), stops the rumble feedback and releases
  // every key and mouse button the mapper holds.
  static void Stop();

  // One pass of the mapper thread; what its stick step decided.
  static MapperActions MapperPass();
  // Whether the mapper thread keeps its 5 ms period after a pass (MapperStep::HasWork over
  // what it reads now). Otherwise it sleeps until a stick of the active controller leaves its
  // rest radius, the active controller changes, a button event comes, the reader attaches or
  // detaches, or a setting changes.
  static bool HasWork();
  // The values a pass would decide on now, with the given sticks.
  static MapperInputs Gather(StickPoint left, StickPoint right);
  // Passes the mapper thread has run (for tests of its sleep).
  static uint64_t Passes();
  static void ProcessMovement(StickPoint stick);
  static void ProcessCursor(StickPoint stick);
  // The cursor motion of one pass for a cursor stick position, before the turn inversion.
  static StickPoint CursorMove(StickPoint stick);

  static void ActiveController_ButtonStateChanged(GamepadButton button, bool state);
  static void ProcessLoginScreen(GamepadButton button, bool state);
  static void ProcessCharacterMenu(GamepadButton button, bool state);
  static void ProcessPlayerAoe(GamepadButton button, bool state);
  static void ProcessInput(GamepadButton button, bool state);

  // Lets go of every key and mouse button held, and clears the held table.
  static void ReleaseAll();
  static bool Held(GamepadButton button);

  static Native::WindowHandle GetForegroundWindow();

  // Subscribes the button handler and starts the rumble feedback; done once, by Start or by
  // the first handled event.
  static void Initialize();
};

}  // namespace Korvalin::Controllers
