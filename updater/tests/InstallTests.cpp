// The installer over the simulated file system: a release goes in whole, a hostile or
// damaged archive changes nothing, and a failure at any single step leaves either the old
// installation or the new one, never a mix.
#include <gtest/gtest.h>

#include "updater/Install.h"
#include "updater/tests/UpdaterTestSupport.h"

namespace Korvalin::Updater {
namespace {

using namespace Test;
using ZipTest::BuildZip;
using ZipTest::ArchiveFile;

struct Fixture {
  explicit Fixture(std::vector<ArchiveFile> release = NewRelease(), std::string folder = kFolder)
      : system(folder, folder + "\\Korvalin_Updater.exe"), log(system), folder(std::move(folder)) {
    AddOldInstallation(system, this->folder);
    system.AddFile(this->folder + "\\_update.zip", BuildZip(release));
    log.Initialize();
  }
  InstallResult Install() { return InstallArchive(system, log, folder, folder + "\\_update.zip"); }
  Sim::SimSystem system;
  Log log;
  std::string folder;
};

TEST(Install, PutsTheReleaseInPlaceAndLeavesNoStagingBehind) {
  Fixture f;
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::Done) << r.message;
  EXPECT_EQ(InstalledFiles(f.system), kNewFiles);
  EXPECT_FALSE(HasStaging(f.system));
}

TEST(Install, WorksInAFolderWithANonAsciiName) {
  const std::string folder = "C:\\Игры\\Korvalin 日本";
  Fixture f(NewRelease(), folder);
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::Done) << r.message;
  EXPECT_EQ(InstalledFiles(f.system, folder), kNewFiles);
}

TEST(Install, SkipsEveryEntryThatIsTheRunningUpdater) {
  // Any case of the running updater's own path, and the updater's name in any folder.
  Fixture f({{"korvalin_updater.EXE", "would overwrite me", true}, {"x/Korvalin_Updater.exe", "", true}, {"a.txt", "a", true}});
  EXPECT_EQ(f.Install().outcome, Outcome::Done);
  EXPECT_EQ(f.system.FileData(kFolder + "\\Korvalin_Updater.exe"), "running updater");
  // A skipped entry must not even cause its folder to be created.
  EXPECT_EQ(f.system.Kind(kFolder + "\\x"), PathKind::None);
  EXPECT_EQ(f.system.FileData(kFolder + "\\a.txt"), "a");
}

TEST(Install, ALaterEntryForTheSameFileWins) {
  // The two names differ only in case and so name one file; the entry later in the archive decides
  // its contents.
  Fixture f({{"a.txt", "first", true}, {"A.TXT", "second", true}});
  EXPECT_EQ(f.Install().outcome, Outcome::Done);
  EXPECT_EQ(f.system.FileData(kFolder + "\\a.txt"), "second");
}

TEST(Install, HostileOrDamagedArchivesChangeNothing) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    ArchiveFile bad;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"climbs out", {"../outside.txt", "x", true}, "leaves the installation folder"},
      {"climbs out deeper", {"data/../../outside.txt", "x", true}, "leaves"},
      {"absolute", {"/Windows/evil.dll", "x", true}, "absolute"},
      {"UNC", {"\\\\server\\share\\evil.dll", "x", true}, "absolute"},
      {"drive", {"C:\\Windows\\evil.dll", "x", true}, "':'"},
      {"drive-relative", {"D:evil.dll", "x", true}, "':'"},
      {"data stream", {"Korvalin.exe:hidden", "x", true}, "':'"},
      {"NUL", {"evil\0.txt"s, "x", true}, "NUL"},
      {"trailing dot", {"Korvalin.exe.", "x", true}, "ends in"},
      {"trailing space", {"Korvalin.exe ", "x", true}, "ends in"},
      {"device", {"data/CON.txt", "x", true}, "device"},
      {"bad CRC", {"zz.txt", "x", true, false, 99u}, "CRC-32"},
      {"zip bomb", {"bomb.bin", std::string(1 << 20, 'a'), true, false, std::nullopt, 100u}, "declared size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto release = NewRelease();
    release.push_back(c.bad);
    Fixture f(release);
    const auto before = f.system.Snapshot();
    const InstallResult r = f.Install();
    EXPECT_EQ(r.outcome, Outcome::ExtractionFailed);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(InstalledFiles(f.system), kOldFiles);
    EXPECT_FALSE(HasStaging(f.system));
    auto after = f.system.Snapshot();
    after.erase(kLog);
    auto expected = before;
    expected.erase(kLog);
    EXPECT_EQ(after, expected) << "something was written outside the installation's files";
  }
}

