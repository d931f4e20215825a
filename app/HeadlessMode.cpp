#include "app/HeadlessMode.h"

#include <memory>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "app/SingleInstance.h"
#include "game/ProcessManager.h"
#include "native/MessageBox.h"
#include "ui/App.h"

namespace Korvalin {

namespace {
constexpr unsigned kOkOnly = 0x0;  // MB_OK
}

void HeadlessMode::Run(const Args& args) { Run(args, ModeServices::Default()); }

void HeadlessMode::Run(const Args& args, ModeServices services) {
  Log::WriteLine(
      "The desktop user interface is not available in this version; Korvalin runs without a window. Start it with "
      "-nogui to follow its log in a console.");

  std::unique_ptr<Native::NamedMutex> instanceLock;
  if (SingleInstance::Take(args, instanceLock) == SingleInstance::Result::HeldByOther) {
    Native::ShowMessageBox(SingleInstance::AlreadyRunningText, SingleInstance::AlreadyRunningCaption, kOkOnly);
    return;  // exit code 0, nothing started, nothing saved
  }

  // As in the desktop mode, every settings change is written at once.
  auto& settings = AppSettings::Default();
  const auto saveToken = settings.PropertyChanged.Add([&settings](const AppSettings&, const std::string&) { settings.Save(); });

  // The watcher asks for the shutdown on its own thread; the stop steps below run here.
  const auto shutdownToken = WorldOfWarcraft::ProcessManager::ShutdownRequested().Add([] { App::Shutdown(); });

  bool watcher = false, mapper = false, controllers = false;
  try {
    Log::WriteLine("Tallyrig is now starting...");
    if (services.LoadBindings) services.LoadBindings();
    if (services.StartWatcher) services.StartWatcher();
    watcher = true;
    if (services.StartControllers) services.StartControllers();
    controllers = true;
    if (services.StartMapper) services.StartMapper();
    mapper = true;
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {e.what()});
  }

  App::WaitForShutdownRequest();
  WorldOfWarcraft::ProcessManager::ShutdownRequested().Remove(shutdownToken);

  if (watcher && services.StopWatcher) services.StopWatcher();
  if (mapper && services.StopMapper) services.StopMapper();
  if (controllers && services.StopControllers) services.StopControllers();
  App::Overlay().Stop();
  settings.PropertyChanged.Remove(saveToken);
  settings.Save();
  SingleInstance::Release(instanceLock);
}

}  // namespace Korvalin
