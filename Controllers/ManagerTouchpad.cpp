#include "Controllers/ManagerTouchpad.h"

namespace Korvalin::Controllers {

void ManagerTouchpad::Attach(IController&) {}
void ManagerTouchpad::Detach(IController&) {}

}  // namespace Korvalin::Controllers
