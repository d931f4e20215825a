#pragma once
// The game process watcher: finds the game by process name, follows it until it ends,
// attaches the memory reader while memory reading is on, announces a found game (the
// ConsolePort writer writes then), and runs the mode's game-ended action when the command
// line asked to end with the game.
//
// The followed process object is shared-owned: readers take a copy of the pointer once and
// keep the object (and its handle) alive for as long as they use it.
//
// The watcher is a periodic worker: one pass every 500 ms, and one at once when the followed
// process ends (the process object's exit watch wakes it), so the reader never stays
// attached to an ended game for the rest of a period.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "base/Event.h"
#include "native/Process.h"
#include "native/Window.h"

namespace Korvalin::WorldOfWarcraft {

// A window rectangle as user32 fills it (left, top, right, bottom).
using RECT = Native::Rect;

class ProcessManager {
 public:
  struct ProcessInfo {
    int32_t Id = 0;
    std::string Name;
  };
  struct ClientRectangle {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const ClientRectangle&, const ClientRectangle&) = default;
  };

  // Starts the watcher thread (a pass at once, then every 500 ms and at the game's end); a
  // running watcher is stopped and started afresh, with a new ManagerTask.
  static void Start();
  // Cancels the watcher, waits for its pass in progress to end (at most one pass), then
  // closes the memory reader; nothing attaches after Stop. GameProcess stays as it was.
  static void Stop();
  // Makes the given process the followed one (before Start): no search, no "Found" line.
  static void SetGameProcess(std::shared_ptr<Native::Process> process);
  // The followed process, or null. Readers take the value once and keep their reference.
  static std::shared_ptr<Native::Process> GameProcess();
  static bool GameRunning() { return GameProcess() != nullptr; }
  // Completes when the watcher loop has returned; not valid before the first Start.
  static std::shared_future<void> ManagerTask();
  // Id and name recorded when a process became the followed one.
  static ProcessInfo GameProcessInfo();

  // The client area of the followed game's main window in screen coordinates. Throws
  // std::logic_error while no game is followed.
  static ClientRectangle GetClientRectangle();
  // The client area sits centred between equal side frames, above a bottom frame as thick as
  // a side frame; the rest of the height difference is the title bar.
  static ClientRectangle ClientRectangleFrom(const RECT& window, const RECT& client);
  // user32 GetWindowRect and GetClientRect: the rectangle is cleared first; true on success.
  static bool GetWindowRect(Native::WindowHandle window, RECT& rect);
  static bool GetClientRect(Native::WindowHandle window, RECT& rect);

  // What the mode does when the followed game has ended and "-term" or "-dterm" was given
  // (Host::WaitForExit): the action runs on the watcher's thread, after the exit line and the
  // reader's close, and says whether the watcher goes on looking for a game. Console mode
  // stops only the watcher; the desktop mode asks for its shutdown and lets its own stop
  // steps end the watcher. Without an action the watcher goes on.
  enum class AfterGame { KeepWatching, StopWatching };
  using GameEndedAction = std::function<AfterGame()>;
  static void SetGameEndedAction(GameEndedAction action);

  // Raised on the watcher's thread when a search has found the game, after the "Found" line
  // and before the memory reader is opened. Not raised for a process handed over through
  // SetGameProcess.
  static Event<>& GameFound();
};

}  // namespace Korvalin::WorldOfWarcraft
