#pragma once
// The mode without "-nogui". The desktop user interface is not part of this version, so this
// mode gives the user what the desktop mode does apart from its windows: it takes the
// single-instance lock (a second instance shows the already-running box and ends with exit
// code 0), loads the bindings, starts the watcher, the controller manager and the mapper, saves
// every settings change, and runs until Host::RequestShutdown is called (its game-ended
// action does so when the followed game ended and "-term" or "-dterm" was given) or the
// process is ended from outside. It shows no console; its lines reach "log.txt".
//
// Run blocks the first thread the way a user-interface loop would; the shutdown steps run on
// that same thread, never on the thread that asked for the shutdown.
#include <string>
#include <vector>

#include "app/ModeServices.h"

namespace Korvalin {

class HeadlessMode {
 public:
  using Args = std::vector<std::string>;
  static void Run(const Args& args);
  static void Run(const Args& args, ModeServices services);

  // The watcher's action when the followed game has ended with "-term" or "-dterm": asks for
  // the shutdown and leaves the watcher to the stop steps.
  static WorldOfWarcraft::ProcessManager::AfterGame GameEnded();
};

}  // namespace Korvalin
