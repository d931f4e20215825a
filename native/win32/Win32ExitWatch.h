#pragma once
// The process objects' exit watch: a wait of the system's thread pool on the process handle,
// which calls back once the handle is signalled (the process has ended).
#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "native/Process.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native::Win32 {

class HandleExitWatch final : public ExitWatch {
 public:
  // `handle` needs the SYNCHRONIZE right; the watch waits on a duplicate of its own, so it
  // outlives the process object that gave it. Null when the system refuses the wait.
  static std::unique_ptr<ExitWatch> Create(HANDLE handle, std::function<void()> onExit) {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, SYNCHRONIZE, FALSE, 0))
      return nullptr;
    auto watch = std::make_unique<HandleExitWatch>(UniqueHandle(duplicate), std::move(onExit));
    HANDLE wait = nullptr;
    if (!RegisterWaitForSingleObject(&wait, watch->handle_.get(), &HandleExitWatch::Signalled, watch.get(), INFINITE,
                                     WT_EXECUTEONLYONCE))
      return nullptr;
    watch->wait_ = wait;
    return watch;
  }

  HandleExitWatch(UniqueHandle handle, std::function<void()> onExit)
      : handle_(std::move(handle)), onExit_(std::move(onExit)) {}
  // INVALID_HANDLE_VALUE: returns only after a callback in progress has finished.
  ~HandleExitWatch() override {
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  }
  HandleExitWatch(const HandleExitWatch&) = delete;
  HandleExitWatch& operator=(const HandleExitWatch&) = delete;

 private:
  static VOID CALLBACK Signalled(PVOID context, BOOLEAN /*timedOut: never, the wait has no time-out*/) {
    try {
      static_cast<HandleExitWatch*>(context)->onExit_();
    } catch (...) {
      // A callback must not throw into the thread pool.
    }
  }

  UniqueHandle handle_;  // closed only after the destructor has unregistered the wait
  std::function<void()> onExit_;
  HANDLE wait_ = nullptr;
};

}  // namespace Korvalin::Native::Win32
