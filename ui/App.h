#pragma once
// The process-wide statics of the application that the core and the engine use.
#include <atomic>

#include "Overlay/TallyrigOverlay.h"

namespace Korvalin {

class App {
 public:
  // Set by the entry point for "-term" and "-dterm"; read by the game process watcher.
  static bool WaitForExit() { return waitForExit_.load(std::memory_order_acquire); }
  static void SetWaitForExit(bool value) { waitForExit_.store(value, std::memory_order_release); }

  // True inside Wine (ntdll exports wine_get_version). Asked afresh at each call.
  static bool IsWine();

  // The one overlay facade; in console mode it is never started.
  static Overlay::TallyrigOverlay& Overlay();

  // Asks the desktop mode to shut down with exit code 0 (the watcher does so when the
  // followed game has ended, WaitForExit is set and console mode is not running). Returns at
  // once; callable from any thread; the shutdown runs on the mode's own thread.
  static void Shutdown();
  // Blocks until Shutdown has been asked for (the desktop mode's loop).
  static void WaitForShutdownRequest();
  static bool ShutdownRequested();
  static void ResetShutdownForTesting();

 private:
  static inline std::atomic<bool> waitForExit_{false};
};

}  // namespace Korvalin
