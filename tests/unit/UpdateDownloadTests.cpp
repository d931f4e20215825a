// The update download over the simulated HTTPS seam: the archive and its signature fetched
// into the installation folder, the signature checked before anything is used, the updater
// taken out and started, and every failure, cancellation and time-out leaving no partial
// file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "AppTestSupport.h"
#include "TestSigningKey.h"
#include "UpdateTestSupport.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimHttp.h"
#include "native/sim/SimSystem.h"
#include "native/sim/SimTime.h"
#include "ui/update/UpdateDownload.h"
#include "updater/tests/ZipBuilder.h"

namespace Korvalin::Update {
namespace {

const std::string kArchiveUrl = "https://releases.test/download/1.2.0/korvalin-x86-noaot-net.zip";
const std::string kSigUrl = kArchiveUrl + ".sig";

class UpdateDownloadTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Native::Sim::ResetHttp();
    install_ = std::filesystem::current_path();
    archive_ = ZipTest::BuildZip({{"Korvalin.exe", "new program"}, {"tools/Korvalin_Updater.exe", "new updater"}});
    Testing::WriteFile(install_ / "Korvalin_Updater.exe", "old updater");
    Serve(archive_, Sig(key_, archive_));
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
    served_ = signature;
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
    changed_.wait_for(guard, std::chrono::seconds(10), [this] {
      return !seen_.empty() && (seen_.back().state == DownloadState::HandedOver ||
                                seen_.back().state == DownloadState::Failed);
    });
    return seen_.empty() ? DownloadProgress{} : seen_.back();
  }

  DownloadProgress Run(std::optional<std::string> key, const UpdateRelease& release) {
    auto download = Make(std::move(key));
    EXPECT_TRUE(download->Start(release));
    return WaitForEnd();
  }

  static std::string Sig(const Testing::TestSigningKey& key, std::string_view archive, std::string version = "1.2.0",
                         std::string asset = std::string(kBuildAssetName)) {
    return Testing::ReleaseSignature(key, archive, std::move(version), std::move(asset));
  }

  bool Exists(std::string_view name) const { return std::filesystem::exists(install_ / name); }
  std::string Read(std::string_view name) const { return Testing::ReadFile(install_ / name); }

  Testing::TestSigningKey key_;
  std::filesystem::path install_;
  std::string archive_;
  std::string served_;  // the signature file last served
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<DownloadProgress> seen_;
};

TEST_F(UpdateDownloadTest, VerifiedArchiveHandsOverToTheNewUpdater) {
  const auto end = Run(key_.PublicKey(), Release());
  ASSERT_EQ(end.state, DownloadState::HandedOver) << end.error;
  EXPECT_EQ(Read("_update.zip"), archive_);
  EXPECT_EQ(Read("_update.zip.sig"), served_);
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "new updater");
  EXPECT_EQ(end.percent, 100.0);
  const auto starts = Native::Sim::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, install_ / "Korvalin_Updater.exe");
  EXPECT_EQ(starts[0].arguments, "_update.zip");
  EXPECT_EQ(starts[0].workingDirectory, install_);
}

TEST_F(UpdateDownloadTest, FailuresLeaveNoArchiveAndTheOldUpdater) {
  struct Case {
    const char* what;
    std::function<void(UpdateRelease&, std::optional<std::string>&)> arrange;
  };
  const Testing::TestSigningKey other;
  const Case cases[] = {
      {"wrong signature", [&](UpdateRelease&, auto&) { Serve(archive_, Sig(other, archive_)); }},
      {"signature of another archive", [&](UpdateRelease&, auto&) { Serve(archive_, Sig(key_, "other")); }},
      {"bytes after the signature file", [&](UpdateRelease&, auto&) { Serve(archive_, Sig(key_, archive_) + "xx"); }},
      {"signature of the hash alone (the old form)", [&](UpdateRelease&, auto&) { Serve(archive_, key_.Sign(archive_)); }},
      {"an older signed release under this tag",
       [&](UpdateRelease&, auto&) { Serve(archive_, Sig(key_, archive_, "1.0.9")); }},
      {"signed for another asset",
       [&](UpdateRelease&, auto&) { Serve(archive_, Sig(key_, archive_, "1.2.0", "korvalin-x64.zip")); }},
      {"signed tag not newer than the running version",
       [&](UpdateRelease& r, auto&) {
         r.version = "1.0.0";
         Serve(archive_, Sig(key_, archive_, "1.0.0"));
       }},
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
         Serve(bare, Sig(key_, bare));
       }},
      {"signed archive that is no zip", [&](UpdateRelease&, auto&) { Serve("not a zip", Sig(key_, "not a zip")); }},
      {"updater entry with a bad CRC",
       [&](UpdateRelease&, auto&) {
         ZipTest::ArchiveFile bad{"Korvalin_Updater.exe", "new updater"};
         bad.crc = 1234;
         const auto broken = ZipTest::BuildZip({bad});
         Serve(broken, Sig(key_, broken));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(archive_, Sig(key_, archive_));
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
    EXPECT_FALSE(Exists("_update.zip"));
    EXPECT_FALSE(Exists("_update.zip.sig"));
  }
}

