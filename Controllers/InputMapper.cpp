#include "Controllers/InputMapper.h"

namespace Korvalin::Controllers {

void InputMapper::Start() {}
void InputMapper::Stop() {}

}  // namespace Korvalin::Controllers
