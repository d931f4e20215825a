#include "app/DesktopMode.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Controllers/ControllerManager.h"
#include "ui/overlay/OverlayWindow.h"
#include "Overlay/TallyrigOverlay.h"
#include "base/Host.h"
#include "settings/Log.h"
#include "base/Resources.h"
#include "app/SingleInstance.h"
#include "native/NativeMethods.h"
#include "native/Window.h"
#include "ui/App.h"
#include "ui/MessageBox.h"

namespace Korvalin {

namespace {

constexpr int kGwlStyle = -16;
constexpr uint32_t kWithoutCaption = 0xFF3FFFFFu;  // clears WS_CAPTION (0x00C00000)

// Runs one exit step; a failure is logged and the later steps still run, so the settings are
// saved and the lock released whatever a service did.
template <typename Step>
void ExitStep(const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    Log::WriteLine("{0} failed at exit: {1}", {what, e.what()});
  } catch (...) {
    Log::WriteLine("{0} failed at exit.", {what});
  }
}

}  // namespace

DesktopApp::DesktopApp(Args args, ModeServices services, DesktopEnvironment& environment)
    : args_(std::move(args)),
      services_(std::move(services)),
      environment_(environment),
      dispatcher_(*environment.Platform) {}

DesktopApp::~DesktopApp() {
  if (!exited_ && saving_) OnExit();
  window_.reset();
  Ui::App::Overlay().Stop();
  Ui::App::Overlay().SetWindowFactory({});
  Ui::App::SetShutdownHandler({});
  Host::SetUiDispatcher({});
}

bool DesktopApp::StartsHidden(const AppSettings& settings, const Args& args) {
  if (settings.HideAtStartup() && settings.RunInBackground()) return true;
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a.find("-rg:") != std::string::npos; });
}

WorldOfWarcraft::ProcessManager::AfterGame DesktopApp::GameEnded() {
  // On the watcher's thread: the exit steps on the UI thread end the watcher.
  Ui::App::RequestShutdown(0);
  return WorldOfWarcraft::ProcessManager::AfterGame::KeepWatching;
}

DesktopApp::Started DesktopApp::Start() {
  // First and synchronously: a second instance must not build anything or touch a setting.
  if (SingleInstance::Take(args_, instanceLock_) == SingleInstance::Result::HeldByOther) {
    anotherInstance_ = true;
    // The program's own box with no owner: no main window exists, so it stands alone. Its
    // close (by its button or its close box) ends the loop, and with it the process.
    Ui::MessageBox::Show(std::string(SingleInstance::AlreadyRunningText),
                         std::string(SingleInstance::AlreadyRunningCaption), Ui::MessageBoxButton::Ok, nullptr,
                         [this](Ui::MessageBoxResult) {
                           boxClosed_ = true;
                           dispatcher_.Quit(0);
                         });
    return Started::AnotherInstance;
  }

  Host::SetUiDispatcher([this](std::function<void()> call) { dispatcher_.Post(std::move(call)); });
  Ui::App::SetShutdownHandler([this](int code) { RequestShutdown(code); });
  // The overlay opens its window on this loop once the overlay page starts it.
  Ui::App::Overlay().SetWindowFactory(Overlay::OverlayWindowFactory(dispatcher_));
  auto& settings = AppSettings::Default();
  saveToken_ = settings.PropertyChanged.Add([&settings](const AppSettings&, const std::string&) { settings.Save(); });
  saving_ = true;

  Log::WriteLine("Tallyrig is now starting...");

  // Logoff and shutdown end the program as "Exit" does, before the system ends the process.
  environment_.Platform->SetSessionEndHandler([this] {
    Log::WriteLine("The session is ending.");
    endedWith_ = 0;
    OnExit();
    dispatcher_.Quit(0);
  });

  if (environment_.MakeTray) tray_ = environment_.MakeTray();
  if (tray_)
    trayShown_ = tray_->Add({"Korvalin", Resources::Find("/Resources/tallyrig.ico"),
                             Ui::MainTrayMenu([this] { ShowMainWindow(); }, [this] { ExitApplication(); })});

  CreateMainWindow();
  if (window_) {
    // Without a tray icon a hidden window could never be brought back: it shows.
    const bool hidden = StartsHidden(settings, args_) && trayShown_;
    if (StartsHidden(settings, args_) && !trayShown_)
      Log::WriteLine("There is no notification icon to come back from, so the window is shown.");
    // The services and what is off screen follow the first frame, so the window shows first.
    window_->FirstPainted.Add([this] { dispatcher_.Post([this] { FinishStart(); }); });
    // The window shows (or stays hidden) once the loop runs, never before.
    dispatcher_.Post([this, hidden] {
      if (!window_) return;
      if (hidden) {
        window_->HideMain();
        FinishStart();
        return;
      }
      window_->ShowMain();
      if (!window_->Backend()) {
        Log::WriteLine("The main window could not be created.");
        endedWith_ = 1;
        dispatcher_.Quit(1);
      }
    });
  }
  return Started::Running;
}

