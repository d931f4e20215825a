#include "app/HeadlessMode.h"

#include <memory>

#include "Overlay/TallyrigOverlay.h"
#include "app/AppSettings.h"
#include "app/Host.h"
#include "app/Log.h"
#include "app/SingleInstance.h"
#include "game/ProcessManager.h"
#include "native/MessageBox.h"

namespace Korvalin {

namespace {
constexpr unsigned kOkOnly = 0x0;  // MB_OK
}

WorldOfWarcraft::ProcessManager::AfterGame HeadlessMode::GameEnded() {
  // Asked for on the watcher's thread; the stop steps of Run end the watcher.
  Host::RequestShutdown();
  return WorldOfWarcraft::ProcessManager::AfterGame::KeepWatching;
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

  bool writer = false, watcher = false, mapper = false, controllers = false;
  try {
    Log::WriteLine("Tallyrig is now starting...");
    if (services.LoadBindings) services.LoadBindings();
    if (services.StartAddonWriter) services.StartAddonWriter();
    writer = true;
    // The watcher asks for the shutdown on its own thread; the stop steps below run here.
    if (services.StartWatcher) services.StartWatcher(&HeadlessMode::GameEnded);
    watcher = true;
    if (services.StartControllers) services.StartControllers();
    controllers = true;
    if (services.StartMapper) services.StartMapper();
    mapper = true;
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {e.what()});
  }

  Host::WaitForShutdownRequest();
  Log::WriteLine("Tallyrig is shutting down...");

  if (watcher && services.StopWatcher) services.StopWatcher();
  if (mapper && services.StopMapper) services.StopMapper();
  if (controllers && services.StopControllers) services.StopControllers();
  if (writer && services.StopAddonWriter) services.StopAddonWriter();
  Overlay::TallyrigOverlay::Instance().Stop();
  settings.PropertyChanged.Remove(saveToken);
  settings.Save();
  SingleInstance::Release(instanceLock);
}

}  // namespace Korvalin
