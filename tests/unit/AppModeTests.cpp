// The desktop mode on the headless backend with fake time, recording services and a fake tray.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "AppTestSupport.h"
#include "settings/AppSettings.h"
#include "app/DesktopMode.h"
#include "base/Host.h"
#include "app/SingleInstance.h"
#include "native/sim/SimTime.h"
#include "tests/TestFiles.h"
#include "ui/App.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace Korvalin {
namespace {

using namespace std::chrono_literals;

class FakeTray : public Ui::TrayIcon {
 public:
  explicit FakeTray(FakeTray** self, bool accepts = true) : accepts_(accepts) { *self = this; }
  ~FakeTray() override { removed = true; }
  // Refused, as a shell without a notification area would refuse it.
  bool Add(const Ui::TrayIconOptions& o) override {
    options = o;
    added = accepts_;
    return accepts_;
  }
  void Remove() override { removed = true; }
  // Chooses the menu entry with that text, as a click would.
  void Choose(std::string_view text) {
    for (const auto& entry : options.Menu)
      if (entry.Text == text) entry.Invoked();
  }
  Ui::TrayIconOptions options;
  bool added = false;
  bool removed = false;

 private:
  bool accepts_;
};

class DesktopModeTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Ui::App::ResetTheme();
    auto platform = std::make_unique<Ui::Headless::HeadlessPlatform>();
    headless = platform.get();
    environment.Platform = std::move(platform);
    environment.MakeTray = [this] { return std::make_unique<FakeTray>(&tray, trayAccepts); };
  }
  void TearDown() override {
    app.reset();
    WorkingFolderTest::TearDown();
  }

  ModeServices Recording() {
    auto record = [this](std::string name) {
      return [this, name] {
        std::lock_guard guard(lock);
        calls.push_back(name);
      };
    };
    auto startWatcher = [this, record](ModeServices::GameEndedAction action) {
      gameEnded = std::move(action);
      record("StartWatcher")();
    };
    return {record("LoadBindings"),    record("StartControllers"), record("StartMapper"),
            startWatcher,              record("StopMapper"),       record("StopControllers"),
            record("StopWatcher"),     record("StartAddonWriter"), record("StopAddonWriter")};
  }

  DesktopApp::Started Start(std::vector<std::string> args = {}) {
    app = std::make_unique<DesktopApp>(std::move(args), Recording(), environment);
    const auto started = app->Start();
    headless->RunUntilIdle();
    return started;
  }
  // Runs the loop once the shutdown was asked for; the exit code.
  int RunToEnd() { return app->Run(); }
  Ui::Headless::HeadlessWindow* MainBackend() const {
    return app->Window() ? headless->Find(*app->Window()) : nullptr;
  }

  Native::Sim::FakeTimeScope fakeTime;
  DesktopEnvironment environment;
  Ui::Headless::HeadlessPlatform* headless = nullptr;
  FakeTray* tray = nullptr;
  bool trayAccepts = true;
  std::unique_ptr<DesktopApp> app;
  std::mutex lock;
  std::vector<std::string> calls;
  ModeServices::GameEndedAction gameEnded;
};

const std::vector<std::string> kStarted = {"LoadBindings", "StartAddonWriter", "StartWatcher", "StartControllers",
                                           "StartMapper"};
const std::vector<std::string> kStopped = {"StopWatcher", "StopMapper", "StopControllers", "StopAddonWriter"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DesktopModeTest, StartsInOrderShowsTheWindowAndTrayThenExitsInOrder) {
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  EXPECT_EQ(calls, kStarted);
  EXPECT_TRUE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->options.Tooltip, "Korvalin");
  EXPECT_FALSE(tray->options.IconBytes.empty());
  ASSERT_EQ(tray->options.Menu.size(), 3u);
  EXPECT_EQ(tray->options.Menu[0].Text, "Korvalin");
  EXPECT_EQ(tray->options.Menu[1].Text, "");
  EXPECT_EQ(tray->options.Menu[2].Text, "Exit");

  auto* backend = MainBackend();
  ASSERT_NE(backend, nullptr);
  EXPECT_TRUE(backend->Shown);
  EXPECT_EQ(backend->Title, "Korvalin");
  EXPECT_FALSE(backend->Options.SystemChrome);
  EXPECT_FALSE(backend->Options.Resizable);
  EXPECT_EQ(backend->Rect.Width, 300);
  EXPECT_EQ(backend->Rect.Height, 530);
  // Centred on the work area.
  EXPECT_EQ(backend->Rect.X, (1920 - 300) / 2);
  EXPECT_EQ(backend->Rect.Y, (1040 - 530) / 2);

  tray->Choose("Exit");
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(calls, Join(kStarted, kStopped));
  EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_TRUE(tray->removed);
  EXPECT_TRUE(std::filesystem::exists("settings.json"));  // saved at exit even without a change
}

