#pragma once
// The services a mode starts and stops, as calls, so that tests can watch the order.
#include <functional>

namespace Korvalin {

struct ModeServices {
  std::function<void()> LoadBindings;
  std::function<void()> StartControllers;
  std::function<void()> StartMapper;
  std::function<void()> StartWatcher;
  std::function<void()> StopMapper;
  std::function<void()> StopControllers;
  std::function<void()> StopWatcher;

  // BindManager, ControllerManager, InputMapper and ProcessManager.
  static ModeServices Default();
};

}  // namespace Korvalin
