#include "ui/win32/MessageLoop.h"

#include <mmsystem.h>

#include <algorithm>

#include "settings/Log.h"

namespace Korvalin::Ui::Win32 {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {
// The due work's pace while the system runs a modal loop (a window dragged by its frame).
constexpr UINT kModalTimerMs = 10;
}  // namespace

MessageLoop::MessageLoop()
    : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
  if (!wake_) Log::WriteLine("UI: the loop's wake event cannot be created: {0}", {Native::Win32::ErrorText(GetLastError())});
}

MessageLoop::~MessageLoop() {
  if (raisedResolution_) timeEndPeriod(1);
}

void MessageLoop::Quit(int exitCode) {
  quit_ = true;
  exitCode_ = exitCode;
}

void MessageLoop::RequestWake() noexcept {
  // One signal per batch of requests: the loop takes the flag before it runs the work.
  if (!wakePending_.exchange(true, std::memory_order_acq_rel) && wake_) SetEvent(wake_.get());
}

void MessageLoop::RequestWakeAt(Native::TimePoint deadline) { deadline_ = deadline; }

bool MessageLoop::TakeDue() {
  bool due = wakePending_.exchange(false, std::memory_order_acq_rel);
  if (deadline_ != Native::kNoDeadline && Native::MonotonicClock::now() >= deadline_) {
    deadline_ = Native::kNoDeadline;
    due = true;
  }
  return due;
}

void MessageLoop::CallRunDue() {
  if (inRunDue_ || !runDue_) return;
  inRunDue_ = true;
  (*runDue_)();
  inRunDue_ = false;
}

int MessageLoop::Run(const std::function<void()>& runDue) {
  if (runDue_) {
    Log::WriteLine("UI: the loop is already running; a nested loop is refused");
    return -1;
  }
  runDue_ = &runDue;
  while (!quit_) {
    MSG msg;
    while (!quit_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        Quit(static_cast<int>(msg.wParam));
        break;
      }
      // No TranslateMessage: the kit takes keys as keys, and character messages would only
      // make the system beep at Alt+letter chords.
      DispatchMessageW(&msg);
    }
    if (quit_) break;
    if (TakeDue()) {
      CallRunDue();
      continue;
    }
    Wait();
  }
  runDue_ = nullptr;
  quit_ = false;
  return exitCode_;
}

void MessageLoop::Wait() {
  HANDLE handles[2] = {wake_.get(), timer_.get()};
  DWORD count = 1;
  DWORD timeout = INFINITE;
  if (deadline_ != Native::kNoDeadline) {
    const auto remaining = deadline_ - Native::MonotonicClock::now();
    if (timer_) {
      if (armedFor_ != deadline_) {
        // Relative due time in 100 ns units, rounded up; the deadline itself stays on the
        // monotonic clock, so a change of the wall clock cannot move it.
        LARGE_INTEGER due;
        due.QuadPart = -std::max<int64_t>(1, (remaining.count() + 99) / 100);
        if (SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) armedFor_ = deadline_;
      }
      if (armedFor_ == deadline_) count = 2;
    }
    if (count == 1) {
      if (!raisedResolution_) raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
      timeout = static_cast<DWORD>(std::clamp<int64_t>(ms, 1, 0x7FFFFFFE));
    }
  }
  const bool timed = count == 2;
  HANDLE* first = handles;
  if (!wake_) {  // no event could be made: messages and the deadline only
    ++first;
    --count;
  }
  const DWORD result = MsgWaitForMultipleObjectsEx(count, count ? first : nullptr, timeout, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
  if (timed && result == WAIT_OBJECT_0 + count - 1) armedFor_ = Native::kNoDeadline;  // fired: re-armed when needed
}

void MessageLoop::EnterModal(HWND window) {
  if (modalDepth_++ == 0) SetTimer(window, kModalTimerId, kModalTimerMs, nullptr);
}

void MessageLoop::LeaveModal(HWND window) {
  if (modalDepth_ > 0 && --modalDepth_ == 0) KillTimer(window, kModalTimerId);
}

void MessageLoop::OnModalTimer() {
  if (TakeDue()) CallRunDue();
}

}  // namespace Korvalin::Ui::Win32
