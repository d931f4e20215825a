#pragma once
// Foreground threads: the console mode keeps the process alive while any foreground thread
// runs (the controller watcher, the input mapper, the controller monitors, the XInput poller),
// the way a managed runtime would. A loop registers itself for its lifetime with a
// ForegroundThreads::Guard; the entry point waits until none is left.
#include <condition_variable>
#include <mutex>

namespace Korvalin {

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
