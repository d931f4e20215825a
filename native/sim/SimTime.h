#pragma once
// Test controls of the simulated clock. By default the simulated platform runs on the real
// steady clock. A test that switches to fake time owns the clock: it stands still until the
// test moves it, and every timed wait ends when the clock has passed its deadline (or its
// event is set), so periods and time-outs take no real time at all.
#include <chrono>
#include <cstddef>

#include "native/Timer.h"

namespace Korvalin::Native::Sim {

// Switches to fake time, starting at the real clock's present reading (so deadlines taken
// before the switch stay meaningful), or back to real time.
void UseFakeTime();
void UseRealTime();
bool FakeTimeInUse();

// Moves the fake clock forward, wakes every wait whose deadline has come, and then waits (in
// real time, at most `settleTimeout`) until the woken loops have run their passes and gone
// back to sleep: as many threads wait as before, none of them due. False when they did not
// settle in time (a loop that ended, or one still busy) or fake time is not in use.
bool AdvanceTime(Duration by, std::chrono::milliseconds settleTimeout = std::chrono::milliseconds(2000));

// The number of threads now blocked in a timed or untimed wait of the timing layer.
size_t WaitingThreads();
// Waits (in real time, at most `timeout`) until at least `count` threads wait in the timing
// layer and none of those waits is due: a loop just started has run its first pass and gone
// to sleep.
bool WaitForWaitingThreads(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Fake time for the lifetime of the object (a test fixture member).
class FakeTimeScope {
 public:
  FakeTimeScope() { UseFakeTime(); }
  ~FakeTimeScope() { UseRealTime(); }
  FakeTimeScope(const FakeTimeScope&) = delete;
  FakeTimeScope& operator=(const FakeTimeScope&) = delete;
};

}  // namespace Korvalin::Native::Sim