// The box is the program's own, standing alone; closed by its button or its close box, the
// mode ends with 0 and has built nothing else.
TEST_F(DesktopModeTest, ASecondInstanceShowsOnlyTheBoxTouchesNoSettingAndEndsWithZero) {
  Testing::WriteFile("settings.json", "{\r\n  \"AppTheme\": \"Light\"\r\n}");
  const std::string before = Testing::ReadFile("settings.json");
  Native::Sim::HoldMutexElsewhere(SingleInstance::MutexName());
  struct Case {
    const char* name;
    bool closeBox;  // the title bar's close button instead of OK
    bool beforeTheLoop;
  };
  for (const Case c : {Case{"OK", false, true}, Case{"close box", true, true}, Case{"OK in the loop", false, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Start(), DesktopApp::Started::AnotherInstance);
    ASSERT_EQ(Ui::MessageBox::OpenCount(), 1u);
    Ui::MessageBox& box = *Ui::MessageBox::OpenBox(0);
    EXPECT_EQ(box.Title.Get(), "Already running");
    EXPECT_EQ(box.MessageText().Text.Get(), "Another instance of Tallyrig is already open");
    EXPECT_TRUE(box.OkButton().IsVisible.Get());
    ASSERT_EQ(headless->AllWindows().size(), 1u);  // the box alone, with no owner
    EXPECT_TRUE(headless->Of(box).Shown);
    EXPECT_EQ(app->Window(), nullptr);
    EXPECT_EQ(tray, nullptr);
    auto close = [&] {
      box.UpdateLayout();
      Ui::Element& target = c.closeBox ? static_cast<Ui::Element&>(box.GetTitleBar().CloseButton())
                                       : static_cast<Ui::Element&>(box.OkButton());
      const Ui::Rect b = target.Bounds();
      headless->Click(box, {b.X + b.Width / 2, b.Y + b.Height / 2});
    };
    if (c.beforeTheLoop) {
      close();
      headless->RunUntilIdle();
    } else {
      // Clicked while the loop runs, from a posted step as the system's input would come.
      app->Dispatcher().Post(close);
    }
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(Ui::MessageBox::OpenCount(), 0u);
    EXPECT_TRUE(headless->AllWindows().empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Testing::ReadFile("settings.json"), before);
    app.reset();
  }
}

TEST_F(DesktopModeTest, IgnoreMutexTakesNoLockAndReleasesNothing) {
  Native::Sim::HoldMutexElsewhere(SingleInstance::MutexName());
  ASSERT_EQ(Start({"--ignore-mutex"}), DesktopApp::Started::Running);
  EXPECT_EQ(Ui::MessageBox::OpenCount(), 0u);
  EXPECT_EQ(calls, kStarted);
  EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  app->ExitApplication();
  EXPECT_EQ(RunToEnd(), 0);
}

TEST_F(DesktopModeTest, TheWindowStartsHiddenOrShownByTheRule) {
  struct Case {
    const char* name;
    bool hideAtStartup, runInBackground;
    std::vector<std::string> args;
    bool hidden;
  };
  const Case cases[] = {
      {"defaults", false, false, {}, false},
      {"hide at start-up alone", true, false, {}, false},
      {"in the background alone", false, true, {}, false},
      {"both", true, true, {}, true},
      {"game started from the command line", false, false, {"-rg:C:\\Wow\\Wow.exe"}, true},
      {"marker inside an argument", false, false, {"x-rg:Game.exe"}, true},
      {"other letter case", false, false, {"-RG:Game.exe"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings settings;
    settings.SetHideAtStartup(c.hideAtStartup);
    settings.SetRunInBackground(c.runInBackground);
    EXPECT_EQ(DesktopApp::StartsHidden(settings, c.args), c.hidden);
  }
}

TEST_F(DesktopModeTest, StartedHiddenOnlyTheTrayShowsAndItsEntryShowsTheWindow) {
  AppSettings::Default().SetRunInBackground(true);
  AppSettings::Default().SetHideAtStartup(true);
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  EXPECT_TRUE(tray->added);
  EXPECT_TRUE(MainBackend() == nullptr || !MainBackend()->Shown);
  // Nothing of the UI wakes while the window is hidden.
  EXPECT_EQ(headless->Deadline(), Native::kNoDeadline);

  tray->Choose("Korvalin");
  headless->RunUntilIdle();
  ASSERT_NE(MainBackend(), nullptr);
  EXPECT_TRUE(MainBackend()->Shown);
  app->ExitApplication();
  EXPECT_EQ(RunToEnd(), 0);
}

TEST_F(DesktopModeTest, EverySettingsChangeIsSavedAtOnce) {
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  std::filesystem::remove("settings.json");
  AppSettings::Default().SetCursorSpeed(23);
  ASSERT_TRUE(std::filesystem::exists("settings.json"));
  EXPECT_NE(Testing::ReadFile("settings.json").find("\"CursorSpeed\": 23"), std::string::npos);
  app->ExitApplication();
  RunToEnd();
  // After the mode ended a change is no longer saved.
  std::filesystem::remove("settings.json");
  AppSettings::Default().SetCursorSpeed(24);
  EXPECT_FALSE(std::filesystem::exists("settings.json"));
}

TEST_F(DesktopModeTest, TheGameEndingWithTermEndsTheUiThroughItsExitSteps) {
  Host::SetWaitForExit(true);
  ASSERT_EQ(Start({"-dterm"}), DesktopApp::Started::Running);
  ASSERT_TRUE(gameEnded);
  // The watcher runs the action on its own thread; the exit steps run on the UI thread.
  std::thread watcher([&] { EXPECT_EQ(gameEnded(), WorldOfWarcraft::ProcessManager::AfterGame::KeepWatching); });
  watcher.join();
  EXPECT_EQ(calls, kStarted);
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(calls, Join(kStarted, kStopped));
  Host::SetWaitForExit(false);
}

TEST_F(DesktopModeTest, ClosingTheWindowHidesItInTheBackgroundOrEndsTheProgram) {
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "in the background" : "not in the background");
    calls.clear();
    tray = nullptr;
    AppSettings::Default().SetRunInBackground(background);
    ASSERT_EQ(Start(), DesktopApp::Started::Running);
    auto* backend = MainBackend();
    ASSERT_NE(backend, nullptr);
    headless->RequestClose(*backend);
    headless->RunUntilIdle();
    if (background) {
      EXPECT_FALSE(app->Window()->IsClosed());
      EXPECT_FALSE(app->Window()->IsShown());
      EXPECT_EQ(calls, kStarted);
      tray->Choose("Korvalin");
      headless->RunUntilIdle();
      EXPECT_TRUE(app->Window()->IsShown());
      tray->Choose("Exit");
    } else {
      EXPECT_TRUE(app->Window()->IsClosed());
    }
    EXPECT_EQ(RunToEnd(), 0);
    EXPECT_EQ(calls, Join(kStarted, kStopped));
    app.reset();
  }
}

// Without a tray icon nothing could bring a hidden window back: it neither starts hidden nor
// hides when closed; closing it ends the program.
TEST_F(DesktopModeTest, WhenTheTrayIconCannotBeAddedTheWindowStaysReachable) {
  trayAccepts = false;
  AppSettings::Default().SetRunInBackground(true);
  AppSettings::Default().SetHideAtStartup(true);
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(tray->added);
  ASSERT_NE(MainBackend(), nullptr);
  EXPECT_TRUE(MainBackend()->Shown);
  EXPECT_NE(Testing::ReadFile("log.txt").find("There is no notification icon to come back from, so the window is shown."),
            std::string::npos);
  headless->RequestClose(*MainBackend());
  headless->RunUntilIdle();
  EXPECT_TRUE(app->Window()->IsClosed());
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(calls, Join(kStarted, kStopped));
}

// Logoff and shutdown: the system may end the process as soon as the session-end message is
// answered, so the exit steps run while it is handled, shown or hidden.
TEST_F(DesktopModeTest, TheSessionEndingRunsTheExitStepsBeforeTheSystemEndsTheProcess) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    calls.clear();
    AppSettings::Default().SetRunInBackground(hidden);
    AppSettings::Default().SetHideAtStartup(hidden);
    ASSERT_EQ(Start(), DesktopApp::Started::Running);
    std::filesystem::remove("settings.json");
    headless->EndSession();
    EXPECT_EQ(calls, Join(kStarted, kStopped)) << "before the handler returns";
    EXPECT_TRUE(std::filesystem::exists("settings.json"));
    EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
    EXPECT_TRUE(tray->removed);
    EXPECT_NE(Testing::ReadFile("log.txt").find("The session is ending."), std::string::npos);
    if (calls.size() == kStarted.size()) app->RequestShutdown(0);  // a build that missed it does not wait forever
    EXPECT_EQ(RunToEnd(), 0);
    EXPECT_EQ(calls, Join(kStarted, kStopped)) << "the steps ran once";
    app.reset();
    headless->EndSession();  // after the mode ended: nothing
    EXPECT_EQ(calls, Join(kStarted, kStopped));
  }
}

