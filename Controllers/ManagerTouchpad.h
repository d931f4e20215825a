#pragma once
// The active DualShock-family pad's touchpad as cursor motion and clicks.
#include "Controllers/IController.h"

namespace Korvalin::Controllers {

class ManagerTouchpad {
 public:
  // Subscribes the touchpad handlers to the controller's pad, when it has a touchpad.
  static void Attach(IController& controller);
  static void Detach(IController& controller);
};

}  // namespace Korvalin::Controllers
