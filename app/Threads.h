#pragma once
// Thread helpers shared by every background loop.
//
// Foreground threads: the console mode keeps the process alive while any foreground thread
// runs (the controller watcher, the input mapper, the controller monitors, the XInput poller),
// the way a managed runtime would. A loop registers itself for its lifetime with a
// ForegroundThreads::Guard; the entry point waits until none is left.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace Korvalin {

// Sleeps for `duration` unless stop is requested first; returns false when stopped.
template <typename Rep, typename Period>
bool SleepFor(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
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
