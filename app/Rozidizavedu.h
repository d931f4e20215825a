#pragma once
// The console mode ("-nogui"): starts the mapping engine directly, with the bindings and
// settings from disk, and shows the log in a console window of its own. No window, no overlay,
// and the settings are never saved.
//
// Keeping the process alive: C++ has no foreground threads that outlive the entry point, so
// console mode holds a ForegroundThreads::Guard of its own from Initialize until Exit. The
// entry point waits (ForegroundThreads::WaitUntilNone) after Program::Main returns, so the
// process lives on while console mode runs, even before any service thread exists. It ends
// when the console is closed (the close event runs Exit, which stops the services and lets
// the guard go; then the system ends the process), on Ctrl+C or Ctrl+Break (the system's
// default action ends it), or when it is ended from outside. When the lock is held by another
// instance, Exit runs at once and the process ends as soon as Program::Main returns.
#include <string>
#include <string_view>
#include <vector>

#include "app/ModeServices.h"

namespace Korvalin {

class Rozidizavedu {
 public:
  using Args = std::vector<std::string>;

  // Starts console mode; returns once the start sequence has run.
  static void Initialize(const Args& args);
  static void Initialize(const Args& args, ModeServices services);

  // The start sequence: the single-instance lock, then the bindings, the add-on writer and
  // the services.
  static void OnStartup();

  // Stops the mapper, the controller manager, releases the lock, stops the watcher and the
  // add-on writer. Skips
  // whatever was never started; runs once.
  static void Exit();

  // The console control handler: a close event (2) runs Exit. Always false, so the system
  // then takes its default action and ends the process.
  static bool ConsoleEventCallback(int controlType);

  // The watcher's action when the followed game has ended with "-term" or "-dterm": only the
  // watcher stops; the console mode goes on.
  static WorldOfWarcraft::ProcessManager::AfterGame GameEnded();

  static bool IsRunning();
  static void SetIsRunning(bool value);

  // The nine banner lines.
  static const std::vector<std::string_view>& Banner();

  // Back to "not running", for tests that run the mode more than once in one process.
  static void ResetForTesting();
};

}  // namespace Korvalin
