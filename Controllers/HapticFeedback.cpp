#include "Controllers/HapticFeedback.h"

namespace Korvalin::Controllers {

void HapticFeedback::Start() {}
void HapticFeedback::Stop() {}

}  // namespace Korvalin::Controllers
