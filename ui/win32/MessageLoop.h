#pragma once
// The UI thread's loop on Windows: dispatches window messages and runs the kit's due work
// when another thread asks for it (RequestWake) or a deadline passes (RequestWakeAt).
//
// It sleeps in MsgWaitForMultipleObjectsEx on an auto-reset event and, while a deadline is
// set, a high-resolution waitable timer (a deadline is kept to well under a millisecond, not
// rounded to the 10-16 ms system tick); systems without such timers get a 1 ms timer
// resolution and the remaining time as the wait's time-out. Nothing wakes it while idle.
//
// The system's own modal loops (a window moved or sized by its frame, the system menu) keep
// this loop from running; windows tell it when such a loop starts and ends and drive the due
// work from a short window timer meanwhile.
//
// Threads: RequestWake from any thread; everything else on the UI thread.
#include "ui/win32/Windows.h"

#include <atomic>
#include <functional>

#include "native/Timer.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Ui::Win32 {

class MessageLoop {
 public:
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  int Run(const std::function<void()>& runDue);
  // Run returns `exitCode` once the message being handled is done. A quit asked for before
  // Run makes the next Run return at once.
  void Quit(int exitCode);
  void RequestWake() noexcept;
  void RequestWakeAt(Native::TimePoint deadline);

  // A system modal loop runs on `window`: the due work is driven by a window timer until it
  // ends. OnModalTimer runs it when the timer with kModalTimerId fires.
  static constexpr UINT_PTR kModalTimerId = 0x4B56;
  void EnterModal(HWND window);
  void LeaveModal(HWND window);
  void OnModalTimer();

  // The session ends (WM_ENDSESSION to any of the windows): runs the platform's handler.
  void SetSessionEnding(std::function<void()> call) { sessionEnding_ = std::move(call); }
  void SessionEnding() {
    if (sessionEnding_) sessionEnding_();
  }

 private:
  bool TakeDue();
  void CallRunDue();
  void Wait();

  Native::Win32::UniqueHandle wake_;
  Native::Win32::UniqueHandle timer_;  // null: no high-resolution timers on this system
  bool raisedResolution_ = false;
  std::atomic<bool> wakePending_{false};
  Native::TimePoint deadline_ = Native::kNoDeadline;
  Native::TimePoint armedFor_ = Native::kNoDeadline;
  const std::function<void()>* runDue_ = nullptr;
  bool inRunDue_ = false;
  bool quit_ = false;
  int exitCode_ = 0;
  int modalDepth_ = 0;
  std::function<void()> sessionEnding_;
};

}  // namespace Korvalin::Ui::Win32
