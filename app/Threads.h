#pragma once
// Thread helpers shared by every background loop.
//
// Foreground threads: the console mode keeps the process alive while any foreground thread
// runs (the controller watcher, the input mapper, the controller monitors, the XInput poller),
// the way a managed runtime would. A loop registers itself for its lifetime with a
// ForegroundThreads::Guard; the entry point waits until none is left.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Korvalin {

// How often a sleeping loop looks at its stop request.
inline constexpr std::chrono::milliseconds kStopPollInterval{10};

// Sleeps for `duration` unless stop is requested first; returns false when stopped. A stop
// is seen within kStopPollInterval.
//
// The sleep polls instead of waking through a stop callback: when the sleeper wakes while the
// stopping thread is still running its callback, the callback's destructor waits on a
// semaphore, and the mingw-w64 C++ runtime (no futex) can lose that semaphore's wake-up. The
// sleeper then never returns and the stopping thread's join hangs for ever.
template <typename Rep, typename Period>
bool SleepFor(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(duration);
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, kStopPollInterval));
  }
  return false;
}

class ForegroundThreads {
 public:
  class Guard {
   public:
    Guard() { ForegroundThreads::Enter(); }
    ~Guard() { ForegroundThreads::Leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };

  static void Enter() {
    std::lock_guard lock(State().mutex);
    ++State().count;
  }
  static void Leave() {
    std::lock_guard lock(State().mutex);
    if (--State().count == 0) State().cv.notify_all();
  }
  static int Count() {
    std::lock_guard lock(State().mutex);
    return State().count;
  }
  // Blocks until no foreground thread is running.
  static void WaitUntilNone() {
    std::unique_lock lock(State().mutex);
    State().cv.wait(lock, [] { return State().count == 0; });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
  };
  static Shared& State() {
    static Shared shared;
    return shared;
  }
};

}  // namespace Korvalin
