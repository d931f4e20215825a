#include "app/ModeServices.h"

#include "Controllers/ControllerManager.h"
#include "Controllers/InputMapper.h"
#include "bindings/BindManager.h"
#include "game/ProcessManager.h"

namespace Korvalin {

ModeServices ModeServices::Default() {
  using Controllers::ControllerManager;
  using Controllers::InputMapper;
  using WorldOfWarcraft::ProcessManager;
  return {
      [] { Keybindings::BindManager::LoadBindings(); },
      [] { ControllerManager::Start(); },
      [] { InputMapper::Start(); },
      [] { ProcessManager::Start(); },
      [] { InputMapper::Stop(); },
      [] { ControllerManager::Stop(); },
      [] { ProcessManager::Stop(); },
  };
}

}  // namespace Korvalin