TEST_F(DesktopModeTest, TheMainWindowClosedEndsTheUiWhileAnotherWindowIsOpen) {
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  Ui::Window other(*headless);  // as the overlay would be
  other.Show();
  headless->RunUntilIdle();
  app->Window()->Close();
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(calls, Join(kStarted, kStopped));
}

// The window shows first: its first frame is drawn before the bindings load, the services
// start and the settings pages are built. Started hidden, they follow at once, with no frame.
TEST_F(DesktopModeTest, TheServicesAndTheSettingsFollowTheFirstFrame) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    AppSettings::Default().SetRunInBackground(hidden);
    AppSettings::Default().SetHideAtStartup(hidden);
    calls.clear();
    std::optional<int> framesAtLoad;
    auto services = Recording();
    services.LoadBindings = [this, &framesAtLoad, load = services.LoadBindings] {
      framesAtLoad = MainBackend() ? MainBackend()->PaintCount : 0;
      load();
    };
    app = std::make_unique<DesktopApp>(std::vector<std::string>{}, std::move(services), environment);
    ASSERT_EQ(app->Start(), DesktopApp::Started::Running);
    EXPECT_TRUE(calls.empty());
    ASSERT_NE(app->Window(), nullptr);
    EXPECT_FALSE(app->Window()->IsBuildComplete());
    headless->RunUntilIdle();
    EXPECT_EQ(calls, kStarted);
    ASSERT_TRUE(framesAtLoad.has_value());
    EXPECT_EQ(*framesAtLoad, hidden ? 0 : 1);
    EXPECT_TRUE(app->Window()->IsBuildComplete());
    EXPECT_EQ(app->Window()->PageCarousel().PageCount(), 2u);
    app->ExitApplication();
    EXPECT_EQ(RunToEnd(), 0);
    EXPECT_EQ(calls, Join(kStarted, kStopped));
    app.reset();
  }
}

TEST_F(DesktopModeTest, AShutdownRequestedThroughTheAppCarriesItsExitCode) {
  ASSERT_EQ(Start(), DesktopApp::Started::Running);
  Ui::App::RequestShutdown(3);
  EXPECT_EQ(RunToEnd(), 3);
  // With the UI ended the request reaches nobody.
  Ui::App::RequestShutdown(4);
}

TEST_F(DesktopModeTest, AServiceFailingAtExitStillLeavesSettingsSavedAndTheLockReleased) {
  auto services = Recording();
  services.StopMapper = [] { throw std::runtime_error("mapper stuck"); };
  app = std::make_unique<DesktopApp>(std::vector<std::string>{}, std::move(services), environment);
  ASSERT_EQ(app->Start(), DesktopApp::Started::Running);
  headless->RunUntilIdle();  // the first frame, then the services
  std::filesystem::remove("settings.json");
  app->ExitApplication();
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(calls, Join(kStarted, {"StopWatcher", "StopControllers", "StopAddonWriter"}));
  EXPECT_TRUE(std::filesystem::exists("settings.json"));
  EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
}

}  // namespace
}  // namespace Korvalin