TEST_F(UpdateDownloadTest, AReplayedOlderReleaseIsRefusedBeforeItsArchiveIsFetched) {
  // The feed's owner serves a genuine older release, with its genuine signature, as 1.2.0.
  const auto older = ZipTest::BuildZip({{"Korvalin.exe", "old, vulnerable program"}, {"Korvalin_Updater.exe", "u"}});
  Serve(older, Sig(key_, older, "1.0.5"));
  const auto end = Run(key_.PublicKey(), Release());
  EXPECT_EQ(end.state, DownloadState::Failed);
  EXPECT_NE(end.error.find("version 1.0.5, not 1.2.0"), std::string::npos) << end.error;
  const auto asked = Native::Sim::HttpRequestsMade();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), kArchiveUrl), 0);
  EXPECT_FALSE(Exists("_update.zip"));
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "old updater");
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
}

TEST_F(UpdateDownloadTest, TheUpdaterComesFromTheBytesThatWereChecked) {
  // Someone replaces the archive on disk once it has been checked: the updater written is the
  // signed one all the same, and the signature file beside the archive is the verified one, so
  // the updater's own check refuses the planted archive.
  const auto planted = ZipTest::BuildZip({{"Korvalin.exe", "planted"}, {"Korvalin_Updater.exe", "planted updater"}});
  auto download = std::make_unique<UpdateDownload>(UpdateDownload::Options{install_, key_.PublicKey()},
                                                   [&](const DownloadProgress& p) {
                                                     if (p.state == DownloadState::Extracting)
                                                       Testing::WriteFile(install_ / "_update.zip", planted);
                                                     std::lock_guard guard(lock_);
                                                     seen_.push_back(p);
                                                     changed_.notify_all();
                                                   });
  ASSERT_TRUE(download->Start(Release()));
  const auto end = WaitForEnd();
  ASSERT_EQ(end.state, DownloadState::HandedOver) << end.error;
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "new updater");
  EXPECT_EQ(Read("_update.zip.sig"), served_);
}

TEST_F(UpdateDownloadTest, TheInstallationIsTheRunningProgramsFolder) {
  // Started through a shortcut whose "Start in" folder is elsewhere.
  const auto installed = install_.parent_path() / "Korvalin installed";
  std::filesystem::create_directories(installed);
  Native::Sim::SetProgramFile(installed / "Korvalin.exe");
  EXPECT_EQ(InstallFolder(), installed);
  Testing::WriteFile(installed / "Korvalin_Updater.exe", "old updater");
  auto download = std::make_unique<UpdateDownload>(UpdateDownload::Options{InstallFolder(), key_.PublicKey()},
                                                   [this](const DownloadProgress& p) {
                                                     std::lock_guard guard(lock_);
                                                     seen_.push_back(p);
                                                     changed_.notify_all();
                                                   });
  ASSERT_TRUE(download->Start(Release()));
  ASSERT_EQ(WaitForEnd().state, DownloadState::HandedOver);
  EXPECT_EQ(Testing::ReadFile(installed / "Korvalin_Updater.exe"), "new updater");
  EXPECT_TRUE(std::filesystem::exists(installed / "_update.zip"));
  EXPECT_FALSE(Exists("_update.zip"));
  const auto starts = Native::Sim::ProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, installed / "Korvalin_Updater.exe");
  EXPECT_EQ(starts[0].workingDirectory, installed);
}

TEST_F(UpdateDownloadTest, UnverifiedArchiveIsDeleted) {
  const Testing::TestSigningKey other;
  Serve(archive_, Sig(other, archive_));
  EXPECT_EQ(Run(key_.PublicKey(), Release()).state, DownloadState::Failed);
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
  EXPECT_EQ(end.percent, 0.0);
  EXPECT_EQ(end.total, 0u);
}

