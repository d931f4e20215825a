#include "native/Timer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "native/sim/SimTime.h"

namespace Korvalin::Native {

namespace {

using Steady = std::chrono::steady_clock;

TimePoint RealNow() {
  return TimePoint(std::chrono::duration_cast<Duration>(Steady::now().time_since_epoch()));
}

// The clock and the registry of waits. A wait registers itself before it takes its event's
// lock and leaves the registry after it let go of it; AdvanceTime takes the registry lock and
// then each event's lock in turn, so the two never nest the other way round.
struct Clock {
  std::atomic<bool> fake{false};
  std::atomic<int64_t> fakeNs{0};

  std::mutex registryLock;
  std::condition_variable waitersChanged;
  struct Waiter {
    WakeEvent::Impl* event;
    TimePoint deadline;
    // Set under the event's lock when the wait has consumed its signal and is about to
    // leave: it counts as due until it has left the registry.
    mutable std::atomic<bool> leaving{false};
    std::thread::id thread = std::this_thread::get_id();
  };
  std::vector<const Waiter*> waiting;
  // While AdvanceTime settles: the threads that left a wait since it moved the clock. Each
  // must be back in a wait before the clock counts as settled, whatever other threads do.
  bool settling = false;
  std::vector<std::thread::id> woken;
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

}  // namespace

struct WakeEvent::Impl {
  std::mutex lock;
  std::condition_variable cv;
  bool signalled = false;
};

namespace {

// Registers a waiting thread for the duration of one wait (event may be null: a sleep).
class WaitRegistration {
 public:
  WaitRegistration(WakeEvent::Impl* event, TimePoint deadline) : waiter_{event, deadline, {}, std::this_thread::get_id()} {
    auto& c = TheClock();
    std::lock_guard guard(c.registryLock);
    c.waiting.push_back(&waiter_);
    c.waitersChanged.notify_all();
  }
  ~WaitRegistration() {
    auto& c = TheClock();
    std::lock_guard guard(c.registryLock);
    std::erase(c.waiting, &waiter_);
    if (c.settling) c.woken.push_back(waiter_.thread);
    c.waitersChanged.notify_all();
  }
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;
  void Leaving() { waiter_.leaving.store(true); }

 private:
  const Clock::Waiter waiter_;
};

// Sleeps that have no event wait on this one, which is never set.
WakeEvent::Impl& SleepEvent() {
  static WakeEvent::Impl impl;
  return impl;
}

bool WaitImpl(WakeEvent::Impl& e, TimePoint deadline, bool consume) {
  auto& c = TheClock();
  WaitRegistration registration(&e, deadline);
  std::unique_lock guard(e.lock);
  for (;;) {
    if (e.signalled) {
      registration.Leaving();
      if (consume) e.signalled = false;
      return true;
    }
    if (MonotonicClock::now() >= deadline) return false;
    if (c.fake.load() || deadline == kNoDeadline) {
      // Woken by Set, by AdvanceTime or by the switch back to real time.
      e.cv.wait(guard);
    } else {
      e.cv.wait_for(guard, deadline - MonotonicClock::now());
    }
  }
}

}  // namespace

MonotonicClock::time_point MonotonicClock::now() noexcept {
  auto& c = TheClock();
  if (c.fake.load(std::memory_order_acquire)) return TimePoint(Duration(c.fakeNs.load(std::memory_order_acquire)));
  return RealNow();
}

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {}
WakeEvent::~WakeEvent() = default;

void WakeEvent::Set() noexcept {
  {
    std::lock_guard guard(impl_->lock);
    impl_->signalled = true;
  }
  impl_->cv.notify_all();
}

bool WakeEvent::WaitUntil(TimePoint deadline) noexcept { return WaitImpl(*impl_, deadline, true); }

void NameThisThread(const std::string& name) noexcept {
  // Linux keeps 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void SleepUntil(TimePoint deadline) noexcept {
  if (deadline == kNoDeadline) return;
  WaitImpl(SleepEvent(), deadline, false);
}

namespace Sim {

void UseFakeTime() {
  auto& c = TheClock();
  if (c.fake.load()) return;
  c.fakeNs.store(RealNow().time_since_epoch().count());
  c.fake.store(true, std::memory_order_release);
}

void UseRealTime() {
  auto& c = TheClock();
  c.fake.store(false, std::memory_order_release);
  std::lock_guard guard(c.registryLock);
  for (const auto* w : c.waiting) {
    { std::lock_guard eventGuard(w->event->lock); }
    w->event->cv.notify_all();
  }
}

bool FakeTimeInUse() { return TheClock().fake.load(); }

namespace {
// A registered wait that will end without a further move of the clock: its deadline has come
// or its event is set. The caller holds the registry lock.
bool AnyWaitDue(Clock& c) {
  const TimePoint now = MonotonicClock::now();
  for (const auto* w : c.waiting) {
    if (w->deadline <= now) return true;
    // Both under the event's lock: a wait takes its signal and marks itself leaving in one
    // step under that lock, so it is seen either set or leaving, never neither.
    std::lock_guard eventGuard(w->event->lock);
    if (w->leaving.load() || (w->event->signalled && w->event != &SleepEvent())) return true;
  }
  return false;
}
}  // namespace

// Every thread that left a wait since the clock moved is asleep again. The caller holds the
// registry lock.
bool WokenAreAsleep(Clock& c) {
  for (const auto& id : c.woken) {
    const bool asleep = std::any_of(c.waiting.begin(), c.waiting.end(), [&](const auto* w) { return w->thread == id; });
    if (!asleep) return false;
  }
  return true;
}

bool AdvanceTime(Duration by, std::chrono::milliseconds settleTimeout) {
  auto& c = TheClock();
  if (!c.fake.load()) return false;
  std::unique_lock guard(c.registryLock);
  const size_t before = c.waiting.size();
  c.settling = true;
  c.woken.clear();
  c.fakeNs.fetch_add(std::max<Duration>(by, Duration::zero()).count(), std::memory_order_acq_rel);
  for (const auto* w : c.waiting) {
    // Taking the event's lock once orders this wake-up after a waiter's look at the clock.
    { std::lock_guard eventGuard(w->event->lock); }
    w->event->cv.notify_all();
  }
  const bool settled = c.waitersChanged.wait_for(guard, settleTimeout, [&] {
    return c.waiting.size() >= before && !AnyWaitDue(c) && WokenAreAsleep(c);
  });
  c.settling = false;
  c.woken.clear();
  return settled;
}

size_t WaitingThreads() {
  auto& c = TheClock();
  std::lock_guard guard(c.registryLock);
  return c.waiting.size();
}

bool WaitForWaitingThreads(size_t count, std::chrono::milliseconds timeout) {
  auto& c = TheClock();
  std::unique_lock guard(c.registryLock);
  return c.waitersChanged.wait_for(guard, timeout, [&] { return c.waiting.size() >= count && !AnyWaitDue(c); });
}

}  // namespace Sim

}  // namespace Korvalin::Native
