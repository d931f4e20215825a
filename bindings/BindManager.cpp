#include "bindings/BindManager.h"

namespace Korvalin::Keybindings {

void BindManager::LoadBindings() {}

}  // namespace Korvalin::Keybindings
