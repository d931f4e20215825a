// The status page on the headless backend with fake time: the status lines for each engine
// state, the refresh that runs only while the main window is shown, the donation picture and
// note, the links, and the update line for each outcome of the check over the simulated
// HTTPS seam.
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "KorvalinBuild.h"
#include "UiKitTestSupport.h"
#include "settings/AppSettings.h"
#include "native/sim/SimHttp.h"
#include "native/sim/SimEnvironment.h"
#include "ui/App.h"
#include "ui/MainPage.h"
#include "ui/MainWindow.h"
#include "ui/UpdateWindow.h"

namespace Korvalin::Ui {
namespace {

using Controllers::GamepadType;
using namespace std::chrono_literals;

// Checks the wording of the status lines from plain readings, then runs the status page inside a
// main window under fake time. The page reads the fixture's status through a callback, so a test
// changes status, advances a second and looks at the texts. The update check runs on a real thread
// against the response scripted for this address, so the script has to be in place before the
// window is made, and the test then pumps until the result shows. The page belongs to its window;
// the fixture only points at it.
const std::string kFeed = "https://api.test/repos/korvalin/korvalin/releases/latest";

TEST(StatusLines, FollowTheEngineState) {
  struct Case {
    const char* what;
    StatusReading reading;
    const char* controller;
    const char* battery;
    // Three answers, not two: true shows the warning, false hides it, and nullopt, given when
    // there is no controller, leaves the line as it was.
    std::optional<bool> warning;
    const char* game;
    const char* memory;
  };
  // Builds a reading with a controller present and nothing else set, so the game and memory lines
  // of these cases show their defaults.
  const auto pad = [](GamepadType type, int battery, std::string name = "", bool xinput9 = false) {
    StatusReading r;
    r.HasController = true;
    r.Type = type;
    r.Battery = battery;
    r.DeviceName = std::move(name);
    r.IsXInput9 = xinput9;
    return r;
  };
  StatusReading running;
  running.GameRunning = true;
  // The same reading as running: the game is up but MemoryReadingEnabled keeps its default. That
  // switch decides first, so the line says disabled, while the switch on without a game says
  // unavailable.
  StatusReading memoryOff = running;
  StatusReading memoryNoGame;
  memoryNoGame.MemoryReadingEnabled = true;
  StatusReading attached = running;
  attached.MemoryReadingEnabled = true;
  attached.MemoryAttached = true;
  const Case cases[] = {
      {"no controller", StatusReading{}, "No active controller", "No information available", std::nullopt,
       "World of Warcraft is not running", "Memory reading is disabled"},
      {"DualSense", pad(GamepadType::PlayStation, 80, "DualSense"), "DualSense connected", "Battery is at 80%", false,
       "World of Warcraft is not running", "Memory reading is disabled"},
      {"XInput pad", pad(GamepadType::Xbox, 100), "Xinput controller connected", "Battery is at 100%", false,
       "World of Warcraft is not running", "Memory reading is disabled"},
      {"battery above 100", pad(GamepadType::PlayStation, 150, "DualShock 4"), "DualShock 4 connected",
       "Battery is at 100%", false, "World of Warcraft is not running", "Memory reading is disabled"},
      {"DirectX 9 XInput", pad(GamepadType::Xbox, 40, "", true), "Xinput controller connected", "Battery is at 40%",
       true, "World of Warcraft is not running", "Memory reading is disabled"},
      {"DirectX 9 flag on a PlayStation pad", pad(GamepadType::PlayStation, 40, "Switch Pro", true),
       "Switch Pro connected", "Battery is at 40%", false, "World of Warcraft is not running",
       "Memory reading is disabled"},
      {"game running, memory off", memoryOff, "No active controller", "No information available", std::nullopt,
       "World of Warcraft is running", "Memory reading is disabled"},
      {"memory on, no game", memoryNoGame, "No active controller", "No information available", std::nullopt,
       "World of Warcraft is not running", "Memory reading is unavailable"},
      {"memory attached", attached, "No active controller", "No information available", std::nullopt,
       "World of Warcraft is running", "Memory reading is enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StatusLines lines = StatusLinesFor(c.reading);
    EXPECT_EQ(lines.Controller, c.controller);
    EXPECT_EQ(lines.Battery, c.battery);
    // Compares optionals, so a nullopt where false is expected fails, and the other way round.
    EXPECT_EQ(lines.ShowWarning, c.warning);
    EXPECT_EQ(lines.Game, c.game);
    EXPECT_EQ(lines.Memory, c.memory);
    // No reading in the table sets DonationDisabled, so the thanks are due in each case, whatever
    // the controller or game does.
    EXPECT_TRUE(lines.ShowThanks);
  }
}

// Windows are locals of the tests and so are destroyed before these members. That order matters:
// the page's callbacks point back into the fixture and its window uses the platform.
class MainPageTest : public Korvalin::Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    // The simulated HTTP, the environment and the theme are shared by the whole process, not held
    // by the fixture, so what an earlier test scripted would otherwise still answer here.
    Native::Sim::ResetHttp();
    Native::Sim::ResetEnvironment();
    App::ResetTheme();
  }
  void TearDown() override {
    Native::Sim::ResetHttp();
    WorkingFolderTest::TearDown();
  }

