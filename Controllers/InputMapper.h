#pragma once
// The input mapper: a 5 ms loop turns the sticks of the active controller into held movement
// keys, a walk/run toggle and cursor motion; the button handler turns its button events into
// the bound keys, or into fixed keys and clicks on the login and character screens and while
// an area spell is being placed.
//
// Every key and mouse button sent down is remembered per button, and its release always
// lets go of exactly what was sent. Everything held is released when the active controller
// changes or goes away, when the mapper stops, and when the login screen takes over.
#include <optional>

#include "Controllers/ControllerManager.h"
#include "settings/Gamepad.h"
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

class InputMapper {
 public:
  using StickPoint = ControllerManager::AxisPoint;

  static void Start();
  // Ends the mapper thread (waiting for its pass), stops the rumble feedback and releases
  // every key and mouse button the mapper holds.
  static void Stop();

  // One pass of the mapper thread.
  static void MapperPass();
  // Whether the mapper thread keeps its 5 ms period after a pass: a controller is active, the
  // memory reader is attached, or a key or mouse button the mapper sent is down. Otherwise
  // it sleeps until the active controller changes, a button event comes, the reader attaches
  // or detaches, or a setting changes.
  static bool HasWork();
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
