#pragma once
// The ConsolePort bindings writer: keeps the add-on's bindings file beside the game in step
// with the bindings in force, then tells the game to reload its interface.
//
// It writes on the events of the components it follows (the game found, a stamped change of
// the bindings, every setting of the active controller), to which Start subscribes it; the
// user interface calls WriteBinds itself. Calls come from several threads (UI, process
// watcher, controller watcher); one lock serialises them, so a second caller waits and then
// makes its own time test.
#include <filesystem>
#include <string_view>

namespace Korvalin::ConsolePort {

class BindWriter {
 public:
  // Writes or empties the add-on file when it exists beside the followed game (never creates
  // it). With the export off the file is emptied; with it on it is rewritten from the
  // template when it is older than the bindings' last change, when it is empty, or when it
  // is our current output but names another controller family than the last active
  // controller's (a controller going away keeps the family it had). Never fails towards its
  // caller.
  static void WriteBinds();

  // Subscribes WriteBinds to ProcessManager::GameFound, BindManager::BindingsStamped and
  // ControllerManager::ActiveControllerSet, and forgets the controller family of an earlier
  // run. The modes start the writer before the services that raise those events and stop it
  // after them; Stop then waits for the reload chords in flight. Both are idempotent.
  static void Start();
  static void Stop();

  // "Interface\AddOns\ConsolePort\Controllers\Tallyrig.lua" in the game's folder.
  static std::filesystem::path AddonFilePath(const std::filesystem::path& gameFolder);
  // The embedded template, byte-order mark included.
  static std::string_view Template();
  // Waits until every reload chord started so far has been sent.
  static void WaitForChords();
};

}  // namespace Korvalin::ConsolePort
