// The update download over the simulated HTTPS seam: the archive and its signature fetched
// into the installation folder, the signature checked before anything is used, the updater
// taken out and started, and every failure, cancellation and time-out leaving no partial
// file behind.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "AppTestSupport.h"
#include "TestSigningKey.h"
#include "native/sim/SimHttp.h"
#include "native/sim/SimSystem.h"
#include "native/sim/SimTime.h"
#include "ui/update/UpdateDownload.h"
#include "updater/tests/ZipBuilder.h"

namespace Korvalin::Update {
namespace {

// Runs UpdateDownload without a window, against scripted responses and a real working folder. The
// progress callback stores each report in seen_ under lock_ and wakes WaitForEnd, which is how a
// test learns that the download handed over or failed. Cancellation and destruction are instead
// checked directly after the call, because both finish their work before returning. Scripts must
// be set before Start; held and stalled ones pin the download at a known point so that a test can
// step in.
const std::string kArchiveUrl = "https://releases.test/download/1.2.0/korvalin-x86-noaot-net.zip";
const std::string kSigUrl = kArchiveUrl + ".sig";

class UpdateDownloadTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Native::Sim::ResetHttp();
    install_ = std::filesystem::current_path();
    // The updater sits in a subfolder of the archive here, yet is expected directly in the
    // installation folder, so it is found by file name and its path is dropped.
    archive_ = ZipTest::BuildZip({{"Korvalin.exe", "new program"}, {"tools/Korvalin_Updater.exe", "new updater"}});
    Testing::WriteFile(install_ / "Korvalin_Updater.exe", "old updater");
    Serve(archive_, key_.Sign(archive_));
  }
  void TearDown() override {
    Native::Sim::ResetHttp();
    WorkingFolderTest::TearDown();
  }

  void Serve(const std::string& archive, const std::string& signature) {
    Native::Sim::HttpScript a;
    a.body = archive;
    Native::Sim::SetHttpResponse(kArchiveUrl, a);
    Native::Sim::HttpScript s;
    s.body = signature;
    Native::Sim::SetHttpResponse(kSigUrl, s);
  }

  UpdateRelease Release() const {
    UpdateRelease r;
    r.name = "Release 1.2.0";
    r.fileName = std::string(kBuildAssetName);
    r.version = "1.2.0";
    r.downloadUrl = kArchiveUrl;
    r.signatureUrl = kSigUrl;
    return r;
  }

  // An empty key stands for a build without one. The callback uses the fixture's lock and list, so
  // the download has to be destroyed before the fixture.
  std::unique_ptr<UpdateDownload> Make(std::optional<std::string> key) {
    return std::make_unique<UpdateDownload>(UpdateDownload::Options{install_, std::move(key)},
                                            [this](const DownloadProgress& p) {
                                              std::lock_guard guard(lock_);
                                              seen_.push_back(p);
                                              changed_.notify_all();
                                            });
  }

  // Waits (real time) for the download to end in one of its final states.
  DownloadProgress WaitForEnd() {
    std::unique_lock guard(lock_);
    // Only the latest report counts, so seen_ must be emptied before a second run or the old end
    // would satisfy the wait at once. Cancelled is not an end here: waiting after a cancel would
    // last the full ten seconds. On time-out the last report is returned, and its state fails the
    // caller's check.
    changed_.wait_for(guard, std::chrono::seconds(10), [this] {
      return !seen_.empty() && (seen_.back().state == DownloadState::HandedOver ||
                                seen_.back().state == DownloadState::Failed);
    });
    return seen_.empty() ? DownloadProgress{} : seen_.back();
  }

  DownloadProgress Run(std::optional<std::string> key, const UpdateRelease& release) {
    // The local object dies as Run returns, after the result has been copied, so the thread is
    // gone before the caller looks at files and process starts.
    auto download = Make(std::move(key));
    EXPECT_TRUE(download->Start(release));
    return WaitForEnd();
  }

  bool Exists(std::string_view name) const { return std::filesystem::exists(install_ / name); }
  std::string Read(std::string_view name) const { return Testing::ReadFile(install_ / name); }

  Testing::TestSigningKey key_;
  std::filesystem::path install_;
  std::string archive_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<DownloadProgress> seen_;
};

TEST_F(UpdateDownloadTest, VerifiedArchiveHandsOverToTheNewUpdater) {
  const auto end = Run(key_.PublicKey(), Release());
  ASSERT_EQ(end.state, DownloadState::HandedOver) << end.error;
  // The archive has to stay after success, since the started updater receives its name.
  EXPECT_EQ(Read("_update.zip"), archive_);
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "new updater");
  EXPECT_EQ(end.percent, 100.0);
  const auto starts = Native::Sim::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, install_ / "Korvalin_Updater.exe");
  EXPECT_EQ(starts[0].arguments, "_update.zip");
  // The argument is a bare file name, which resolves only because the process starts in the
  // installation folder.
  EXPECT_EQ(starts[0].workingDirectory, install_);
}

