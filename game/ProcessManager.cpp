#include "game/ProcessManager.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>

#include "app/AppSettings.h"
#include "app/Host.h"
#include "app/Log.h"
#include "app/Threads.h"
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

struct WatcherState {
  SharedProcess gameProcess;

  std::mutex infoLock;  // guards info
  ProcessManager::ProcessInfo info;

  // Start and Stop run on the start-up and shutdown threads; this guards the thread slot.
  std::mutex controlLock;
  std::stop_source cancellation;
  std::thread watcher;
  std::shared_future<void> task;

  std::mutex actionLock;  // guards gameEnded; never held while the action runs
  ProcessManager::GameEndedAction gameEnded;

  ~WatcherState() {
    cancellation.request_stop();
    if (watcher.joinable()) watcher.join();
  }
};

WatcherState& S() {
  static WatcherState state;
  return state;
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

// Lower-cases the ASCII letters of a process name; other characters stay as they are.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool NameMatches(const std::string& name) {
  const StringListRef names = AppSettings::Default().GameProcessNames();
  if (!names) return false;
  const std::string lower = Lower(name);
  for (const auto& entry : *names)
    if (entry == lower) return true;
  return false;
}

void Search() {
  for (const auto& candidate : Native::EnumerateProcesses()) {
    if (!NameMatches(candidate->Name()) || candidate->HasExited()) continue;
    S().gameProcess.store(candidate);
    RecordInfo(*candidate);
    Log::WriteLine("Found game process: [{0}: {1}]", {std::to_string(candidate->Id()), candidate->Name()});
    ProcessManager::GameFound().Raise();
    if (AppSettings::Default().EnableMemoryReading()) WoWReader::Open(candidate);
    return;
  }
}

// Returns true when the followed process has ended (the next pass starts at once).
bool Follow(const std::shared_ptr<Native::Process>& game, std::stop_source& cancellation) {
  if (game->HasExited()) {
    const auto info = ProcessManager::GameProcessInfo();
    Log::WriteLine("Process [{0}: {1}] has exited", {std::to_string(info.Id), info.Name});
    S().gameProcess.store(nullptr);
    // The reader must not stay attached to an ended game: its failing reads would report
    // "not logged in" and send the login-screen keys into whatever window is in front.
    WoWReader::Close();
    if (Host::WaitForExit() && RunGameEndedAction() == ProcessManager::AfterGame::StopWatching)
      cancellation.request_stop();
    return true;
  }
  if (Host::IsWine()) game->Refresh();
  const bool memoryReading = AppSettings::Default().EnableMemoryReading();
  if (memoryReading && !WoWReader::IsAttached()) WoWReader::Open(game);
  if (!memoryReading && WoWReader::HoldsProcess()) WoWReader::Close();
  return false;
}

void ProcessThreadMethod(std::stop_source cancellation) {
  const std::stop_token token = cancellation.get_token();
  while (!token.stop_requested()) {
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
        if (Follow(game, cancellation)) continue;
      } catch (const std::exception& e) {
        Log::WriteLine("Exception occurred (1): {0}", {std::string(e.what())});
      } catch (...) {
        Log::WriteLine("Exception occurred (1): {0}", {std::string("unknown error")});
      }
    }
    SleepFor(token, kPassInterval);
  }
}

}  // namespace

void ProcessManager::Start() {
  std::lock_guard lock(S().controlLock);
  if (S().watcher.joinable()) {
    // A watcher that ended by itself (end with the game) is joined before a new one starts.
    S().cancellation.request_stop();
    S().watcher.join();
  }
  S().cancellation = std::stop_source();
  auto done = std::make_shared<std::promise<void>>();
  S().task = done->get_future().share();
  S().watcher = std::thread([cancellation = S().cancellation, done]() mutable {
    ProcessThreadMethod(cancellation);
    done->set_value();
  });
}

void ProcessManager::Stop() {
  {
    std::lock_guard lock(S().controlLock);
    S().cancellation.request_stop();
    // Called from a handler on the watcher's own thread, the watcher cannot wait for itself:
    // it ends after this pass, and the next Start (or the end of the program) joins it.
    if (S().watcher.joinable() && S().watcher.get_id() != std::this_thread::get_id()) S().watcher.join();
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
