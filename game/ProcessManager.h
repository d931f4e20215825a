#pragma once
// The game process watcher. Placeholder: no game is known until the watcher lands.
#include <memory>

#include "native/Process.h"

namespace Korvalin::WorldOfWarcraft {

class ProcessManager {
 public:
  static void Start();
  static void Stop();
  // Makes the given process the followed one (before Start).
  static void SetGameProcess(std::shared_ptr<Native::Process> process);
  // The followed process, or null. Readers take the value once and keep their reference.
  static std::shared_ptr<Native::Process> GameProcess();
  static bool GameRunning() { return GameProcess() != nullptr; }
};

}  // namespace Korvalin::WorldOfWarcraft