  // The update check is off unless asked for, so tests about other lines start no request and no
  // thread.
  MainPage::Options PageOptions(bool check = false) {
    MainPage::Options o;
    // Returns a copy of status at the moment of the call, which is how a test's later changes
    // reach the page at its next refresh.
    o.ReadStatus = [this] { return status; };
    o.FeedUrl = kFeed;
    o.Current = Update::Version{{1, 1, 0, -1}};
    o.CheckForUpdates = check;
    // Records the request instead of opening a window, so a test can count the calls and look at
    // the release handed over.
    o.OpenUpdateWindow = [this](const Update::UpdateRelease& r) { opened.push_back(r); };
    return o;
  }

  // The main window with the page at index 0, shown.
  std::unique_ptr<MainWindow> Window(bool check = false) {
    // Builds the pages through a callback that also sets the fixture's page pointer. Use that
    // pointer only after this method has returned and while the window it returned is alive.
    auto window = std::make_unique<MainWindow>(platform, [this, check] {
      MainWindow::Pages pages = MainWindow::PlaceholderPages();
      auto made = std::make_unique<MainPage>(platform, PageOptions(check));
      // The pointer is taken before the move, which leaves made empty.
      page = made.get();
      pages.Status = std::move(made);
      // Captures this page's pointer by value. Going through the member would switch whichever
      // page a later call of Window had stored there.
      pages.SetStatusRefresh = [p = page](bool on) { on ? p->StartRefresh() : p->StopRefresh(); };
      return pages;
    });
    window->ShowMain();
    platform.RunUntilIdle();
    return window;
  }

