// The update window on the headless backend over the simulated HTTPS seam: its layout and the
// adapted title bar, the hand-over after a verified download, the "Update error" box with
// nothing started, Cancel removing the partial file, and a window closed or destroyed in the
// middle of a download touching nothing afterwards.
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "TestSigningKey.h"
#include "UpdateTestSupport.h"
#include "UiKitTestSupport.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimHttp.h"
#include "native/sim/SimSystem.h"
#include "ui/MessageBox.h"
#include "ui/UpdateWindow.h"
#include "updater/tests/ZipBuilder.h"

namespace Korvalin::Ui {
namespace {

using namespace std::chrono_literals;

// The simulated HTTP answers by exact URL, so Serve and Release both take their addresses from
// these two constants. The signature's address is built from the archive's, so the archive's must
// be defined first.
const std::string kArchiveUrl = "https://releases.test/download/1.2.0/korvalin-x86-noaot-net.zip";
const std::string kSigUrl = kArchiveUrl + ".sig";

// Each test gets a working folder with an old updater in it, an archive holding a new one, and
// responses signed with key_. Shutdown codes are recorded instead of ending anything, so a test
// can tell a hand-over from a failure by shutdowns, ProcessStarts and the updater's content.
class UpdateWindowTest : public Korvalin::Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Native::Sim::ResetHttp();
    // Read after the base set-up, because it takes whatever folder is current at this point.
    install_ = std::filesystem::current_path();
    archive_ = ZipTest::BuildZip({{"Korvalin.exe", "new program"}, {"Korvalin_Updater.exe", "new updater"}});
    // The content differs from the archive's "new updater", so reading this file back shows
    // whether the update replaced it.
    Korvalin::Testing::WriteFile(install_ / "Korvalin_Updater.exe", "old updater");
    Serve(archive_, Korvalin::Testing::ReleaseSignature(key_, archive_));
  }
  void TearDown() override {
    while (MessageBox::OpenCount() > 0) MessageBox::OpenBox(0)->Close();
    platform.RunUntilIdle();
    Native::Sim::ResetHttp();
    WorkingFolderTest::TearDown();
  }

  // Replaces whatever was served before for both addresses. With holdAfter the archive's response
  // stops after that many bytes, which keeps a download in progress; the signature is never held.
  void Serve(const std::string& archive, const std::string& signature, std::optional<size_t> holdAfter = {}) {
    Native::Sim::HttpScript a;
    a.body = archive;
    a.holdAfter = holdAfter;
    Native::Sim::SetHttpResponse(kArchiveUrl, a);
    Native::Sim::HttpScript s;
    s.body = signature;
    Native::Sim::SetHttpResponse(kSigUrl, s);
  }

  static Update::UpdateRelease Release() {
    Update::UpdateRelease r;
    r.name = "Korvalin 1.2.0";
    r.body = "Fixes:\r\n- **Faster** start\r\n<!-- ignore -->\r\nhidden\r\n<!-- endignore -->\r\nSee [notes](https://x)";
    r.fileName = "korvalin-x86-noaot-net.zip";
    r.version = "1.2.0";
    r.downloadUrl = kArchiveUrl;
    r.signatureUrl = kSigUrl;
    return r;
  }

  // The returned window keeps a callback into this fixture, so it must not outlive the test body
  // that holds it.
  std::unique_ptr<UpdateWindow> Shown(Update::UpdateRelease release = Release()) {
    UpdateWindow::Options o;
    o.InstallFolder = install_;
    o.PublicKey = key_.PublicKey();
    o.Shutdown = [this](int code) { shutdowns.push_back(code); };
    auto w = std::make_unique<UpdateWindow>(platform, std::move(release), o);
    w->Show();
    platform.RunUntilIdle();
    return w;
  }