TEST_F(UpdateDownloadTest, FailuresLeaveNoArchiveAndTheOldUpdater) {
  struct Case {
    const char* what;
    std::function<void(UpdateRelease&, std::optional<std::string>&)> arrange;
  };
  const Testing::TestSigningKey other;
  const Case cases[] = {
      {"wrong signature", [&](UpdateRelease&, auto&) { Serve(archive_, other.Sign(archive_)); }},
      {"signature of another archive", [&](UpdateRelease&, auto&) { Serve(archive_, key_.Sign("other")); }},
      {"signature in DER form", [&](UpdateRelease&, auto&) { Serve(archive_, key_.Sign(archive_) + "xx"); }},
      {"no signature asset", [](UpdateRelease& r, auto&) { r.signatureUrl.clear(); }},
      {"signature not served", [](UpdateRelease& r, auto&) { r.signatureUrl = "https://releases.test/missing.sig"; }},
      {"no key built in", [](UpdateRelease&, auto& key) { key.reset(); }},
      {"plain http archive", [](UpdateRelease& r, auto&) { r.downloadUrl = "http://releases.test/a.zip"; }},
      {"redirect to plain http",
       [](UpdateRelease&, auto&) {
         Native::Sim::HttpScript redirect;
         redirect.redirectTo = "http://releases.test/a.zip";
         Native::Sim::SetHttpResponse(kArchiveUrl, redirect);
       }},
      {"truncated archive",
       [&](UpdateRelease&, auto&) {
         Native::Sim::HttpScript cut;
         cut.body = archive_;
         cut.cutAfter = archive_.size() / 2;
         Native::Sim::SetHttpResponse(kArchiveUrl, cut);
       }},
      {"shorter than its Content-Length",
       [&](UpdateRelease&, auto&) {
         Native::Sim::HttpScript shortBody;
         shortBody.body = archive_;
         shortBody.contentLength = archive_.size() + 10;
         Native::Sim::SetHttpResponse(kArchiveUrl, shortBody);
       }},
      {"status 404",
       [](UpdateRelease&, auto&) {
         Native::Sim::HttpScript missing;
         missing.status = 404;
         Native::Sim::SetHttpResponse(kArchiveUrl, missing);
       }},
      {"archive without the updater",
       [&](UpdateRelease&, auto&) {
         const auto bare = ZipTest::BuildZip({{"Korvalin.exe", "new program"}});
         Serve(bare, key_.Sign(bare));
       }},
      {"signed archive that is no zip", [&](UpdateRelease&, auto&) { Serve("not a zip", key_.Sign("not a zip")); }},
      {"updater entry with a bad CRC",
       [&](UpdateRelease&, auto&) {
         ZipTest::ArchiveFile bad{"Korvalin_Updater.exe", "new updater"};
         bad.crc = 1234;
         const auto broken = ZipTest::BuildZip({bad});
         Serve(broken, key_.Sign(broken));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(archive_, key_.Sign(archive_));
    Testing::WriteFile(install_ / "Korvalin_Updater.exe", "old updater");
    Native::Sim::ResetProcessStarts();
    seen_.clear();
    UpdateRelease release = Release();
    std::optional<std::string> key = key_.PublicKey();
    c.arrange(release, key);
    const auto end = Run(key, release);
    EXPECT_EQ(end.state, DownloadState::Failed);
    EXPECT_FALSE(end.error.empty());
    EXPECT_FALSE(Exists("_update.zip.part"));
    EXPECT_EQ(Read("Korvalin_Updater.exe"), "old updater");
    EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
    std::filesystem::remove(install_ / "_update.zip");
  }
}

TEST_F(UpdateDownloadTest, UnverifiedArchiveIsDeleted) {
  const Testing::TestSigningKey other;
  Serve(archive_, other.Sign(archive_));
  EXPECT_EQ(Run(key_.PublicKey(), Release()).state, DownloadState::Failed);
  // Asserted here because the table above deletes this file without looking at it.
  EXPECT_FALSE(Exists("_update.zip"));
}

TEST_F(UpdateDownloadTest, TooLargeArchiveIsRefusedWithOrWithoutContentLength) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced);
    Native::Sim::HttpScript big;
    big.body = std::string(100000, 'x');
    big.sendContentLength = announced;
    Native::Sim::SetHttpResponse(kArchiveUrl, big);
    seen_.clear();
    // Built by hand instead of through Make, which does not set the size limit. The body of 100000
    // bytes is twice the 50000 allowed. If the length is announced, it is known up front;
    // otherwise only counting the received bytes can reveal it.
    auto download = std::make_unique<UpdateDownload>(
        UpdateDownload::Options{install_, key_.PublicKey(), 50000}, [this](const DownloadProgress& p) {
          std::lock_guard guard(lock_);
          seen_.push_back(p);
          changed_.notify_all();
        });
    download->Start(Release());
    const auto end = WaitForEnd();
    EXPECT_EQ(end.state, DownloadState::Failed);
    EXPECT_FALSE(Exists("_update.zip.part"));
    EXPECT_FALSE(Exists("_update.zip"));
  }
}

