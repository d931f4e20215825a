#include "ui/kit/Dispatcher.h"

#include <algorithm>
#include <exception>
#include <string>

#include "settings/Log.h"
#include "ui/kit/UiObserver.h"

namespace Korvalin::Ui {

using Native::Duration;
using Native::TimePoint;

namespace {
std::atomic<Dispatcher*> g_current{nullptr};
}

struct TimerHandle::State {
  Dispatcher* Owner = nullptr;  // null once cancelled or the dispatcher is gone
  std::function<void()> Fn;
  Duration Interval{};
  bool Periodic = false;
  TimePoint Due{};
  uint64_t Order = 0;  // ties of equal deadlines fire in start order
};

void TimerHandle::Cancel() {
  if (!state_) return;
  Dispatcher* owner = state_->Owner;
  state_->Owner = nullptr;
  state_.reset();
  // The dispatcher drops cancelled timers lazily; the wake it asked for may be one too many,
  // so ask again for the earliest live deadline.
  if (owner) owner->RescheduleWake();
}

bool TimerHandle::IsActive() const { return state_ && state_->Owner; }

struct Dispatcher::InvokeCall {
  bool Done = false;
};

Dispatcher::Dispatcher(Platform& platform)
    : platform_(platform), uiThread_(std::this_thread::get_id()) {
  g_current.store(this);
}

Dispatcher::~Dispatcher() {
  EndLoop();
  for (auto& timer : timers_) timer->Owner = nullptr;
  Dispatcher* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

Dispatcher* Dispatcher::Current() { return g_current.load(); }

void Dispatcher::Post(std::function<void()> fn) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    queue_.push_back(std::move(fn));
  }
  platform_.RequestWake();
}

bool Dispatcher::Invoke(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<InvokeCall>();
  std::unique_lock guard(lock_);
  if (ended_) return false;
  queue_.push_back([this, call, &fn] {
    RunGuarded(fn);
    std::lock_guard done(lock_);
    call->Done = true;
    invokeDone_.notify_all();
  });
  guard.unlock();
  platform_.RequestWake();
  guard.lock();
  invokeDone_.wait(guard, [&] { return call->Done || ended_; });
  return call->Done;
}

TimerHandle Dispatcher::StartTimer(Duration interval, std::function<void()> fn, bool periodic) {
  auto state = std::make_shared<TimerHandle::State>();
  state->Owner = this;
  state->Fn = std::move(fn);
  state->Interval = std::max(interval, Duration::zero());
  state->Periodic = periodic && interval > Duration::zero();
  state->Due = Native::DeadlineAfter(state->Interval);
  state->Order = nextTimerOrder_++;
  timers_.push_back(state);
  RescheduleWake();
  return TimerHandle(std::move(state));
}

void Dispatcher::Delay(Duration delay, std::function<void()> fn) {
  delays_.push_back(StartTimer(delay, std::move(fn), false));
}

int Dispatcher::Run() {
  const int code = platform_.RunLoop([this] { RunDue(); });
  EndLoop();
  return code;
}

void Dispatcher::Quit(int exitCode) { platform_.QuitLoop(exitCode); }

void Dispatcher::EndLoop() {
  std::lock_guard guard(lock_);
  ended_ = true;
  queue_.clear();  // releases the waits of Invoke calls that will now never run
  invokeDone_.notify_all();
}

void Dispatcher::RunGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    Log::WriteLine("UI callback failed: {0}", {std::string(e.what())});
  } catch (...) {
    Log::WriteLine("UI callback failed with an unknown error");
  }
}

void Dispatcher::RunDue() {
  // Posted work first, as it stood when the pass began: callbacks posted meanwhile wake the
  // loop again, so a callback that posts itself cannot starve the timers.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(lock_);
    batch.swap(queue_);
  }
  for (auto& fn : batch) RunGuarded(fn);

  const TimePoint now = Now();
  std::vector<std::shared_ptr<TimerHandle::State>> due;
  for (const auto& timer : timers_)
    if (timer->Owner && timer->Due <= now) due.push_back(timer);
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->Due != b->Due ? a->Due < b->Due : a->Order < b->Order;
  });
  for (const auto& timer : due) {
    if (!timer->Owner) continue;  // cancelled by an earlier callback of this pass
    if (timer->Periodic) {
      timer->Due += timer->Interval;
      if (timer->Due <= now) timer->Due = now + timer->Interval;  // fell behind: no burst
    } else {
      timer->Owner = nullptr;
    }
    auto fn = timer->Fn;  // the callback may cancel and so release its own state
    RunGuarded(fn);
  }
  std::erase_if(timers_, [](const auto& t) { return !t->Owner; });
  std::erase_if(delays_, [](const TimerHandle& h) { return !h.IsActive(); });
  requestedDeadline_ = Native::kNoDeadline - Duration(1);  // force a fresh request
  RescheduleWake();
}

void Dispatcher::RescheduleWake() {
  TimePoint next = Native::kNoDeadline;
  size_t live = 0;
  for (const auto& timer : timers_)
    if (timer->Owner) {
      next = std::min(next, timer->Due);
      ++live;
    }
  if (UiObserver* observer = InstalledUiObserver(); observer && live != tracedTimers_) {
    tracedTimers_ = live;
    observer->TimersChanged(live);
  }
  if (next == requestedDeadline_) return;
  requestedDeadline_ = next;
  platform_.RequestWakeAt(next);
}

}  // namespace Korvalin::Ui