TEST_F(UpdateDownloadTest, CancelMidwayRemovesThePartialFileAndStartsNothing) {
  Native::Sim::HttpScript held;
  held.body = archive_;
  held.holdAfter = archive_.size() / 2;
  Native::Sim::SetHttpResponse(kArchiveUrl, held);
  auto download = Make(key_.PublicKey());
  ASSERT_TRUE(download->Start(Release()));
  ASSERT_TRUE(Native::Sim::WaitForHeldHttp());
  EXPECT_TRUE(Exists("_update.zip.part"));
  download->Cancel();
  EXPECT_EQ(download->Snapshot().state, DownloadState::Cancelled);
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_FALSE(Exists("_update.zip"));
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
  EXPECT_EQ(Read("Korvalin_Updater.exe"), "old updater");
  // A new start after the cancel downloads afresh.
  Serve(archive_, Sig(key_, archive_));
  seen_.clear();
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
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_TRUE(Native::Sim::ProcessStarts().empty());
}

TEST_F(UpdateDownloadTest, SilentServerTimesOutAfterTheReceiveTimeout) {
  Native::Sim::FakeTimeScope fakeTime;
  Native::Sim::HttpScript silent;
  silent.stall = true;
  Native::Sim::SetHttpResponse(kArchiveUrl, silent);
  auto download = Make(key_.PublicKey());
  const size_t waiting = Native::Sim::WaitingThreads();
  ASSERT_TRUE(download->Start(Release()));
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 1));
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
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 1));
  download->Cancel();  // returns without the clock moving
  EXPECT_EQ(download->Snapshot().state, DownloadState::Cancelled);
  EXPECT_FALSE(Exists("_update.zip.part"));
}

}  // namespace
}  // namespace Korvalin::Update

namespace Korvalin::Update {
namespace {

// A download on fake time whose archive comes `bytes` at a time, one piece a second.
class UpdateDownloadDeadlineTest : public UpdateDownloadTest {
 protected:
  // Serves the archive that slowly and starts the download; true once it waits for a piece.
  bool StartTrickling(const std::string& archive, size_t bytes) {
    Serve(archive, Sig(key_, archive));
    Native::Sim::HttpScript slow;
    slow.body = archive;
    slow.trickleEvery = std::chrono::seconds(1);
    slow.trickleBytes = bytes;
    Native::Sim::SetHttpResponse(kArchiveUrl, slow);
    download_ = Make(key_.PublicKey());
    const size_t waiting = Native::Sim::WaitingThreads();
    return download_->Start(Release()) && Native::Sim::WaitForWaitingThreads(waiting + 1);
  }
  // Moves the clock a second at a time until the download ends or `seconds` have passed.
  void Seconds(int seconds) {
    for (int i = 0; i < seconds && download_->Snapshot().state == DownloadState::Downloading; ++i)
      Native::Sim::AdvanceTime(std::chrono::seconds(1));
  }
  Native::Sim::FakeTimeScope fakeTime_;
  std::unique_ptr<UpdateDownload> download_;
};

TEST_F(UpdateDownloadDeadlineTest, AServerSendingAByteASecondIsCutAtTheDeadline) {
  ASSERT_TRUE(StartTrickling(archive_, 1));
  Seconds(59);
  EXPECT_EQ(download_->Snapshot().state, DownloadState::Downloading);
  Seconds(3);
  const auto end = WaitForEnd();
  EXPECT_EQ(end.state, DownloadState::Failed);
  EXPECT_EQ(end.error, Native::kHttpTimedOutMessage);
  EXPECT_FALSE(Exists("_update.zip.part"));
  EXPECT_FALSE(Exists("_update.zip"));
}

TEST_F(UpdateDownloadDeadlineTest, ASlowButSteadyDownloadGoesOnPastTheTimeLimit) {
  // 8 KiB a second, twice the minimum rate: 75 s for the archive.
  std::string data(600 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const auto big = ZipTest::BuildZip({{"Korvalin.exe", data, false}, {"Korvalin_Updater.exe", "new updater"}});
  ASSERT_TRUE(StartTrickling(big, 8192));
  Seconds(120);
  const auto end = WaitForEnd();
  EXPECT_EQ(end.state, DownloadState::HandedOver) << end.error;
}

}  // namespace
}  // namespace Korvalin::Update
