#pragma once
// The controller manager: active pad, hot-plug, battery warnings, rumble. Placeholder.
namespace Korvalin::Controllers {

class ControllerManager {
 public:
  static void Start();
  static void Stop();
};

}  // namespace Korvalin::Controllers
