#include "game/ProcessManager.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "settings/AppSettings.h"
#include "base/Host.h"
#include "settings/Log.h"
#include "base/PeriodicWorker.h"
#include "game/WoWReader.h"
#include "native/ProcessList.h"

namespace Korvalin::WorldOfWarcraft {

using WoWInfoReader::WoWReader;

namespace {

constexpr auto kPassInterval = std::chrono::milliseconds(500);

// The followed process: one shared pointer, copied out and replaced under its own lock.
class SharedProcess {
 public:
  std::shared_ptr<Native::Process> load() const {
    std::lock_guard lock(lock_);
    return value_;
  }
  void store(std::shared_ptr<Native::Process> value) {
    std::shared_ptr<Native::Process> old;
    {
      std::lock_guard lock(lock_);
      old = std::exchange(value_, std::move(value));
    }
    // The previous object is released outside the lock; other holders keep it alive.
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<Native::Process> value_;
};

PeriodicWorker::Next WatcherPass();

struct WatcherState {
  SharedProcess gameProcess;

  std::mutex infoLock;  // guards info
  ProcessManager::ProcessInfo info;

  // The exit watch on the followed process: it wakes the watcher the moment the game ends.
  // Set on the watcher's thread, and dropped by Stop once the loop has ended.
  std::mutex watchLock;  // guards watched and exitWatch; the watch's callback never takes it
  std::shared_ptr<Native::Process> watched;
  std::unique_ptr<Native::ExitWatch> exitWatch;

  // Start and Stop run on the start-up and shutdown threads; this guards the task.
  std::mutex controlLock;
  std::shared_ptr<std::promise<void>> running;  // set when the loop has returned
  std::shared_future<void> task;

  std::mutex actionLock;  // guards gameEnded; never held while the action runs
  ProcessManager::GameEndedAction gameEnded;

  PeriodicWorker worker{{.name = "Game watcher", .period = kPassInterval}, PeriodicWorker::Pass(WatcherPass)};