TEST(Install, UnreadableArchivesAreNoExtractionError) {
  Fixture f;
  // Replaces the archive the fixture added, since AddFile overwrites a node with the same key.
  f.system.AddFile(kArchive, "this is no zip");
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::OtherError);
  EXPECT_NE(r.message.find("cannot be opened"), std::string::npos) << r.message;
  EXPECT_EQ(InstalledFiles(f.system), kOldFiles);
}

// Fails the `step`th operation of the installation (counted after the log was opened), once.
const std::string& OperationAt(const Sim::SimSystem& system, int step) {
  // Static because the function returns a reference, which must outlive the call when no operation
  // matches.
  static const std::string none;
  for (const auto& op : system.Operations())
    if (op.index == step + 1) return op.name;  // +1: the log's creation comes first
  return none;
}

// Takes an absolute operation index, so callers add the count of operations already recorded. A
// retry is recorded under a higher index and passes, which makes the failure happen once.
void FailStep(Sim::SimSystem& system, int step, Status status) {
  system.fault = [step, status](const Sim::Operation& op) {
    return op.index == step ? Result{status, "injected failure of " + op.name + " " + op.path} : Result{};
  };
}

TEST(Install, AFailureAtAnyStepLeavesTheOldOrTheNewInstallation) {
  int steps = 0;
  {
    Fixture f;
    f.Install();
    // A clean run supplies the bound for the loop below, so steps added to the installer are
    // covered without changing the test.
    steps = static_cast<int>(f.system.Operations().size());
  }
  // Guards against a run that ends early, which would leave the loop with little or nothing to
  // check.
  ASSERT_GT(steps, 20);
  // A sharing violation once is retried and must not change the outcome at all.
  for (const Status status : {Status::OtherError, Status::SharingViolation}) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("failing step " + std::to_string(step));
      Fixture f;
      // One operation, the log's creation, is recorded by now, so step 0 fails index 1, the first
      // operation of the installation itself.
      FailStep(f.system, static_cast<int>(f.system.Operations().size()) + step, status);
      const InstallResult r = f.Install();
      const auto lines = LogLines(f.system);
      const bool cleanupWarned = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Cannot delete", 0) == 0 || l.rfind("Cannot remove", 0) == 0;
      });
      // Reads, moves and deletes meet other processes' locks on existing files: retried.
      const std::string& op = OperationAt(f.system, step);
      // For other operations either outcome is accepted here, as long as the checks below find one
      // complete set of files.
      if (status == Status::SharingViolation && (op == "read" || op == "move" || op == "delete")) {
        EXPECT_EQ(r.outcome, Outcome::Done) << r.message;
      }
      if (r.outcome == Outcome::Done) {
        EXPECT_EQ(InstalledFiles(f.system), kNewFiles);
      } else {
        EXPECT_EQ(InstalledFiles(f.system), kOldFiles) << r.message;
      }
      // A staging folder may stay behind only if the log has a line saying that something could
      // not be deleted or removed.
      EXPECT_TRUE(!HasStaging(f.system) || cleanupWarned) << "staging folder left without a word";
    }
  }
}

