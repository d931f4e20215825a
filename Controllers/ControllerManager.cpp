#include "Controllers/ControllerManager.h"

namespace Korvalin::Controllers {

void ControllerManager::Start() {}
void ControllerManager::Stop() {}

}  // namespace Korvalin::Controllers