  // The loop ends before the watch goes, and the watch before the worker it wakes.
  ~WatcherState() {
    worker.Stop();
    exitWatch.reset();
  }
};

WatcherState& S() {
  static WatcherState state;
  return state;
}

// Completes the task of the loop that has ended (or is ending after this pass); once.
void CompleteTask() {
  std::shared_ptr<std::promise<void>> running;
  {
    std::lock_guard lock(S().controlLock);
    running = std::move(S().running);
  }
  if (running) running->set_value();
}

ProcessManager::AfterGame RunGameEndedAction() {
  ProcessManager::GameEndedAction action;
  {
    std::lock_guard lock(S().actionLock);
    action = S().gameEnded;
  }
  return action ? action() : ProcessManager::AfterGame::KeepWatching;
}

void RecordInfo(const Native::Process& process) {
  std::lock_guard lock(S().infoLock);
  S().info = {static_cast<int32_t>(process.Id()), process.Name()};
}

void Search() {
  const StringListRef names = AppSettings::Default().GameProcessNames();
  if (!names || names->empty()) return;
  for (const auto& candidate : Native::FindProcessesNamed(*names)) {
    if (candidate->HasExited()) continue;
    S().gameProcess.store(candidate);
    RecordInfo(*candidate);
    Log::WriteLine("Found game process: [{0}: {1}]", {std::to_string(candidate->Id()), candidate->Name()});
    ProcessManager::GameFound().Raise();
    if (AppSettings::Default().EnableMemoryReading()) WoWReader::Open(candidate);
    return;
  }
}

// Asks the system to wake the watcher when the followed process ends; a process that cannot
// be watched is still seen to end by the next pass.
void WatchForExit(const std::shared_ptr<Native::Process>& game) {
  std::lock_guard lock(S().watchLock);
  if (S().watched == game) return;
  S().exitWatch.reset();
  S().watched = game;
  if (game) S().exitWatch = game->WatchExit([] { S().worker.Wake(); });
}

// Returns true when the followed process has ended (the next pass starts at once).
bool Follow(const std::shared_ptr<Native::Process>& game) {
  WatchForExit(game);
  if (game->HasExited()) {
    const auto info = ProcessManager::GameProcessInfo();
    Log::WriteLine("Process [{0}: {1}] has exited", {std::to_string(info.Id), info.Name});
    // The reader lets go before the game is cleared: whoever sees no game sees no reader
    // either. Attached to an ended game, its failing reads would stand for the game's state.
    WoWReader::Close();
    S().gameProcess.store(nullptr);
    WatchForExit(nullptr);
    if (Host::WaitForExit() && RunGameEndedAction() == ProcessManager::AfterGame::StopWatching)
      S().worker.Stop();  // on the watcher's own thread: the loop ends after this pass
    return true;
  }
  if (Host::IsWine()) game->Refresh();
  const bool memoryReading = AppSettings::Default().EnableMemoryReading();
  if (memoryReading && !WoWReader::IsAttached()) WoWReader::Open(game);
  if (!memoryReading && WoWReader::HoldsProcess()) WoWReader::Close();
  return false;
}

PeriodicWorker::Next Pass() {
  if (!S().gameProcess.load()) {
    try {
      Search();
    } catch (const std::exception& e) {
      Log::WriteLine("Exception occurred: {0}", {std::string(e.what())});
    } catch (...) {
      Log::WriteLine("Exception occurred: {0}", {std::string("unknown error")});
    }
  }
  if (const auto game = S().gameProcess.load()) {
    try {
      if (Follow(game)) return PeriodicWorker::Next::After(Native::Duration::zero());
    } catch (const std::exception& e) {
      Log::WriteLine("Exception occurred (1): {0}", {std::string(e.what())});
    } catch (...) {
      Log::WriteLine("Exception occurred (1): {0}", {std::string("unknown error")});
    }
  }
  return PeriodicWorker::Next::Period();
}

PeriodicWorker::Next WatcherPass() {
  const auto next = Pass();
  if (S().worker.StopRequested()) CompleteTask();  // the loop returns after this pass
  return next;
}

}  // namespace

void ProcessManager::Start() {
  // A running watcher is stopped first, and one that ended by itself (end with the game) is
  // joined, before the new one starts with a new task. (A stop asked of a stopped worker
  // would leave its wake set and give the new loop a second pass at once.)
  if (S().worker.Running()) S().worker.Stop();
  CompleteTask();
  {
    std::lock_guard lock(S().controlLock);
    S().running = std::make_shared<std::promise<void>>();
    S().task = S().running->get_future().share();
  }
  S().worker.Start();
}

void ProcessManager::Stop() {
  // Called from a handler on the watcher's own thread, the watcher cannot wait for itself:
  // it ends after this pass, and the next Start (or the end of the program) joins it.
  const bool ownThread = S().worker.OnWorkerThread();
  if (S().worker.Running()) S().worker.Stop();
  if (!ownThread) {
    CompleteTask();
    WatchForExit(nullptr);  // the loop has ended: nothing else touches the watch
  }
  WoWReader::Close();
}

void ProcessManager::SetGameProcess(std::shared_ptr<Native::Process> process) {
  // A started program is followed through an object that also knows its window and module.
  process = Native::CompleteProcess(std::move(process));
  if (process) RecordInfo(*process);
  S().gameProcess.store(std::move(process));
}

std::shared_ptr<Native::Process> ProcessManager::GameProcess() { return S().gameProcess.load(); }

std::shared_future<void> ProcessManager::ManagerTask() {
  std::lock_guard lock(S().controlLock);
  return S().task;
}

ProcessManager::ProcessInfo ProcessManager::GameProcessInfo() {
  std::lock_guard lock(S().infoLock);
  return S().info;
}

ProcessManager::ClientRectangle ProcessManager::ClientRectangleFrom(const RECT& w, const RECT& c) {
  const int32_t cw = c.right;
  const int32_t ch = c.bottom;
  const int32_t border = (w.right - w.left - cw) / 2;
  const int32_t title = (w.bottom - w.top) - ch - border;
  return {w.left + border, w.top + title, cw, ch};
}

ProcessManager::ClientRectangle ProcessManager::GetClientRectangle() {
  const auto game = GameProcess();
  if (!game) throw std::logic_error("No game process is followed.");
  const Native::WindowHandle window = game->MainWindowHandle();
  RECT w, c;
  GetClientRect(window, c);  // a failed call leaves zeros
  GetWindowRect(window, w);
  return ClientRectangleFrom(w, c);
}

bool ProcessManager::GetWindowRect(Native::WindowHandle window, RECT& rect) { return Native::GetWindowRect(window, rect); }
bool ProcessManager::GetClientRect(Native::WindowHandle window, RECT& rect) { return Native::GetClientRect(window, rect); }

void ProcessManager::SetGameEndedAction(GameEndedAction action) {
  std::lock_guard lock(S().actionLock);
  S().gameEnded = std::move(action);
}

Event<>& ProcessManager::GameFound() {
  static Event<> event;
  return event;
}

}  // namespace Korvalin::WorldOfWarcraft
