/*
 * Runs the input mapping without a UI and takes it down again, with one process-wide state object
 * behind the static methods. Initialize records the arguments and services, opens a console if
 * wanted, logs the banner and calls OnStartup, which takes the single-instance lock and starts the
 * services in order. Exit undoes this once, whether the cause is a close event, a lock held
 * elsewhere or a test reset. Starting and stopping go through helpers ending in Locked, which
 * expect the lifecycle mutex to be held by their caller.
 */
#include "app/Rozidizavedu.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "base/Host.h"
#include "settings/Log.h"
#include "app/SingleInstance.h"
#include "base/Threads.h"
#include "native/Console.h"
#include "native/MessageBox.h"

namespace Korvalin {

namespace {

constexpr unsigned kErrorIconOk = 0x10;  // MB_OK | MB_ICONERROR
constexpr int kCloseEvent = 2;           // CTRL_CLOSE_EVENT

// Changes to the plain fields are made under the mutex. isRunning is atomic instead, so IsRunning
// can answer while a long start or stop holds the mutex.
struct ConsoleModeState {
  // Serialises the start sequence and Exit: a close event during start-up waits for it.
  std::mutex lifecycle;
  std::atomic<bool> isRunning{false};
  Rozidizavedu::Args args;
  bool showConsole = true;
  ModeServices services;
  // Stays empty when the lock was bypassed or could not be opened; Release accepts an empty slot.
  std::unique_ptr<Native::NamedMutex> instanceLock;
  std::optional<ForegroundThreads::Guard> keepAlive;
  // These four flags record how far the start got. Each is set after its start call returns, so a
  // call that throws leaves its flag false and ExitLocked passes that service over.
  bool writerStarted = false;
  bool controllersStarted = false;
  bool mapperStarted = false;
  bool watcherStarted = false;
  bool exited = false;
};

ConsoleModeState& State() {
  static ConsoleModeState state;
  return state;
}

// Matches a whole argument, case included: "-NoConsole" does not count as "-noconsole".
bool Has(const Rozidizavedu::Args& args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

// Needs the lifecycle mutex held. Flag and callback are both checked before a stop, because a
// start step sets its flag even when its callback is empty.
void ExitLocked(ConsoleModeState& s) {
  if (s.exited) return;
  s.exited = true;
  if (s.mapperStarted && s.services.StopMapper) s.services.StopMapper();
  if (s.controllersStarted && s.services.StopControllers) s.services.StopControllers();
  SingleInstance::Release(s.instanceLock);
  if (s.watcherStarted && s.services.StopWatcher) s.services.StopWatcher();
  if (s.writerStarted && s.services.StopAddonWriter) s.services.StopAddonWriter();
  // Last: nothing holds the process any more once the services are down.
  s.keepAlive.reset();
}

void OnStartupLocked(ConsoleModeState& s) {
  if (SingleInstance::Take(s.args, s.instanceLock) == SingleInstance::Result::HeldByOther) {
    Native::ShowMessageBox(SingleInstance::AlreadyRunningText, SingleInstance::AlreadyRunningCaption, kErrorIconOk);
    // Not Exit(): this thread already holds the mutex, which is not recursive, so locking it again
    // would hang. No start flag is set yet, so this just marks the mode as exited and drops
    // keepAlive.
    ExitLocked(s);
    return;
  }
  if (s.services.LoadBindings) s.services.LoadBindings();
  if (s.services.StartAddonWriter) s.services.StartAddonWriter();
  s.writerStarted = true;
  if (s.services.StartControllers) s.services.StartControllers();
  s.controllersStarted = true;
  if (s.services.StartMapper) s.services.StartMapper();
  s.mapperStarted = true;
  // The watcher may end on its own (the followed game ended with "-term" or "-dterm"); the
  // console mode goes on without it, so nothing waits for it here.
  if (s.services.StartWatcher) s.services.StartWatcher(&Rozidizavedu::GameEnded);
  s.watcherStarted = true;
}

}  // namespace

const std::vector<std::string_view>& Rozidizavedu::Banner() {
  static const std::vector<std::string_view> lines = {
      "           ██████████████                  ████   ████                               ████                           ",
      "           ▀▀▀▀▀████▀▀▀▀▀                  ████   ████                                                              ",
      "                ████         ▄███████▄     ████   ████   ███      ███   ███▄██████   ████    ▄█████████▄            ",
      "                ████                ███    ████   ████   ███      ███   ████▀        ████   ███      ███            ",
      "                ████         ▄█████████    ████   ████   ███      ███   ███          ████   ███      ███            ",
      "                ████        ███     ███    ████   ████   ███     ▄███   ███          ████   ▀██▄▄▄▄▄▄███            ",
      "                ████        ▀███████▀██    ████   ████    ▀█████████▀   ███          ████     ▀▀▀▀▀▀▀███            ",
      "                                                          ▄▄▄▄▄▄▄▄██▀                        ▄▄▄▄▄▄▄▄██▀            ",
      "                                                          ▀▀▀▀▀▀▀▀▀                          ▀▀▀▀▀▀▀▀▀              ",
  };
  return lines;
}

void Rozidizavedu::Initialize(const Args& args) { Initialize(args, ModeServices::Default()); }

void Rozidizavedu::Initialize(const Args& args, ModeServices services) {
  auto& s = State();
  {
    // The block ends before OnStartup is called, because that locks the same mutex.
    std::lock_guard guard(s.lifecycle);
    s.isRunning.store(true, std::memory_order_release);
    s.keepAlive.emplace();
    s.args = args;
    s.showConsole = !Has(args, "-noconsole");
    s.services = std::move(services);
  }
  if (s.showConsole) {
    Native::AllocConsole();
    Native::SetConsoleCtrlHandler([](int type) { return ConsoleEventCallback(type); });
  }

  for (const auto line : Banner()) Log::WriteLine(line, false);
  Log::WriteLine("\n\n", false);
  Log::WriteLine("Avalonia UI has been disabled with the command line argument -nogui\n", false);
  Log::WriteLine("Game overlay and configurations are unavailable in this mode.");
  Log::WriteLine("", false);
  Log::WriteLine("Tallyrig is now starting...");
  if (Host::IsWine())
    Log::WriteLine(
        "Wine environment detected. To avoid mouse and other input related issues, please try playing the game in "
        "windowed or windowed fullscreen modes.");

  // A failure is logged and goes no further. Neither handler calls Exit, so keepAlive stays held
  // and the services already started run on. If StartMapper throws, for example, the writer and
  // controllers keep running, and a later Exit stops those two and skips the mapper and watcher.
  try {
    OnStartup();
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {e.what()});
    Log::WriteLine("Stacktrace: {0}", {std::string("(not recorded) ") + typeid(e).name()});
  } catch (...) {
    Log::WriteLine("Unknown failure during start-up.");
    Log::WriteLine("Stacktrace: (not recorded)");
  }
}

void Rozidizavedu::OnStartup() {
  auto& s = State();
  std::lock_guard guard(s.lifecycle);
  OnStartupLocked(s);
}

void Rozidizavedu::Exit() {
  auto& s = State();
  std::lock_guard guard(s.lifecycle);
  ExitLocked(s);
}

bool Rozidizavedu::ConsoleEventCallback(int controlType) {
  if (controlType == kCloseEvent) Exit();
  return false;
}

WorldOfWarcraft::ProcessManager::AfterGame Rozidizavedu::GameEnded() {
  return WorldOfWarcraft::ProcessManager::AfterGame::StopWatching;
}

bool Rozidizavedu::IsRunning() { return State().isRunning.load(std::memory_order_acquire); }
// Changes the flag alone: no service starts or stops here, and Exit leaves the flag as it is.
void Rozidizavedu::SetIsRunning(bool value) { State().isRunning.store(value, std::memory_order_release); }

void Rozidizavedu::ResetForTesting() {
  auto& s = State();
  std::lock_guard guard(s.lifecycle);
  // Must come before the fields are cleared, since stopping needs the started flags and the
  // service callbacks. Clearing exited at the end lets the next run be stopped again.
  ExitLocked(s);
  s.isRunning.store(false);
  s.args.clear();
  s.showConsole = true;
  s.services = {};
  s.writerStarted = s.controllersStarted = s.mapperStarted = s.watcherStarted = false;
  s.exited = false;
}

}  // namespace Korvalin
