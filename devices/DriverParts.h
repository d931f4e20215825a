#pragma once
// The parts every HID pad driver is built from, each owning its own locks:
//   ThreadSet          the pad's named threads: start, list, "on one of them?", stop and join
//   SnapshotPublisher  tear-free current and previous snapshot copies for other threads, and
//                      a notification for each completed cycle
//   OutputPump         the output report buffers, their lock, and the copy thread's pulse
//   ActionQueue        actions queued by other threads and run on the input thread
//   SilenceRule        whether a wireless pad has gone quiet, once per silence
//   ResendClock        when an unchanged output report is sent again (devices/ResendClock.h)
// Drivers own one of each; none of them knows a report format.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "devices/DS4State.h"
#include "devices/ResendClock.h"
#include "native/Timer.h"

namespace Brackenfold::InputDevices {

class ThreadSet {
 public:
  // One thread of the set. Its id is stored by the thread itself as it starts, and forgotten
  // when it is joined (a joined thread's id may be handed to a new thread).
  class Slot {
   public:
    bool Joinable() const { return thread_.joinable(); }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    bool IsCurrentThread() const { return id_.load() == std::this_thread::get_id(); }

   private:
    friend class ThreadSet;
    std::thread thread_;
    std::atomic<std::thread::id> id_{};
    std::atomic<bool> running_{false};
  };

  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Starts `body` on a new thread listed under `name` until the body returns.
  void Start(Slot& slot, std::string name, std::function<void()> body);
  // Joins the slot's thread; a no-op for a slot without one, or when called on that thread.
  void Join(Slot& slot);
  // Leaves the slot's thread to end by itself (only when the owner goes away on one of its
  // own threads).
  static void Detach(Slot& slot);

  bool OnOwnThread(std::initializer_list<const Slot*> slots) const;
  std::vector<std::string> Names() const;

 private:
  mutable std::mutex namesLock_;
  std::vector<std::string> names_;
};

class SnapshotPublisher {
 public:
  using Published = Korvalin::Event<>;

  DS4State Current() const;
  DS4State Previous() const;
  // Both, from one moment.
  void Both(DS4State& current, DS4State& previous) const;

  // The decoded snapshot, mid-cycle (the previous copy still holds the last report).
  void PublishCurrent(const DS4State& current);
  // The end of a cycle: the previous copy takes the cycle's snapshot; then subscribers hear
  // of it (on the publishing thread; handlers must not block).
  void PublishPrevious(const DS4State& previous);
  // Both copies at once, then the notification (drivers and pads that publish whole states).
  void Publish(const DS4State& current, const DS4State& previous);

  Published::Token Subscribe(std::function<void()> handler) { return published_.Add(std::move(handler)); }
  void Unsubscribe(Published::Token token) { published_.Remove(token); }

 private:
  mutable std::mutex lock_;  // held for one copy at a time
  DS4State current_;
  DS4State previous_;
  Published published_;
};

// The output report buffers of a pad. `Lock()` is held while a report is built and written
// (by the input thread, the time-out thread or set-up) and by the copy thread while it copies.
class OutputPump {
 public:
  std::mutex& Lock() { return lock_; }
  // Guarded by Lock(): the report being built, and the copy last written (the change baseline).
  std::vector<uint8_t> pending;
  std::vector<uint8_t> written;

  // Asks the copy thread to copy `pending` into `written`.
  void Pulse();
  // The copy thread's body: waits for pulses (no deadline) until Exit.
  void CopyLoop();
  // Ends CopyLoop; later pulses are ignored.
  void Exit();
  bool Exiting() const { return exit_.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  std::condition_variable pulse_;
  bool pulsed_ = false;  // guarded by lock_
  std::atomic<bool> exit_{false};
};

// Actions other threads hand to the input thread; run at the end of a cycle, in order. An
// action may queue more (run in a later cycle).
// Whether a wireless pad has gone quiet. The input thread marks every completed read; the
// watch thread asks at the end of each period. A period without a read makes the pad silent
// and answers true once; the next read ends the silence, and the next whole period without
// one makes it silent (and answers true) again, however often that happens in a pad's life.
class SilenceRule {
 public:
  void Heard() noexcept {
    heard_.store(true, std::memory_order_release);
    silent_.store(false, std::memory_order_release);
  }
  // The end of a period: true when no read came during it and the pad was not silent yet.
  bool PeriodEnded() noexcept {
    if (heard_.exchange(false, std::memory_order_acq_rel)) return false;
    return !silent_.exchange(true, std::memory_order_acq_rel);
  }
  bool Silent() const noexcept { return silent_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> heard_{false};
  std::atomic<bool> silent_{false};
};

class ActionQueue {
 public:
  void Push(std::function<void()> action);
  void RunPending();

 private:
  std::recursive_mutex lock_;
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> hasPending_{false};
};

}  // namespace Brackenfold::InputDevices