TEST(Install, SharingViolationsAreRetriedBrieflyBeforeTheyCount) {
  Fixture f;
  f.system.Lock(kFolder + "\\data\\buttons.png", 3);
  EXPECT_EQ(f.Install().outcome, Outcome::Done);
  EXPECT_EQ(InstalledFiles(f.system), kNewFiles);
  // Three refused attempts with a pause after each, then a fourth that succeeds: three delays in
  // all.
  EXPECT_EQ(f.system.slept, 3 * kSharingRetryDelay);
}

TEST(Install, ALockedFileMidSwapRollsEverythingBack) {
  Fixture f;
  // Locked without a limit, so the retries run out and the installer has to give up.
  f.system.Lock(kFolder + "\\data\\buttons.png");
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::ExtractionFailed);
  EXPECT_NE(r.message.find("buttons.png"), std::string::npos) << r.message;
  EXPECT_EQ(InstalledFiles(f.system), kOldFiles);
  EXPECT_FALSE(HasStaging(f.system));
  // Pauses lie only between attempts, with none after the last, hence one fewer than the attempts.
  // The equality also shows that the rollback had nothing to wait for.
  EXPECT_EQ(f.system.slept, (kSharingAttempts - 1) * kSharingRetryDelay);
  const auto lines = LogLines(f.system);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Restoring the previous files..."), lines.end());
}

TEST(Install, ABackupThatCannotBePutBackStaysInTheStagingFolder) {
  Fixture f;
  // This lock stops the installation and starts the rollback; the fault below then breaks the
  // rollback.
  f.system.Lock(kFolder + "\\data\\buttons.png");
  // Korvalin.exe was swapped first; its backup's way back fails.
  f.system.fault = [](const Sim::Operation& op) {
    // Matched by paths and not by index, so each attempt to move the backup home fails, however
    // often it is made.
    const bool restore = op.name == "move" && op.path.find(".old") != std::string::npos &&
                         op.other == kFolder + "\\Korvalin.exe";
    return restore ? Result{Status::AccessDenied, "Access is denied."} : Result{};
  };
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::ExtractionFailed);
  ASSERT_TRUE(HasStaging(f.system));
  bool kept = false;
  // Looks for the old contents under any ".old" path, so the test does not depend on how backups
  // are numbered.
  for (const auto& [path, data] : f.system.Snapshot()) kept = kept || (path.find(".old") != std::string::npos && data == "old program");
  EXPECT_TRUE(kept) << "the old program's only copy was lost";
  const auto lines = LogLines(f.system);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("the previous version is kept at") != std::string::npos;
  }));
}

TEST(Install, AFileInTheWayOfAFolderRollsBack) {
  // The second entry needs a folder named "settings.json" where the old installation has a file.
  // The good entry ahead of it checks that Korvalin.exe also ends up with its old contents.
  Fixture f({{"Korvalin.exe", "new program", true}, {"settings.json/inner.txt", "x", true}});
  const InstallResult r = f.Install();
  EXPECT_EQ(r.outcome, Outcome::ExtractionFailed);
  EXPECT_NE(r.message.find("in the way"), std::string::npos) << r.message;
  EXPECT_EQ(InstalledFiles(f.system), kOldFiles);
}

TEST(Install, AStagingFolderOfAnEarlierRunIsNeverReused) {
  Fixture f;
  // Has the name a backup could take, so reusing the folder could overwrite or delete what may be
  // the only copy of a user's file.
  f.system.AddFile(kFolder + "\\_update_staging\\0.old", "left by a crash");
  EXPECT_EQ(f.Install().outcome, Outcome::Done);
  EXPECT_EQ(f.system.FileData(kFolder + "\\_update_staging\\0.old"), "left by a crash");
  // The leftover folder must survive, but this run's own staging must be gone after success.
  EXPECT_EQ(f.system.Kind(kFolder + "\\_update_staging_2"), PathKind::None);
}

}  // namespace
}  // namespace Korvalin::Updater
