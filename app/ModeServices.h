#pragma once
// The services a mode starts and stops, as calls, so that tests can watch the order.
#include <functional>

#include "game/ProcessManager.h"

namespace Korvalin {

struct ModeServices {
  using GameEndedAction = WorldOfWarcraft::ProcessManager::GameEndedAction;

  std::function<void()> LoadBindings;
  std::function<void()> StartControllers;
  std::function<void()> StartMapper;
  // Starts the game process watcher with the mode's own game-ended action.
  std::function<void(GameEndedAction)> StartWatcher;
  std::function<void()> StopMapper;
  std::function<void()> StopControllers;
  std::function<void()> StopWatcher;
  // The add-on writer follows the events of the services above: it starts before them and
  // stops after them.
  std::function<void()> StartAddonWriter;
  std::function<void()> StopAddonWriter;

  // BindManager, ControllerManager, InputMapper, ProcessManager and BindWriter.
  static ModeServices Default();
};

}  // namespace Korvalin
