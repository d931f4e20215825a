#pragma once
// The mode without "-nogui": the desktop application. In this order, on the first thread,
// which becomes the UI thread: the single-instance lock (another instance shows only the
// "Already running" box and ends with exit code 0: no window, no setting touched, no service
// started), then every settings change saved at once, the tray icon, the main window with the
// stored theme and the status page, and its show or hide posted to the loop. Once the window's
// first frame is drawn (at once when it stays hidden) the bindings are loaded, the services
// started (add-on writer, game watcher, controllers, mapper) and the settings pages built: the
// window shows without waiting for them, and they are there before a click can reach them (the
// loop takes posted work before input). The loop runs until RequestShutdown (the tray's
// "Exit", the game's end with "-term"/"-dterm", later the update hand-over and the settings
// reset) or until the main window closes, whatever other windows (the overlay) still exist;
// then the exit steps run and the loop's exit code is the process's: 0, or 1 when the main
// window could not be built.
//
// DesktopApp holds the steps so tests can drive them on the headless platform; DesktopMode::Run
// is the whole mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/AppSettings.h"
#include "app/ModeServices.h"
#include "native/NamedMutex.h"
#include "ui/MainWindow.h"
#include "ui/TrayIcon.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Platform.h"

namespace Korvalin {

// What the mode needs of the system it runs on; DesktopEnvironment::Default gives the real one
// (the Win32 backend on Windows, the headless one natively).
struct DesktopEnvironment {
  std::unique_ptr<Ui::Platform> Platform;
  std::function<std::unique_ptr<Ui::TrayIcon>()> MakeTray;
  // The main window's pages; empty: MainWindow::DefaultPages.
  Ui::MainWindow::PageFactory Pages;

  static DesktopEnvironment Default();
};

class DesktopApp {
 public:
  using Args = std::vector<std::string>;
  DesktopApp(Args args, ModeServices services, DesktopEnvironment& environment);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  enum class Started { Running, AnotherInstance };
  // The start-up steps up to the posted show or hide. On the second-instance path it shows
  // the "Already running" box (the program's own, with no owner) and nothing else.
  Started Start();
  // Runs the loop until the UI ends, then the exit steps; the loop's exit code. On the
  // second-instance path it runs the loop only until the box is closed and returns 0.
  int Run();
  // Any thread: ends the loop with the code (posted, so the caller never runs the exit steps).
  void RequestShutdown(int exitCode);

  // The tray's two commands.
  void ShowMainWindow();
  void ExitApplication();

  Ui::MainWindow* Window() const { return window_.get(); }
  Ui::Dispatcher& Dispatcher() { return dispatcher_; }
  Ui::Platform& Platform() { return *environment_.Platform; }

  // The window stays hidden at start when HideAtStartup and RunInBackground are both on, or
  // when any argument contains "-rg:" (the game was started from the command line).
  static bool StartsHidden(const AppSettings& settings, const Args& args);
  // The watcher's action when the followed game ended with "-term" or "-dterm".
  static WorldOfWarcraft::ProcessManager::AfterGame GameEnded();

 private:
  void FinishStart();
  void StartServices();
  void CreateMainWindow();
  void StripCaptionUnderWine();
  void OnExit();

  Args args_;
  ModeServices services_;
  DesktopEnvironment& environment_;
  Ui::Dispatcher dispatcher_;
  std::unique_ptr<Native::NamedMutex> instanceLock_;
  std::unique_ptr<Ui::TrayIcon> tray_;
  std::unique_ptr<Ui::MainWindow> window_;
  bool saving_ = false;
  uint64_t saveToken_ = 0;       // AppSettings::PropertyChanged
  uint64_t activeSetToken_ = 0;  // ControllerManager::ActiveControllerSet
  bool writer_ = false, watcher_ = false, controllers_ = false, mapper_ = false;
  bool trayShown_ = false;  // the tray icon was added: the window may hide to it
  bool exited_ = false;
  bool finished_ = false;  // FinishStart ran
  bool anotherInstance_ = false, boxClosed_ = false;
  std::optional<int> endedWith_;  // the shutdown's exit code once its step ran
};

class DesktopMode {
 public:
  using Args = std::vector<std::string>;
  static int Run(const Args& args);
  static int Run(const Args& args, ModeServices services, DesktopEnvironment& environment);
};

}  // namespace Korvalin