  // The clock moves first and the pump follows, since a timer's callback runs only when the loop
  // is pumped at or after its due time.
  void Advance(Native::Duration d) {
    Native::Sim::AdvanceTime(d);
    platform.RunUntilIdle();
  }
  // Pumps the UI thread until `done` holds (the check runs on a real thread).
  template <typename Done>
  bool PumpUntil(Done done) {
    // Gives up after 5000 rounds of at least 1 ms, so five seconds or more of real time. The fake
    // clock stands still meanwhile, so waiting here does not bring the page's one-second refresh
    // closer.
    for (int i = 0; i < 5000; ++i) {
      // Pumps before asking, so that work the check's thread has posted to the UI thread is
      // applied by the time the condition reads the page.
      platform.RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Bounds come from the last layout, so the tests call UpdateLayout before they aim a click or a
  // move at this point.
  static Point Centre(const Element& e) {
    const Rect b = e.Bounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }
  // Scripts the answer for the one address the page asks. Call it before making a window with the
  // check on, or the request may go out first and find nothing.
  void ServeFeed(const std::string& body, int status = 200) {
    Native::Sim::HttpScript s;
    s.status = status;
    s.body = body;
    Native::Sim::SetHttpResponse(kFeed, s);
  }

  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};
  StatusReading status;
  // Not owned: it dangles once its window is destroyed, and the next Window call overwrites it.
  MainPage* page = nullptr;
  std::vector<Update::UpdateRelease> opened;
};

TEST_F(MainPageTest, LinesShowTheirInitialTextsUntilTheFirstRefreshASecondLater) {
  auto window = Window();
  // Set only after the window is up. The texts checked next are still the initial ones, so showing
  // the page does not refresh it by itself.
  status.HasController = true;
  status.Type = GamepadType::Xbox;
  status.Battery = 55;
  EXPECT_EQ(page->TextControllerStatus1().Text.Get(), "Controller connection status");
  EXPECT_EQ(page->TextWoWStatus2().Text.Get(), "Memory reading status");
  EXPECT_EQ(page->TextVersion().Text.Get(), "Tallyrig Version " + std::string(Build::kVersion));
  // 999 ms and then 1 ms pin the first refresh to exactly one second: not a moment earlier, and no
  // later.
  Advance(999ms);
  EXPECT_EQ(page->TextControllerStatus1().Text.Get(), "Controller connection status");
  Advance(1ms);
  EXPECT_EQ(page->TextControllerStatus1().Text.Get(), "Xinput controller connected");
  EXPECT_EQ(page->TextControllerStatus2().Text.Get(), "Battery is at 55%");
  EXPECT_EQ(page->TextWoWStatus1().Text.Get(), "World of Warcraft is not running");
  // A second change after the first refresh shows that the timer repeats.
  status.Battery = 20;
  Advance(1s);
  EXPECT_EQ(page->TextControllerStatus2().Text.Get(), "Battery is at 20%");
}

TEST_F(MainPageTest, WarningLineStaysAsItWasWhenTheControllerGoes) {
  auto window = Window();
  status.HasController = true;
  status.Type = GamepadType::Xbox;
  status.IsXInput9 = true;
  Advance(1s);
  EXPECT_TRUE(page->TextControllerStatus3().IsVisible.Get());
  EXPECT_EQ(page->TextControllerStatus3().Text.Get(), kXInput9Warning);
  EXPECT_EQ(page->TextControllerStatus3().Foreground.Get(), MainPage::kWarningColor);
  // An empty reading has no controller, so its warning is nullopt and the visible line is left
  // alone, while the controller line does change.
  status = StatusReading{};
  Advance(1s);
  EXPECT_EQ(page->TextControllerStatus1().Text.Get(), "No active controller");
  EXPECT_TRUE(page->TextControllerStatus3().IsVisible.Get());
}

TEST_F(MainPageTest, RefreshRunsOnlyWhileTheWindowIsShownAndComesBackWithIt) {
  auto window = Window();
  EXPECT_TRUE(page->Refreshing());
  window->HideMain();
  EXPECT_FALSE(page->Refreshing());
  status.GameRunning = true;
  // Five periods pass while hidden. The text stays at its initial value although GameRunning is
  // already true, so no refresh ran.
  Advance(5s);
  EXPECT_EQ(page->TextWoWStatus1().Text.Get(), "Game process status");  // no timer while hidden
  window->ShowMain();
  EXPECT_TRUE(page->Refreshing());
  // Showing the window starts a fresh period: the new text is there one second after the window
  // came back.
  Advance(1s);
  EXPECT_EQ(page->TextWoWStatus1().Text.Get(), "World of Warcraft is running");
  // Closing ends the refresh as well.
  window->RequestClose();
  EXPECT_FALSE(page->Refreshing());
}

TEST_F(MainPageTest, DonationPictureHidesOnceAtStartTheNoteFollowsTheSetting) {
  // The picture depends on atStart alone. The note follows the present value at each refresh:
  // noteFirst is the opposite of atStart, noteLater the opposite of later.
  struct Case {
    bool atStart;
    bool later;
    bool picture;
    bool noteFirst;
    bool noteLater;
  };
  const Case cases[] = {
      {false, false, true, true, true},
      {true, true, false, false, false},
      {false, true, true, true, false},   // the note hides, the picture stays
      {true, false, false, false, true},  // the note comes back, the picture does not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.atStart << c.later);
    // The setting and the reading carry the same flag and are changed together. This comes before
    // Window because the picture's visibility is settled once, when the page is made.
    AppSettings::Default().SetDisableDonationButton(c.atStart);
    status.DonationDisabled = c.atStart;
    auto window = Window();
    EXPECT_EQ(page->DonateButton().IsVisible.Get(), c.picture);
    Advance(1s);
    EXPECT_EQ(page->PanelDonate().IsVisible.Get(), c.noteFirst);
    AppSettings::Default().SetDisableDonationButton(c.later);
    status.DonationDisabled = c.later;
    Advance(1s);
    EXPECT_EQ(page->PanelDonate().IsVisible.Get(), c.noteLater);
    // Repeated after the setting changed, to show that the refresh which moved the note left the
    // picture alone.
    EXPECT_EQ(page->DonateButton().IsVisible.Get(), c.picture);
  }
}

TEST_F(MainPageTest, DonationPictureSwapsUnderThePointerAndLinksOpenTheirPages) {
  auto window = Window();
  window->UpdateLayout();
  EXPECT_EQ(page->DonatePicture(), "/Resources/donate.png");
  ASSERT_NE(page->DonateButton().Source.Get(), nullptr);
  platform.Move(*window, Centre(page->DonateButton()));
  EXPECT_EQ(page->DonatePicture(), "/Resources/donate-hover.png");
  // The corner {1, 1} is off the picture, so the pointer leaves it and the normal image returns.
  platform.Move(*window, {1, 1});
  EXPECT_EQ(page->DonatePicture(), "/Resources/donate.png");

  platform.Click(*window, Centre(page->DonateButton()));
  platform.Click(*window, Centre(page->GitLink()));
  EXPECT_EQ(Native::Sim::OpenedWebAddresses(), (std::vector<std::string>{Build::kDonateUrl, Build::kReleasesUrl}));
  // The link shows the issue page, underlined in its blue.
  EXPECT_EQ(page->GitLink().Text.Get(), Build::kIssuesUrl);
  EXPECT_TRUE(page->GitLink().Underline.Get());
  EXPECT_EQ(page->GitLink().Foreground.Get(), MainPage::kLinkColor);

  // A shell that cannot open pages leaves a log line and nothing else.
  Native::Sim::SetOpenWebAddressFails(true);
  page->GitLink_Click();
  // The two clicks above plus this failed attempt make three: the simulated shell records an
  // address even when it refuses to open it.
  EXPECT_EQ(Native::Sim::OpenedWebAddresses().size(), 3u);
}

// Builds the JSON of a release. The arguments are pasted in unescaped, so a quote or backslash in
// them would break it. The assets are objects already joined by commas, or an empty string for
// none.
std::string Feed(const std::string& tag, const std::string& assets) {
  // Each raw string ends at the first bracket followed by a quote, so the quote just before that
  // bracket belongs to the JSON and opens the value.
  return R"({"tag_name":")" + tag + R"(","name":"Release )" + tag + R"(","body":"- **Faster** start","assets":[)" +
         assets + "]}";
}
std::string Asset(const std::string& name, const std::string& url) {
  return R"({"name":")" + name + R"(","browser_download_url":")" + url + R"("})";
}

TEST_F(MainPageTest, UpdateLineShowsEachOutcomeOfTheCheck) {
  const std::string zip = "https://dl.test/korvalin-x86-noaot-net.zip";
  // The package and its signature file, which the check pairs up: a tap must hand over both
  // addresses.
  const std::string withAsset = Asset("korvalin-x86-noaot-net.zip", zip) + "," +
                                Asset("korvalin-x86-noaot-net.zip.sig", zip + ".sig");
  struct Case {
    const char* what;
    // An empty optional differs from an error status: no response is scripted at all, so the
    // request itself fails.
    std::optional<std::string> feed;  // none: nothing answers
    int status;
    const char* text;
    const char* picture;
    // Underline and release are separate results. A newer version without this build's package is
    // underlined as available yet has no release, so tapping it opens nothing.
    bool underlined;
    bool release;
    // Set in exactly the rows whose text reports an error: the line stays short and the tooltip
    // carries more.
    bool tooltip;
  };
  const Case cases[] = {
      {"same version", Feed("1.1.0", withAsset), 200, "You have the latest version.", "/Resources/update-ok.png", false,
       false, false},
      {"older", Feed("1.0.9", withAsset), 200, "You have the latest version.", "/Resources/update-ok.png", false, false,
       false},
      {"four fields count as newer", Feed("1.1.0.0", withAsset), 200, "Version 1.1.0.0 is available now!",
       "/Resources/update-available.png", true, true, false},
      {"newer without the asset", Feed("1.2.0", Asset("other.zip", zip)), 200, "Version 1.2.0 is available now!",
       "/Resources/update-available.png", true, false, false},
      {"tag with a v", Feed("v1.2.0", withAsset), 200, "Error checking for updates!", "/Resources/update-failed.png",
       false, false, true},
      {"asset without its address", Feed("1.2.0", R"({"name":"x"})"), 200, "Error checking for updates!",
       "/Resources/update-failed.png", true, false, true},
      {"server error", Feed("1.2.0", withAsset), 500, "Error checking for updates!", "/Resources/update-failed.png",
       false, false, true},
      {"network down", std::nullopt, 200, "Error checking for updates!", "/Resources/update-failed.png", false, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous row's script; otherwise the row without a feed would get the answer of
    // the row before it.
    Native::Sim::ResetHttp();
    if (c.feed) ServeFeed(*c.feed, c.status);
    auto window = Window(true);
    // The check finishes on its own thread at no fixed moment, so the test waits for the text to
    // change. ASSERT stops here on a timeout, as the checks below would only compare the waiting
    // text.
    ASSERT_TRUE(PumpUntil([&] { return page->TextUpdateStatus1().Text.Get() != "Checking for updates..."; }));
    EXPECT_EQ(page->TextUpdateStatus1().Text.Get(), c.text);
    EXPECT_EQ(page->UpdatePicture(), c.picture);
    EXPECT_NE(page->ImageUpdateIcon().Source.Get(), nullptr);
    EXPECT_EQ(page->TextUpdateStatus1().Underline.Get(), c.underlined);
    EXPECT_EQ(page->Release().has_value(), c.release);
    EXPECT_EQ(!page->TextUpdateStatus1().Tooltip.Get().empty(), c.tooltip);
    // A tap opens the update window only for a release with this build's asset.
    page->TextUpdateStatus1_Click();
    EXPECT_EQ(opened.size(), c.release ? 1u : 0u);
    if (c.release) {
      EXPECT_EQ(opened[0].downloadUrl, zip);
      EXPECT_EQ(opened[0].signatureUrl, zip + ".sig");
    }
    // The vector belongs to the fixture and lives through all rows, so a release left in it would
    // spoil the next count.
    opened.clear();
  }
}

TEST_F(MainPageTest, LineSaysCheckingUntilTheAnswerAndAPageGoneMeanwhileTouchesNothing) {
  Native::Sim::HttpScript s;
  s.body = Feed("1.2.0", "");
  // Makes the scripted answer stall part way, so the check is still running while the line is read
  // and when the window goes.
  s.holdAfter = 4;
  Native::Sim::SetHttpResponse(kFeed, s);
  auto window = Window(true);
  // Waits until the request is really being held. Without this the window could be destroyed
  // before the request had begun, and the cancelling would go untested.
  ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
  platform.RunUntilIdle();
  EXPECT_EQ(page->TextUpdateStatus1().Text.Get(), "Checking for updates...");
  EXPECT_EQ(page->UpdatePicture(), "/Resources/update-check.png");
  // Destroying the window cancels the held request and joins the check's thread.
  window.reset();
  // Runs whatever was still queued for the UI thread now that the page is gone. The page pointer
  // dangles from here on, so nothing is read through it.
  platform.RunUntilIdle();
  // There is no value to compare: getting here without a crash or a hang is the result.
  SUCCEED();
}

TEST_F(MainPageTest, TapOnTheAvailableLineOpensTheUpdateWindowAsADialog) {
  // No signature file is listed, and the check still yields a release: the package alone is enough
  // for one.
  ServeFeed(Feed("1.2.0", Asset("korvalin-x86-noaot-net.zip", "https://dl.test/a.zip")));
  // Built by hand instead of with Window, because the option that records the request has to be
  // replaced before the page is made.
  auto window = std::make_unique<MainWindow>(platform, [this] {
    MainWindow::Pages pages = MainWindow::PlaceholderPages();
    auto o = PageOptions(true);
    // With no callback given, the page opens the update window itself.
    o.OpenUpdateWindow = nullptr;  // the real update window
    auto made = std::make_unique<MainPage>(platform, o);
    page = made.get();
    pages.Status = std::move(made);
    // The placeholder's refresh switch goes with the placeholder.
    pages.SetStatusRefresh = [p = page](bool on) { on ? p->StartRefresh() : p->StopRefresh(); };
    return pages;
  });
  window->ShowMain();
  ASSERT_TRUE(PumpUntil([&] { return page->Release().has_value(); }));
  // The line's text has changed since the window was first laid out, so its bounds are brought up
  // to date before the click is aimed at its middle.
  window->UpdateLayout();
  platform.Click(*window, Centre(page->TextUpdateStatus1()));
  platform.RunUntilIdle();
  // The main window is the dialog's owner: disabled while the update window is open.
  EXPECT_FALSE(platform.Of(*window).Enabled);
}

}  // namespace
}  // namespace Korvalin::Ui
