#pragma once
// The active DualShock-family pad's touchpad as cursor motion and clicks. The handlers run
// on the pad's input thread; they never wait and never let an error out.
#include "Controllers/IController.h"

namespace Brackenfold {
struct TouchpadEventArgs;
}

namespace Korvalin::Controllers {

class ManagerTouchpad {
 public:
  // Subscribes the touchpad handlers to the controller's pad, when it has a touchpad.
  static void Attach(IController& controller);
  // Unsubscribes them and lets go of a click the touchpad still holds down.
  static void Detach(IController& controller);

  static void DS4TouchpadMoved(const void* sender, const Brackenfold::TouchpadEventArgs& args);
  static void DS4TouchpadButtonDown(const void* sender, const Brackenfold::TouchpadEventArgs& args);
  static void DS4TouchpadButtonUp(const void* sender, const Brackenfold::TouchpadEventArgs& args);
};

}  // namespace Korvalin::Controllers
