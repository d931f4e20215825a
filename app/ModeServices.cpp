/*
 * Binds each field of ModeServices to the real manager or writer that it loads, starts or stops.
 */
#include "app/ModeServices.h"

#include <utility>

#include "ConsolePort/BindWriter.h"
#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "bindings/BindManager.h"
#include "game/ProcessManager.h"

namespace Korvalin {

ModeServices ModeServices::Default() {
  using ConsolePort::BindWriter;
  using Controllers::ControllerManager;
  using Controllers::InputMapper;
  using WorldOfWarcraft::ProcessManager;
  // Filled by position, so the order must match the fields of ModeServices; all but StartWatcher
  // share one type, and a swapped pair would still compile.
  return {
      [] { Keybindings::BindManager::LoadBindings(); },
      [] { ControllerManager::Start(); },
      [] { InputMapper::Start(); },
      [](GameEndedAction onGameEnded) {
        // Set before Start, so the watcher has its action from the beginning.
        ProcessManager::SetGameEndedAction(std::move(onGameEnded));
        ProcessManager::Start();
      },
      [] { InputMapper::Stop(); },
      [] { ControllerManager::Stop(); },
      [] {
        ProcessManager::Stop();
        ProcessManager::SetGameEndedAction({});
      },
      [] { BindWriter::Start(); },
      [] { BindWriter::Stop(); },
  };
}

}  // namespace Korvalin
