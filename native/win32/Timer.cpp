#include "native/Timer.h"
#include "native/win32/TimerFallback.h"
#include "native/win32/DllEntries.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace Korvalin::Native {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);  // never fails on Windows XP and later
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}

// Systems without high-resolution waitable timers (before Windows 10 1803): the timer
// resolution is raised to 1 ms for the rest of the program, the first time it is needed.
void RaiseResolutionOnce() {
  static std::once_flag raised;
  std::call_once(raised, [] { timeBeginPeriod(1); });
}

// One waitable timer per waiting thread, made at its first timed wait and closed when the
// thread ends. A null handle means the system has no high-resolution timers.
class ThreadTimer {
 public:
  ThreadTimer()
      : handle_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
    if (!handle_) RaiseResolutionOnce();
  }
  ~ThreadTimer() {
    if (handle_) CloseHandle(handle_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

std::atomic<bool> fallbackForced{false};

// How early a fired timer may find the counter short of the deadline and still count as due:
// the two clocks tick apart by a fraction of this.
constexpr Duration kTimerSlack = std::chrono::microseconds(50);

ThreadTimer& TimerOfThisThread() {
  thread_local ThreadTimer timer;
  return timer;
}

// Waits for `object` (may be null: time only) until `deadline`. True when the object was
// signalled first.
bool WaitObjectUntil(HANDLE object, TimePoint deadline) {
  if (deadline == kNoDeadline) {
    if (!object) return false;
    return WaitForSingleObject(object, INFINITE) == WAIT_OBJECT_0;
  }
  HANDLE timer = fallbackForced.load(std::memory_order_relaxed) ? nullptr : TimerOfThisThread().Handle();
  for (;;) {
    const TimePoint now = MonotonicClock::now();
    if (now >= deadline) {
      // Already due: a signal that is waiting is still taken.
      return object && WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
    }
    const auto remaining = deadline - now;
    if (timer) {
      // Relative due time in 100 ns units; the deadline itself stays on the counter, so a
      // change of the wall clock cannot move it.
      LARGE_INTEGER due;
      due.QuadPart = -std::max<int64_t>(1, (remaining.count() + 99) / 100);
      if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        HANDLE handles[2] = {object, timer};
        const DWORD result = object ? WaitForMultipleObjects(2, handles, FALSE, INFINITE)
                                    : WaitForSingleObject(timer, INFINITE);
        if (object && result == WAIT_OBJECT_0) {
          CancelWaitableTimer(timer);
          return true;
        }
        if (result == WAIT_FAILED) return false;
        // The timer fired. Its due time was rounded up, so the deadline has come unless the
        // two clocks disagree by more than that; then the loop waits for the rest. Not asking
        // the event again saves a round trip per wait, which under Wine goes to the server.
        if (MonotonicClock::now() + kTimerSlack >= deadline) return false;
        continue;
      }
    }
    // Fallback: millisecond waits, rounded up, with the clock read again after each.
    RaiseResolutionOnce();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    const DWORD wait = static_cast<DWORD>(std::min<int64_t>(ms, 0x7FFFFFFF));
    if (object) {
      if (WaitForSingleObject(object, wait) == WAIT_OBJECT_0) return true;
    } else {
      Sleep(wait);
    }
  }
}

// SetThreadDescription: Windows 10 1607 and later.
KORVALIN_DLL_ENTRY_OF_TYPE(SetThreadDescription, HRESULT(WINAPI*)(HANDLE, PCWSTR));
struct Kernel32File {
  static constexpr const wchar_t* kFile = L"kernel32.dll";
};
using Kernel32 = Win32::EntryTable<Kernel32File, SetThreadDescription_Entry>;

}  // namespace

namespace Win32 {
void ForceFallbackTimers(bool on) { fallbackForced.store(on); }
}  // namespace Win32

MonotonicClock::time_point MonotonicClock::now() noexcept {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const int64_t f = CounterFrequency();
  const int64_t ticks = c.QuadPart;
  // Whole seconds and the rest apart, so the product cannot overflow.
  const int64_t ns = (ticks / f) * 1'000'000'000 + (ticks % f) * 1'000'000'000 / f;
  return time_point(duration(ns));
}

struct WakeEvent::Impl {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
  ~Impl() {
    if (event) CloseHandle(event);
  }
};

WakeEvent::WakeEvent() : impl_(std::make_unique<Impl>()) {}
WakeEvent::~WakeEvent() = default;

void WakeEvent::Set() noexcept {
  if (impl_->event) SetEvent(impl_->event);
}

bool WakeEvent::WaitUntil(TimePoint deadline) noexcept { return WaitObjectUntil(impl_->event, deadline); }

void NameThisThread(const std::string& name) noexcept {
  const auto set = Kernel32::Instance().Get<SetThreadDescription_Entry>();
  if (!set) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  set(GetCurrentThread(), wide.c_str());
}

void SleepUntil(TimePoint deadline) noexcept {
  if (deadline == kNoDeadline) return;  // a sleep for ever would be a hang, never a wish
  WaitObjectUntil(nullptr, deadline);
}

}  // namespace Korvalin::Native
