#include "devices/DriverParts.h"

#include <algorithm>

namespace Brackenfold::InputDevices {

void ThreadSet::Start(Slot& slot, std::string name, std::function<void()> body) {
  {
    std::lock_guard guard(namesLock_);
    names_.push_back(name);
  }
  slot.running_.store(true, std::memory_order_release);
  slot.thread_ = std::thread([this, &slot, name = std::move(name), body = std::move(body)] {
    slot.id_ = std::this_thread::get_id();
    body();
    {
      std::lock_guard guard(namesLock_);
      auto it = std::find(names_.begin(), names_.end(), name);
      if (it != names_.end()) names_.erase(it);
    }
    slot.running_.store(false, std::memory_order_release);
  });
}

void ThreadSet::Join(Slot& slot) {
  if (!slot.thread_.joinable() || slot.IsCurrentThread()) return;
  slot.thread_.join();
  slot.id_ = std::thread::id();
}

void ThreadSet::Detach(Slot& slot) {
  if (slot.thread_.joinable()) slot.thread_.detach();
}

bool ThreadSet::OnOwnThread(std::initializer_list<const Slot*> slots) const {
  return std::any_of(slots.begin(), slots.end(), [](const Slot* s) { return s->IsCurrentThread(); });
}

std::vector<std::string> ThreadSet::Names() const {
  std::lock_guard guard(namesLock_);
  return names_;
}

DS4State SnapshotPublisher::Current() const {
  std::lock_guard guard(lock_);
  return current_;
}

DS4State SnapshotPublisher::Previous() const {
  std::lock_guard guard(lock_);
  return previous_;
}

void SnapshotPublisher::Both(DS4State& current, DS4State& previous) const {
  std::lock_guard guard(lock_);
  current = current_;
  previous = previous_;
}

void SnapshotPublisher::PublishCurrent(const DS4State& current) {
  std::lock_guard guard(lock_);
  current_ = current;
}

void SnapshotPublisher::PublishPrevious(const DS4State& previous) {
  {
    std::lock_guard guard(lock_);
    previous_ = previous;
  }
  // Raised after the lock is released: the mutex is not recursive, so a handler calling Current()
  // would otherwise deadlock.
  published_.Raise();
}

void SnapshotPublisher::Publish(const DS4State& current, const DS4State& previous) {
  {
    std::lock_guard guard(lock_);
    current_ = current;
    previous_ = previous;
  }
  published_.Raise();
}

void OutputPump::Pulse() {
  {
    std::lock_guard guard(lock_);
    pulsed_ = true;
  }
  pulse_.notify_all();
}

void OutputPump::CopyLoop() {
  std::unique_lock lock(lock_);
  while (!Exiting()) {
    pulse_.wait(lock, [&] { return Exiting() || pulsed_; });
    // Several pulses before the thread wakes merge into one copy of the latest pending report.
    if (pulsed_ && !Exiting()) {
      pulsed_ = false;
      written = pending;
    }
  }
}

void OutputPump::Exit() {
  {
    std::lock_guard guard(lock_);
    exit_.store(true, std::memory_order_release);
  }
  pulse_.notify_all();
}

void ActionQueue::Push(std::function<void()> action) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(action));
  hasPending_ = true;
}

void ActionQueue::RunPending() {
  if (!hasPending_) return;
  std::lock_guard guard(lock_);
  // The count is taken up front: with two actions queued, a third pushed by the first stays for
  // the next call, and hasPending_ remains true. The recursive mutex is what lets an action push
  // while this lock is held.
  for (size_t count = queue_.size(); count > 0 && !queue_.empty(); --count) {
    auto action = std::move(queue_.front());
    queue_.pop_front();
    if (action) action();
  }
  hasPending_ = !queue_.empty();
}

}  // namespace Brackenfold::InputDevices