void DesktopApp::FinishStart() {
  if (finished_ || exited_) return;
  finished_ = true;
  StartServices();
  // The settings pages read the bindings the services loaded.
  if (window_) window_->CompleteBuild();
}

void DesktopApp::StartServices() {
  try {
    if (services_.LoadBindings) services_.LoadBindings();
    if (services_.StartAddonWriter) services_.StartAddonWriter();
    writer_ = true;
    if (services_.StartWatcher) services_.StartWatcher(&DesktopApp::GameEnded);
    watcher_ = true;
    if (services_.StartControllers) services_.StartControllers();
    controllers_ = true;
    if (services_.StartMapper) services_.StartMapper();
    mapper_ = true;
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {e.what()});
  }
  activeSetToken_ = Controllers::ControllerManager::ActiveControllerSet().Add(
      [](const Controllers::ControllerManager::ControllerPtr&) { Ui::MainWindow::UpdateButtonStyle(); });
}

void DesktopApp::CreateMainWindow() {
  try {
    window_ = std::make_unique<Ui::MainWindow>(*environment_.Platform,
                                               environment_.Pages ? environment_.Pages : Ui::MainWindow::DefaultPages);
    // The main window gone ends the UI, whatever other windows are still open.
    window_->Closed.Add([this] { RequestShutdown(0); });
    // Closed to the notification area only when the icon is there to bring it back.
    window_->ClosingRequested = [this, closing = std::move(window_->ClosingRequested)] {
      return !trayShown_ || !closing || closing();
    };
    window_->Opened.Add([this] { StripCaptionUnderWine(); });
  } catch (const std::exception& e) {
    Log::WriteLine("{0}", {e.what()});
    window_.reset();
    RequestShutdown(1);
  }
}

void DesktopApp::StripCaptionUnderWine() {
  if (!window_ || !window_->Backend() || !Ui::App::IsWine()) return;
  // Through the window-style helpers the overlay uses as well.
  using Native::NativeMethods;
  const auto handle = static_cast<Native::WindowHandle>(window_->Backend()->NativeHandle());
  const auto style = static_cast<uint32_t>(NativeMethods::GetWindowLongPtr(handle, kGwlStyle));
  NativeMethods::SetWindowLongPtr(handle, kGwlStyle, static_cast<int32_t>(style & kWithoutCaption));
}

void DesktopApp::RequestShutdown(int exitCode) {
  dispatcher_.Post([this, exitCode] {
    endedWith_ = exitCode;
    dispatcher_.Quit(exitCode);
  });
}

void DesktopApp::ShowMainWindow() {
  if (window_) window_->ShowMain();
}

void DesktopApp::ExitApplication() { RequestShutdown(0); }

int DesktopApp::Run() {
  if (anotherInstance_) {
    if (!boxClosed_) dispatcher_.Run();
    return 0;
  }
  // A shutdown already taken (its step ran in a pass before the loop) ends it at once.
  const int code = endedWith_ ? *endedWith_ : dispatcher_.Run();
  OnExit();
  return code;
}

void DesktopApp::OnExit() {
  if (exited_) return;
  exited_ = true;
  Log::WriteLine("Tallyrig is shutting down...");
  using Controllers::ControllerManager;
  ControllerManager::ActiveControllerSet().Remove(activeSetToken_);
  if (watcher_ && services_.StopWatcher) ExitStep("Stopping the game watcher", services_.StopWatcher);
  if (mapper_ && services_.StopMapper) ExitStep("Stopping the input mapper", services_.StopMapper);
  if (controllers_ && services_.StopControllers) ExitStep("Stopping the controllers", services_.StopControllers);
  if (writer_ && services_.StopAddonWriter) ExitStep("Stopping the add-on writer", services_.StopAddonWriter);
  ExitStep("Stopping the overlay", [] { Ui::App::Overlay().Stop(); });
  auto& settings = AppSettings::Default();
  ExitStep("Saving the settings", [&settings] { settings.Save(); });
  settings.PropertyChanged.Remove(saveToken_);
  saving_ = false;
  SingleInstance::Release(instanceLock_);
  if (tray_) tray_->Remove();
  environment_.Platform->SetSessionEndHandler({});
  Ui::App::SetShutdownHandler({});
  Host::SetUiDispatcher({});
}

int DesktopMode::Run(const Args& args) {
  DesktopEnvironment environment = DesktopEnvironment::Default();
  return Run(args, ModeServices::Default(), environment);
}

int DesktopMode::Run(const Args& args, ModeServices services, DesktopEnvironment& environment) {
  DesktopApp app(args, std::move(services), environment);
  app.Start();
  return app.Run();
}

}  // namespace Korvalin
