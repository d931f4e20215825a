#pragma once
// What the running program provides to the layers above the base: whether it runs inside
// Wine, whether it ends with the game, the request to shut the program down and the UI
// thread's dispatcher. The entry point and the modes set them; the engine only reads them
// (or posts through them), so it never reaches up into a mode or the user interface.
//
// Every call may come from any thread.
#include <atomic>
#include <functional>

namespace Korvalin {

class Host {
 public:
  // True inside Wine (ntdll exports wine_get_version). Asked afresh at each call.
  static bool IsWine();

  // Set by the entry point for "-term" and "-dterm"; read by the game process watcher.
  static bool WaitForExit() { return waitForExit_.load(std::memory_order_acquire); }
  static void SetWaitForExit(bool value) { waitForExit_.store(value, std::memory_order_release); }

  // Asks the running mode to shut down with exit code 0. Returns at once; the shutdown runs
  // on the mode's own thread, which waits in WaitForShutdownRequest.
  static void RequestShutdown();
  static void WaitForShutdownRequest();
  static bool ShutdownRequested();
  static void ResetShutdownForTesting();

  // Hands a call to the UI thread. While no dispatcher is set (console mode, tests) the call
  // runs at once on the caller's thread.
  using Dispatcher = std::function<void(std::function<void()>)>;
  static void SetUiDispatcher(Dispatcher dispatcher);
  static void PostToUi(std::function<void()> call);

 private:
  static inline std::atomic<bool> waitForExit_{false};
};

}  // namespace Korvalin
