#pragma once
// The status page: the first page of the main window's carousel. Three sections (the active
// controller and its battery, the game and memory reading, the update check) over a thank-you
// note, the donation picture, the project link and the version line.
//
// The controller and game lines are refreshed once a second by a UI timer while the main
// window is shown: the page starts it when built, the main window stops it when it hides or
// closes and starts it again when it shows (MainWindow::Pages::SetStatusRefresh). With the
// window hidden no timer of the page runs. Each refresh gathers the engine's state into a
// StatusReading in one pass and turns it into lines with StatusLinesFor, a pure rule.
//
// The update check runs once, when the page is built, on a worker thread of its own; its
// reading is posted to the UI thread and shown there (only while the page still exists). A
// tap on the update line opens the update window when the check found this build's asset.
//
// Threads: the UI thread, except the check's worker, which touches no element.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/Gamepad.h"
#include "base/PeriodicWorker.h"
#include "native/Http.h"
#include "ui/MainWindow.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"
#include "ui/update/UpdateCheck.h"

namespace Korvalin::Ui {

// What the status lines are made of, read from the engine and the settings in one pass.
struct StatusReading {
  bool HasController = false;
  Controllers::GamepadType Type = Controllers::GamepadType::None;
  int Battery = 0;         // as the pad reports it
  std::string DeviceName;  // a PlayStation-type pad's family name ("DualSense")
  bool IsXInput9 = false;
  bool GameRunning = false;
  bool MemoryReadingEnabled = false;
  bool MemoryAttached = false;
  bool DonationDisabled = false;
};

struct StatusLines {
  std::string Controller;
  std::string Battery;
  // Whether the warning line shows; nullopt leaves it as it was (no active controller).
  std::optional<bool> ShowWarning;
  std::string Game;
  std::string Memory;
  bool ShowThanks = true;
};

inline constexpr const char* kXInput9Warning =
    "Your system is using the DirectX 9 Xinput library. You will not be able to use the Xbox Guide button.";

StatusLines StatusLinesFor(const StatusReading& reading);
// The active controller, the game watcher, the memory reader and AppSettings::Default.
StatusReading ReadEngineStatus();

class MainPage : public UserControl {
 public:
  struct Options {
    std::function<StatusReading()> ReadStatus = ReadEngineStatus;
    std::string FeedUrl;                  // empty: the build's release feed
    std::optional<Update::Version> Current;  // empty: the program's own version
    bool CheckForUpdates = true;          // the gallery shows fixed outcomes instead
    // Opens the update window for the release; empty: an UpdateWindow as a modal dialog of
    // the main window.
    std::function<void(const Update::UpdateRelease&)> OpenUpdateWindow;
  };

  MainPage(Platform& platform, Options options);
  explicit MainPage(Platform& platform) : MainPage(platform, Options{}) {}
  ~MainPage() override;

  // The main window's pages with this page at index 0 (on the current dispatcher's platform).
  static void PlugInto(MainWindow::Pages& pages);

  // The refresh timer (1 s, on the UI thread).
  void StartRefresh();
  void StopRefresh();
  bool Refreshing() const { return timer_.IsActive(); }

  // One refresh of the controller, game and note lines.
  void UpdateUi();
  // Shows the check's outcome on the update line and keeps the release it found.
  void ShowUpdateReading(const Update::FeedReading& reading);
  const std::optional<Update::UpdateRelease>& Release() const { return release_; }

  // Handlers.
  void TextUpdateStatus1_Click();
  void DonateButton_Click();
  void GitLink_Click();
  void DonateButton_ImageReaction(bool entered);

  // The named elements.
  TextBlock& TextControllerStatus1() const { return *controller1_; }
  TextBlock& TextControllerStatus2() const { return *controller2_; }
  TextBlock& TextControllerStatus3() const { return *controller3_; }
  TextBlock& TextWoWStatus1() const { return *wow1_; }
  TextBlock& TextWoWStatus2() const { return *wow2_; }
  TextBlock& TextUpdateStatus1() const { return *update1_; }
  Image& ImageUpdateIcon() const { return *updateIcon_; }
  StackPanel& PanelDonate() const { return *panelDonate_; }
  Image& DonateButton() const { return *donate_; }
  TextBlock& GitLink() const { return *gitLink_; }
  TextBlock& TextVersion() const { return *version_; }
  // The resource name of the picture shown by ImageUpdateIcon and by DonateButton.
  const std::string& UpdatePicture() const { return updatePicture_; }
  const std::string& DonatePicture() const { return donatePicture_; }

  static constexpr Native::Duration kRefreshInterval = std::chrono::seconds(1);
  static constexpr Color kWarningColor = Color::FromArgb(0xFFFF0000);
  static constexpr Color kLinkColor = Color::FromArgb(0xFF6495ED);
  static constexpr Color kVersionColor = Color::FromArgb(0xFF7F7F7F);

 private:
  // The layout in named parts, top to bottom.
  void Build();
  void BuildStatusSections(StackPanel& column);
  void BuildUpdateSection(StackPanel& column);
  void BuildThanks(StackPanel& column);
  void BuildLinks(StackPanel& column);
  void InitializeMainWindow();
  void Recolour(BaseTheme base);
  void SetUpdatePicture(const std::string& resource);
  void SetDonatePicture(const std::string& resource);
  PeriodicWorker::Next CheckPass();

  Platform& platform_;
  Options options_;
  Dispatcher* dispatcher_ = nullptr;
  TimerHandle timer_;
  std::optional<Update::UpdateRelease> release_;
  std::string updatePicture_;
  std::string donatePicture_;

  std::vector<TextBlock*> bodyTexts_;      // recoloured with the theme
  std::vector<RectangleShape*> separators_;
  TextBlock* controller1_ = nullptr;
  TextBlock* controller2_ = nullptr;
  TextBlock* controller3_ = nullptr;
  TextBlock* wow1_ = nullptr;
  TextBlock* wow2_ = nullptr;
  TextBlock* update1_ = nullptr;
  Image* updateIcon_ = nullptr;
  StackPanel* panelDonate_ = nullptr;
  Image* donate_ = nullptr;
  TextBlock* gitLink_ = nullptr;
  TextBlock* version_ = nullptr;

  ThemeListener styleListener_;
  Event<>::Token appThemeToken_ = 0;
  std::vector<std::unique_ptr<Window>> updateWindows_;

  // The update check: one pass on its own thread; its result goes to the UI thread only while
  // `alive_` lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Native::HttpCancel checkCancel_;
  bool checkDone_ = false;  // worker thread only
  PeriodicWorker checker_;
};

}  // namespace Korvalin::Ui
