#include "native/Timer.h"

namespace Korvalin::Native {

// The simulated platform's sleeps already run at their periods.
TimerResolution::TimerResolution() {}
TimerResolution::~TimerResolution() { (void)raised_; }

}  // namespace Korvalin::Native