  template <typename Done>
  bool PumpUntil(Done done) {
    // The download works on its own thread in real time, so each round runs the posted steps,
    // tests the condition and then sleeps. 5000 rounds of 1 ms give it at least five seconds;
    // after that the result is false and the caller's ASSERT fails instead of hanging.
    for (int i = 0; i < 5000; ++i) {
      platform.RunUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Lets the download's thread report for a few real milliseconds.
  void PumpFor(int milliseconds) {
    // For checks that nothing happens, where there is no condition to wait for: a late report gets
    // this long to arrive and be run.
    for (int i = 0; i < milliseconds; ++i) {
      platform.RunUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
  }
  bool Exists(std::string_view name) const { return std::filesystem::exists(install_ / name); }

  // Members are built in this order and destroyed in reverse: the dispatcher is constructed from
  // the platform, so it has to come after it and go before it.
  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};
  Korvalin::Testing::TestSigningKey key_;
  std::filesystem::path install_;
  std::string archive_;
  std::vector<int> shutdowns;
};

TEST_F(UpdateWindowTest, ShowsTheReleaseWithTheTitleBarAdaptedToADialog) {
  auto w = Shown();
  EXPECT_EQ(w->Title.Get(), "UPDATE");
  EXPECT_EQ(w->Width.Get(), 400);
  EXPECT_EQ(w->Height.Get(), 400);
  EXPECT_FALSE(w->Resizable);
  EXPECT_FALSE(w->SystemChrome);
  EXPECT_EQ(w->TextReleaseTitle().Text.Get(), "Korvalin 1.2.0");
  // The bold marks are gone, the dash has become a bullet (the three UTF-8 bytes), the block
  // between the ignore markers is dropped with its "hidden" line, and the link keeps just its
  // text, "notes".
  EXPECT_EQ(w->TextReleaseNotes().Text.Get(),
            "Fixes:\r\n\r\n\xE2\x80\xA2 Faster start\r\n\r\n\r\nSee notes\r\n");
  EXPECT_FALSE(w->GetTitleBar().WindowIcon().IsVisible.Get());
  EXPECT_FALSE(w->GetTitleBar().SettingsButton().IsVisible.Get());
  EXPECT_EQ(w->GetTitleBar().SystemChromeTitle().Text.Get(), "UPDATE");
  EXPECT_EQ(w->GetTitleBar().SystemChromeTitle().Margin.Get(), Thickness(10, 0, 0, 0));
  EXPECT_TRUE(w->PanelButton().IsVisible.Get());
  EXPECT_FALSE(w->GridProgress().IsVisible.Get());

  // A release without a name or notes shows empty ones.
  Update::UpdateRelease bare = Release();
  bare.name.reset();
  bare.body.reset();
  auto empty = Shown(bare);
  EXPECT_EQ(empty->TextReleaseTitle().Text.Get(), "");
  EXPECT_EQ(empty->TextReleaseNotes().Text.Get(), "");
}

TEST_F(UpdateWindowTest, VerifiedDownloadStartsTheUpdaterAndShutsTheUiDown) {
  auto w = Shown();
  w->ButtonDownload().PerformClick();
  // Checked before anything is pumped: the click itself swaps the buttons for the progress
  // display.
  EXPECT_FALSE(w->PanelButton().IsVisible.Get());
  EXPECT_TRUE(w->GridProgress().IsVisible.Get());
  ASSERT_TRUE(PumpUntil([&] { return !shutdowns.empty(); }));
  EXPECT_EQ(shutdowns, std::vector<int>{0});
  EXPECT_EQ(w->ProgressDownload().Value.Get(), 100.0);
  // Nothing is pumped after the shutdown was seen, so the updater must already have been started
  // by the time the shutdown is requested.
  const auto starts = Native::Sim::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, install_ / "Korvalin_Updater.exe");
  EXPECT_EQ(starts[0].arguments, "_update.zip");
  EXPECT_EQ(Korvalin::Testing::ReadFile(install_ / "Korvalin_Updater.exe"), "new updater");
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
}

TEST_F(UpdateWindowTest, TheReleaseGoesIntoTheRunningProgramsFolderNotTheWorkingDirectory) {
  // Korvalin.exe started by a shortcut whose "Start in" folder is the working directory here.
  const auto installed = install_.parent_path() / "installed";
  std::filesystem::create_directories(installed);
  Korvalin::Testing::WriteFile(installed / "Korvalin_Updater.exe", "old updater");
  Native::Sim::SetProgramFile(installed / "Korvalin.exe");
  // InstallFolder is left unset here, which is why Shown() is not used: the window has to find the
  // folder from the program file set above.
  UpdateWindow::Options o;
  o.PublicKey = key_.PublicKey();
  o.Shutdown = [this](int code) { shutdowns.push_back(code); };
  auto w = std::make_unique<UpdateWindow>(platform, Release(), o);
  w->Show();
  platform.RunUntilIdle();
  w->ButtonDownload().PerformClick();
  ASSERT_TRUE(PumpUntil([&] { return !shutdowns.empty(); }));
  const auto starts = Native::Sim::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, installed / "Korvalin_Updater.exe");
  // The updater is given the archive by a bare file name, so the folder it starts in matters as
  // much as its path.
  EXPECT_EQ(starts[0].workingDirectory, installed);
  EXPECT_EQ(Korvalin::Testing::ReadFile(installed / "Korvalin_Updater.exe"), "new updater");
  EXPECT_EQ(Korvalin::Testing::ReadFile(install_ / "Korvalin_Updater.exe"), "old updater");
  EXPECT_FALSE(Exists("_update.zip"));
}