TEST_F(UpdateDownloadTest, WithoutContentLengthTheBarStaysAtZero) {
  Native::Sim::HttpScript plain;
  plain.body = archive_;
  plain.sendContentLength = false;
  Native::Sim::SetHttpResponse(kArchiveUrl, plain);
  const auto end = Run(key_.PublicKey(), Release());
  EXPECT_EQ(end.state, DownloadState::HandedOver) << end.error;
  // Without a total there is nothing to divide by, so the percentage stays at 0 even though the
  // download completes.
  EXPECT_EQ(end.percent, 0.0);
  EXPECT_EQ(end.total, 0u);
}

TEST_F(UpdateDownloadTest, CancelMidwayRemovesThePartialFileAndStartsNothing) {
  Native::Sim::HttpScript held;
  held.body = archive_;
  // Half the archive arrives before the pause, so there is a partial file to remove.
  held.holdAfter = archive_.size() / 2;
  Native::Sim::SetHttpResponse(kArchiveUrl, held);
  auto download = Make(key_.PublicKey());
  ASSERT_TRUE(download->Start(Release()));
  ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
  EXPECT_TRUE(Exists("_update.zip.part"));
  download->Cancel();
  // Read straight after Cancel with no wait, so the thread must have stopped and the partial file
  // must be gone when Cancel returns.
  EXPECT_EQ(download->Snapshot().state, DownloadState::Cancelled);
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_FALSE(Exists("_update.zip"));
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "old updater");
  // A new start after the cancel downloads afresh.
  Serve(archive_, key_.Sign(archive_));
  // Drops the reports of the cancelled run, so that WaitForEnd judges only the new one.
  seen_.clear();
  // The same object can be started again. The held script had to be replaced first, or this run
  // would pause halfway too.
  ASSERT_TRUE(download->Start(Release()));
  EXPECT_EQ(WaitForEnd().state, DownloadState::HandedOver);
}

TEST_F(UpdateDownloadTest, ProgramExitStopsAHeldDownload) {
  Native::Sim::HttpScript held;
  held.body = archive_;
  held.holdAfter = 10;
  Native::Sim::SetHttpResponse(kArchiveUrl, held);
  {
    auto download = Make(key_.PublicKey());
    ASSERT_TRUE(download->Start(Release()));
    ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
  }  // destroyed as the program exits: the thread is stopped and joined
  // Leaving the scope is the only thing that ended the download; Cancel was not called.
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
}

TEST_F(UpdateDownloadTest, SilentServerTimesOutAfterTheReceiveTimeout) {
  // Declared before the download so that it is destroyed after it, and the thread never outlives
  // the fake clock.
  Native::Sim::FakeTimeScope fakeTime;
  Native::Sim::HttpScript silent;
  silent.stall = true;
  Native::Sim::SetHttpResponse(kArchiveUrl, silent);
  auto download = Make(key_.PublicKey());
  // Counted before Start, so that one more waiting thread means the download has reached its
  // stalled request. Moving the clock earlier would spend the time before the wait had begun.
  const size_t waiting = Native::Sim::WaitingThreads();
  ASSERT_TRUE(download->Start(Release()));
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 1));
  // One second short of the limit the download must still be running; the next step lands exactly
  // on the limit and must end it.
  Native::Sim::AdvanceTime(Native::kHttpSendReceiveTimeout - std::chrono::seconds(1));
  EXPECT_EQ(download->Snapshot().state, DownloadState::Downloading);
  Native::Sim::AdvanceTime(std::chrono::seconds(1));
  const auto end = WaitForEnd();
  EXPECT_EQ(end.state, DownloadState::Failed);
  EXPECT_FALSE(Exists("_update.zip.part"));
}

TEST_F(UpdateDownloadTest, CancelCutsAStalledRequestShort) {
  Native::Sim::FakeTimeScope fakeTime;
  Native::Sim::HttpScript silent;
  silent.stall = true;
  Native::Sim::SetHttpResponse(kArchiveUrl, silent);
  auto download = Make(key_.PublicKey());
  const size_t waiting = Native::Sim::WaitingThreads();
  ASSERT_TRUE(download->Start(Release()));
  // Makes sure the request is already blocked, so that Cancel has to interrupt a wait in progress.
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 1));
  download->Cancel();  // returns without the clock moving
  EXPECT_EQ(download->Snapshot().state, DownloadState::Cancelled);
  EXPECT_FALSE(Exists("_update.zip.part"));
}

}  // namespace
}  // namespace Korvalin::Update
