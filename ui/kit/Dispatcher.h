#pragma once
// The UI thread's work queue and timers, over the platform's loop (Platform::RunLoop,
// RequestWake, RequestWakeAt). The mode that runs the UI creates one Dispatcher on the thread
// that will be the UI thread; it is the process-wide Dispatcher::Current() until destroyed.
//
// - Post: any thread; callbacks run on the UI thread in the order they were posted.
// - Invoke: any thread; runs the callback on the UI thread and waits for it. On the UI thread
//   it runs inline. When the loop has ended (or ends while waiting) it returns false without
//   running, so a thread that asks at shutdown never hangs.
// - StartTimer / Delay: UI thread; one-shot and periodic timers on Native::MonotonicClock (so
//   fake time moves them). The loop is woken only when a timer is due: an idle UI has no
//   wake-ups at all.
// A callback that throws is logged and the loop carries on.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "native/Timer.h"
#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

class Dispatcher;

// Owns a running timer: destroying it or calling Cancel stops the timer. Safe to cancel from
// inside the timer's own callback. UI thread.
class TimerHandle {
 public:
  TimerHandle() = default;
  ~TimerHandle() { Cancel(); }
  TimerHandle(TimerHandle&& other) noexcept = default;
  TimerHandle& operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
      Cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  TimerHandle(const TimerHandle&) = delete;
  TimerHandle& operator=(const TimerHandle&) = delete;

  void Cancel();
  // True while the timer will still fire (a fired one-shot timer is no longer active).
  bool IsActive() const;

  struct State;

 private:
  friend class Dispatcher;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Dispatcher {
 public:
  explicit Dispatcher(Platform& platform);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The dispatcher of the process, or null when no UI runs.
  static Dispatcher* Current();

  Platform& GetPlatform() const { return platform_; }

  void Post(std::function<void()> fn);
  bool Invoke(const std::function<void()>& fn);

  [[nodiscard]] TimerHandle StartTimer(Native::Duration interval, std::function<void()> fn,
                                       bool periodic);
  // One shot that cannot be cancelled (a continuation after a pause).
  void Delay(Native::Duration delay, std::function<void()> fn);

  Native::TimePoint Now() const { return Native::MonotonicClock::now(); }
  bool IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

  // Runs the platform's loop until Quit; returns Quit's code. UI thread.
  int Run();
  void Quit(int exitCode);

  // One pass of due work: the posted callbacks, then the due timers, then the next deadline
  // requested of the platform. The platform's loop calls it; so does the headless backend's
  // pump. UI thread.
  void RunDue();

 private:
  friend class TimerHandle;
  struct InvokeCall;
  void RunGuarded(const std::function<void()>& fn) noexcept;
  void RescheduleWake();
  void EndLoop();

  Platform& platform_;
  const std::thread::id uiThread_;

  std::mutex lock_;
  std::condition_variable invokeDone_;  // untimed: every waiter is released by a run or EndLoop
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;

  std::vector<std::shared_ptr<TimerHandle::State>> timers_;  // UI thread only
  std::vector<TimerHandle> delays_;                           // UI thread only
  Native::TimePoint requestedDeadline_ = Native::kNoDeadline;
  uint64_t nextTimerOrder_ = 0;
  size_t tracedTimers_ = 0;  // the live timers last reported to the UI observer
};

}  // namespace Korvalin::Ui
