#include "native/Timer.h"

#include <windows.h>
#include <mmsystem.h>

namespace Korvalin::Native {

// timeBeginPeriod requests are counted by the system, so every holder asks and gives back on
// its own; the finest request in force wins.
TimerResolution::TimerResolution() : raised_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

TimerResolution::~TimerResolution() {
  if (raised_) timeEndPeriod(1);
}

}  // namespace Korvalin::Native
