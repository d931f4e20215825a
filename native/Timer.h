#pragma once
// Timing family: the monotonic clock every period, deadline and time-out of the program is
// measured on, a wake event a thread sleeps on until it is set or a deadline passes, and
// plain sleeps for the few places that only need to let time go by.
//
// Windows: the clock is QueryPerformanceCounter; a timed wait is a high-resolution waitable
// timer (one per waiting thread) waited on together with the event, so a 1 ms period lasts
// 1 ms and not until the next 10-16 ms system tick, as the C++ threads library's timed waits
// do under mingw-w64. Systems without high-resolution timers raise the timer resolution to
// 1 ms once and wait with the remaining time, read again from the clock after each wake.
// Nothing else in the program waits on time.
//
// Simulated platform: the clock is the real steady clock until a test switches to fake time
// (native/sim/SimTime.h); then waits end when the test moves the clock past their deadline.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Korvalin::Native {

struct MonotonicClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using TimePoint = MonotonicClock::time_point;
using Duration = MonotonicClock::duration;
inline constexpr TimePoint kNoDeadline = TimePoint::max();

// Deadline `d` from now; saturates instead of overflowing.
inline TimePoint DeadlineAfter(Duration d) noexcept {
  const TimePoint now = MonotonicClock::now();
  if (d <= Duration::zero()) return now;
  if (d >= kNoDeadline - now) return kNoDeadline;
  return now + d;
}

// An auto-reset event: Set wakes one waiting thread, or the next thread to wait when none is
// waiting; a wait that returns true has consumed the signal. Set is callable from any thread
// and never blocks; waits are meant for one thread at a time (the owner of a loop).
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Set() noexcept;
  // True when the event was set before `deadline`, false when the deadline came first.
  bool WaitUntil(TimePoint deadline) noexcept;
  bool WaitFor(Duration timeout) noexcept { return WaitUntil(DeadlineAfter(timeout)); }
  void Wait() noexcept { WaitUntil(kNoDeadline); }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Names the calling thread for debuggers and system tools (Windows 10 1607 and later; a
// no-op elsewhere). UTF-8.
void NameThisThread(const std::string& name) noexcept;

// Lets time pass on the calling thread; nothing can cut it short. For retry delays of a few
// milliseconds; loops sleep on a WakeEvent so that their stop wakes them.
void SleepUntil(TimePoint deadline) noexcept;
inline void SleepFor(Duration d) noexcept { SleepUntil(DeadlineAfter(d)); }

}  // namespace Korvalin::Native