TEST_F(UpdateWindowTest, FailuresShowTheUpdateErrorBoxStartNothingAndCloseTheWindow) {
  struct Case {
    const char* what;
    std::function<void(Update::UpdateRelease&)> arrange;
  };
  // Signs the same archive bytes with a key the window was not given, so the signature is well
  // formed but does not match.
  const Korvalin::Testing::TestSigningKey other;
  const Case cases[] = {
      {"bad signature", [&](Update::UpdateRelease&) { Serve(archive_, Korvalin::Testing::ReleaseSignature(other, archive_)); }},
      {"no signature", [](Update::UpdateRelease& r) { r.signatureUrl.clear(); }},
      {"archive without the updater",
       [&](Update::UpdateRelease&) {
         // Signed with the right key, so this case fails over the missing updater and not over the
         // signature.
         const auto zip = ZipTest::BuildZip({{"Korvalin.exe", "x"}});
         Serve(zip, Korvalin::Testing::ReleaseSignature(key_, zip));
       }},
      {"archive not served", [](Update::UpdateRelease& r) { r.downloadUrl = "https://releases.test/missing.zip"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores good responses first, since an earlier case may have replaced them; arrange then
    // spoils one thing, either in the release or in what is served.
    Serve(archive_, Korvalin::Testing::ReleaseSignature(key_, archive_));
    Update::UpdateRelease release = Release();
    c.arrange(release);
    auto w = Shown(release);
    w->ButtonDownload().PerformClick();
    ASSERT_TRUE(PumpUntil([] { return MessageBox::OpenCount() > 0; }));
    MessageBox* box = MessageBox::OpenBox(0);
    EXPECT_EQ(box->Title.Get(), "Update error");
    EXPECT_FALSE(box->MessageText().Text.Get().empty());
    EXPECT_TRUE(box->OkButton().IsVisible.Get());
    EXPECT_FALSE(box->CancelButton().IsVisible.Get());
    // The window stays open behind the box and closes once the box has been answered and its
    // result delivered by the pump below.
    EXPECT_FALSE(w->IsClosed());
    box->OkButton().PerformClick();
    platform.RunUntilIdle();
    EXPECT_TRUE(w->IsClosed());
    EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_EQ(Korvalin::Testing::ReadFile(install_ / "Korvalin_Updater.exe"), "old updater");
    EXPECT_FALSE(Exists("_update.zip.part"));
  }
}

TEST_F(UpdateWindowTest, CancelOrCloseStopsTheDownloadAndRemovesThePartialFile) {
  for (const bool viaCloseButton : {false, true}) {
    SCOPED_TRACE(viaCloseButton ? "close button" : "Cancel");
    // The archive is longer than 16 bytes (a zip's first local header alone takes 30), so the
    // download is sure to stop partway.
    Serve(archive_, Korvalin::Testing::ReleaseSignature(key_, archive_), 16);
    auto w = Shown();
    w->ButtonDownload().PerformClick();
    // Waiting until the response is held makes the next check independent of thread timing: the
    // partial file has to exist by then.
    ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
    EXPECT_TRUE(Exists("_update.zip.part"));
    if (viaCloseButton)
      w->RequestClose();
    else
      w->ButtonCancel().PerformClick();
    platform.RunUntilIdle();
    EXPECT_TRUE(w->IsClosed());
    // Checked before the extra pumping, so the partial file must be gone as soon as the close has
    // been handled.
    EXPECT_FALSE(Exists("_update.zip.part"));
    EXPECT_FALSE(Exists("_update.zip"));
    // Whatever the download's thread still reported goes nowhere.
    PumpFor(20);
    EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_EQ(MessageBox::OpenCount(), 0u);
  }
}

TEST_F(UpdateWindowTest, WindowDestroyedMidDownloadStopsItAndTouchesNothing) {
  Serve(archive_, Korvalin::Testing::ReleaseSignature(key_, archive_), 16);
  auto w = Shown();
  w->ButtonDownload().PerformClick();
  ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
  // No Close and no pumping come first: the destructor alone has to stop the download and remove
  // the partial file before it returns.
  w.reset();  // the program's exit
  EXPECT_FALSE(Exists("_update.zip.part"));
  // Runs any step the download posted before it stopped, which must not reach the destroyed
  // window.
  PumpFor(20);
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
  EXPECT_TRUE(shutdowns.empty());
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
}

}  // namespace
}  // namespace Korvalin::Ui
