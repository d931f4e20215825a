// One run of the updater on the simulated system: the exit-code table, the log and its
// fallback, the wait for the main program, and the restart.
#include <gtest/gtest.h>

#include "updater/MainProgramWait.h"
#include "updater/Outcome.h"
#include "updater/UpdaterProgram.h"
#include "updater/tests/UpdaterTestSupport.h"

namespace Korvalin::Updater {
namespace {

using namespace Test;

// Walks a hand-written copy of the outcome table. The detail text "why" shows up only in the lines
// for ExtractionFailed and OtherError; the other outcomes have fixed lines or none.
TEST(Outcomes, TableGivesEachOutcomeItsCodeAndLastLine) {
  struct Row {
    Outcome outcome;
    int code;
    // An empty optional means that nothing at all is logged for the outcome, which is not the same
    // as logging an empty line.
    std::optional<std::string> line;
  };
  const std::vector<Row> rows = {
      {Outcome::NoArgument, 0, "Updater started without a specified update file, exiting..."},
      {Outcome::ArchiveMissing, 0, std::nullopt},
      {Outcome::Done, 0, "Update done, starting Korvalin.exe..."},
      {Outcome::ExtractionFailed, 0, "An error occurred during extraction. You may need to update manually.\n\nwhy"},
      {Outcome::OtherError, 1, "why"},
  };
  for (const auto& row : rows) {
    // Catches a lookup that returns another outcome's row, which the exit code alone could miss,
    // since four of the five rows share code 0.
    EXPECT_EQ(RowOf(row.outcome).outcome, row.outcome);
    EXPECT_EQ(RowOf(row.outcome).exitCode, row.code);
    EXPECT_EQ(LastLine(row.outcome, "why"), row.line);
  }
}

struct Scene {
  Sim::SimSystem system;
  Testing::TestSigningKey key;
  Scene() { AddOldInstallation(system); }
  void PutRelease(const std::string& archive) { PutSignedArchive(system, key, archive); }
  int Go(std::vector<std::string> args = {"_update.zip"}) { return Updater::Run(system, args, key.PublicKey()); }
};

TEST(UpdaterRun, WithoutAnArgumentLogsOnlyThatLine) {
  Scene run;
  EXPECT_EQ(run.Go({}), 0);
  // Compares the raw file, not LogLines, so the time stamp and the closing CR LF are checked too.
  // The console receives the same line without the line ending.
  EXPECT_EQ(run.system.FileData(kLog), "[12:34:56] Updater started without a specified update file, exiting...\r\n");
  EXPECT_EQ(run.system.console, std::vector<std::string>{"[12:34:56] Updater started without a specified update file, exiting..."});
}

TEST(UpdaterRun, AMissingArchiveLeavesAnEmptyLog) {
  Scene run;
  EXPECT_EQ(run.Go({"nothing.zip"}), 0);
  // The log has to exist and be empty: a missing file would give no value here, and that does not
  // equal "".
  EXPECT_EQ(run.system.FileData(kLog), "");
  EXPECT_TRUE(run.system.console.empty());
}

TEST(UpdaterRun, ReplacesTheFilesDeletesTheArchiveAndStartsTheProgram) {
  Scene run;
  run.PutRelease(ZipTest::BuildZip(NewRelease()));
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(InstalledFiles(run.system), kNewFiles);
  EXPECT_EQ(run.system.Kind(kArchive), PathKind::None);
  const std::vector<std::string> expected = {"Waiting for Korvalin to exit...", "Extracting files...",
                                             "Update done, starting Korvalin.exe..."};
  EXPECT_EQ(LogLines(run.system), expected);
  ASSERT_EQ(run.system.started.size(), 1u);
  EXPECT_EQ(run.system.started[0].first, kFolder + "\\Korvalin.exe");
  EXPECT_EQ(run.system.started[0].second, kFolder);
  EXPECT_EQ(run.system.slept, kPauseAfterExit);
}

TEST(UpdaterRun, FailuresEndWithTheirLineAndCode) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> arrange;
    int code;
    const char* lastLineStart;
    bool restarted;
  };
  const std::vector<Case> cases = {
      {"no zip", [](Scene& s) { s.PutRelease("garbage"); }, 1, "The update archive", false},
      {"hostile entry",
       [](Scene& s) { s.PutRelease(ZipTest::BuildZip({{"../x", "x", true}})); }, 0,
       "An error occurred during extraction. You may need to update manually.\n\nThe entry \"../x\"", false},
      {"archive cannot be deleted",
       [](Scene& s) {
         s.PutRelease(ZipTest::BuildZip(NewRelease()));
         s.system.fault = [](const Sim::Operation& op) {
           return op.name == "delete" && op.path == kArchive ? Result{Status::AccessDenied, "Access is denied."} : Result{};
         };
       },
       1, "Cannot delete the update archive", false},
      {"program cannot start",
       [](Scene& s) {
         s.PutRelease(ZipTest::BuildZip(NewRelease()));
         s.system.startResult = {Status::NotFound, "The system cannot find the file specified."};
       },
       1, "Cannot start \"C:\\Games\\Korvalin\\Korvalin.exe\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene run;
    c.arrange(run);
    EXPECT_EQ(run.Go(), c.code);
    const auto lines = LogLines(run.system);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.lastLineStart, 0), 0u) << lines.back();
    EXPECT_EQ(run.system.started.empty(), !c.restarted);
  }
}

TEST(UpdaterRun, TheLogFallsBackToTheApplicationDataFolder) {
  Scene run;
  run.system.fault = [](const Sim::Operation& op) {
    return op.name == "create" && op.path == kLog ? Result{Status::AccessDenied, "Access is denied."} : Result{};
  };
  EXPECT_EQ(run.Go({}), 0);
  const std::string fallback = "C:\\Users\\Player\\AppData\\Roaming\\Korvalin\\update_log.txt";
  // Nothing may be left at the usual place once creating the log there has failed.
  EXPECT_EQ(run.system.Kind(kLog), PathKind::None);
  EXPECT_EQ(LogLines(run.system, fallback), std::vector<std::string>{"Updater started without a specified update file, exiting..."});
}

TEST(UpdaterRun, WithoutAnyLogFileTheConsoleStillGetsEveryLine) {
  Scene run;
  run.system.fault = [](const Sim::Operation& op) {
    return op.name == "create" && op.path.find("update_log.txt") != std::string::npos ? Result{Status::AccessDenied, "no"}
                                                                                       : Result{};
  };
  run.PutRelease(ZipTest::BuildZip(NewRelease()));
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(run.system.console.back(), "[12:34:56] Update done, starting Korvalin.exe...");
}

// The defaults describe a process that counts, so each case below spells out only what differs. An
// empty image or session stands for a value that could not be read.
ProcessEntry Korvalin(std::optional<std::string> image = kFolder + "\\Korvalin.exe", std::optional<uint32_t> session = 1,
                      std::string name = "Korvalin.exe") {
  return {42, std::move(name), session, std::move(image)};
}

// Unreadable values lean towards waiting: a process with the right name counts even if its path or
// session is unknown. A known path or session that differs rules it out.
TEST(MainProgramWait, CountsOnlyThisInstallationsProgramInThisSession) {
  struct Case {
    const char* what;
    ProcessEntry process;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"this installation", Korvalin(), true},
      {"name in other case", Korvalin(kFolder + "\\korvalin.EXE", 1, "KORVALIN.exe"), true},
      {"image path unreadable", Korvalin(std::nullopt), true},
      {"session unreadable", Korvalin(kFolder + "\\Korvalin.exe", std::nullopt), true},
      {"another installation", Korvalin("D:\\Other\\Korvalin.exe"), false},
      {"a sub-folder", Korvalin(kFolder + "\\old\\Korvalin.exe"), false},
      {"another session", Korvalin(kFolder + "\\Korvalin.exe", 2), false},
      {"another program", Korvalin(kFolder + "\\Korvalin_Updater.exe", 1, "Korvalin_Updater.exe"), false},
      {"similar name", Korvalin(std::nullopt, 1, "KorvalinX.exe"), false},
  };
  Sim::SimSystem system;
  // The expected path is stored already case-folded, so the case with "korvalin.EXE" matches only
  // if the process's path is folded as well.
  const WaitContext context{system.FoldCase(kFolder + "\\Korvalin.exe"), 1};
  for (const auto& c : cases) EXPECT_EQ(CountsAsMainProgram(system, context, c.process), c.counts) << c.what;
}

TEST(UpdaterRun, NothingIsExtractedWhileTheProgramRuns) {
  Scene run;
  run.PutRelease(ZipTest::BuildZip(NewRelease()));
  int polls = 0;
  const int runningPolls = 2 * kPollsPerWaitingLine + 5;  // about 21 s
  run.system.processes = [&] {
    ++polls;
    EXPECT_EQ(InstalledFiles(run.system), kOldFiles) << "files replaced while Korvalin runs";
    std::vector<ProcessEntry> list{Korvalin("D:\\Other\\Korvalin.exe")};  // never counts
    if (polls <= runningPolls) list.push_back(Korvalin());
    return list;
  };
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(polls, runningPolls + 1);
  EXPECT_EQ(run.system.slept, runningPolls * kPollInterval + kPauseAfterExit);
  const auto lines = LogLines(run.system);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Still waiting for Korvalin to exit..."), 2);
  EXPECT_EQ(InstalledFiles(run.system), kNewFiles);
}

}  // namespace
}  // namespace Korvalin::Updater

namespace Korvalin::Updater {
namespace {

using namespace Test;

// Each way an archive may fail its signature: the run ends with exit code 1 and its reason as
// the last line, nothing of the installation is written, the archive stays and nothing starts.
TEST(UpdaterRun, ArchivesThatAreNotTheSignedReleaseAreRefusedBeforeWriting) {
  const std::string release = ZipTest::BuildZip(NewRelease());
  const Testing::TestSigningKey stranger;
  struct Case {
    const char* what;
    std::function<void(Scene&)> arrange;
    const char* reason;
    bool withKey = true;
  };
  const std::vector<Case> cases = {
      {"no signature file", [&](Scene& s) { s.system.AddFile(kArchive, release); }, "no signature file beside it"},
      {"signed by another key",
       [&](Scene& s) {
         s.system.AddFile(kArchive, release);
         s.system.AddFile(kSignature, SignatureFor(stranger, release));
       },
       "signature is not valid"},
      {"changed after its check",
       [&](Scene& s) {
         s.PutRelease(release);
         s.system.AddFile(kArchive, ZipTest::BuildZip({{"Korvalin.exe", "planted program", true}}));
       },
       "not the archive its signature names"},
      {"signed for another asset",
       [&](Scene& s) {
         s.system.AddFile(kArchive, release);
         s.system.AddFile(kSignature, SignatureFor(s.key, release, "1.2.0", "korvalin-x64.zip"));
       },
       "not for \"korvalin-x86-noaot-net.zip\""},
      {"a signature file changed after signing",
       [&](Scene& s) {
         std::string sig = SignatureFor(s.key, release);
         sig.replace(sig.find("1.2.0"), 5, "9.9.9");
         s.system.AddFile(kArchive, release);
         s.system.AddFile(kSignature, sig);
       },
       "signature is not valid"},
      {"a signature file in the old form (the hash's signature alone)",
       [&](Scene& s) {
         s.system.AddFile(kArchive, release);
         s.system.AddFile(kSignature, s.key.Sign(release));
       },
       "not in the expected form"},
      {"no key built in", [&](Scene& s) { s.PutRelease(release); }, "no key", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene run;
    c.arrange(run);
    const auto before = run.system.Snapshot();
    const int code = Updater::Run(run.system, {"_update.zip"}, c.withKey ? run.key.PublicKey() : std::optional<std::string>());
    EXPECT_EQ(code, 1);
    const auto lines = LogLines(run.system);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
    auto after = run.system.Snapshot();
    after.erase(kLog);
    auto expected = before;
    expected.erase(kLog);
    EXPECT_EQ(after, expected) << "something was written";
    EXPECT_TRUE(run.system.started.empty());
  }
}

TEST(UpdaterRun, AnArchiveOverTheCapIsNotEvenRead) {
  Scene run;
  run.PutRelease(ZipTest::BuildZip(NewRelease()));
  run.system.SetApparentSize(kArchive, kMaxArchiveBytes + 1);
  EXPECT_EQ(run.Go(), 1);
  EXPECT_NE(LogLines(run.system).back().find("larger than 256 MiB"), std::string::npos) << LogLines(run.system).back();
  EXPECT_EQ(InstalledFiles(run.system), kOldFiles);
  EXPECT_TRUE(run.system.started.empty());
}

TEST(UpdaterRun, AnEmptyArchiveIsAnErrorAndRestartsNothing) {
  Scene run;
  run.PutRelease(ZipTest::BuildZip({}));
  EXPECT_EQ(run.Go(), 0);  // an extraction error, as the table says
  EXPECT_NE(LogLines(run.system).back().find("no files to install"), std::string::npos) << LogLines(run.system).back();
  EXPECT_EQ(run.system.Kind(kArchive), PathKind::File);
  EXPECT_TRUE(run.system.started.empty());
}

TEST(UpdaterRun, AnExceptionAnywhereEndsWithExitCodeOneAndALine) {
  int steps = 0;
  {
    Scene probe;
    probe.PutRelease(ZipTest::BuildZip(NewRelease()));
    probe.Go();
    steps = static_cast<int>(probe.system.Operations().size());
  }
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("throwing at step " + std::to_string(step));
    Scene run;
    run.PutRelease(ZipTest::BuildZip(NewRelease()));
    run.system.fault = [step](const Sim::Operation& op) -> Result {
      if (op.index == step) throw std::bad_alloc();
      return {};
    };
    const int code = run.Go();
    const auto files = InstalledFiles(run.system);
    if (files == kNewFiles && code == 0) continue;  // thrown after the last file was in place
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(files == kOldFiles || files == kNewFiles) << "a mix of old and new files";
    ASSERT_FALSE(run.system.console.empty());
    EXPECT_NE(run.system.console.back().find("ran out of memory"), std::string::npos) << run.system.console.back();
  }
}

TEST(UpdaterRun, TheInstallationIsTheUpdatersFolderWhateverTheWorkingDirectory) {
  // Started from a shortcut whose "Start in" is another folder, with the archive's full path.
  Sim::SimSystem system("C:\\Users\\Player", kFolder + "\\Korvalin_Updater.exe");
  AddOldInstallation(system);
  const Testing::TestSigningKey key;
  PutSignedArchive(system, key, ZipTest::BuildZip(NewRelease()));
  int polls = 0;
  system.processes = [&] {
    // The installation's Korvalin.exe runs for two polls; one in the working folder, for ten,
    // does not count.
    std::vector<ProcessEntry> list;
    if (++polls <= 2) list.push_back({8, "Korvalin.exe", 1, kFolder + "\\Korvalin.exe"});
    if (polls <= 10) list.push_back({7, "Korvalin.exe", 1, "C:\\Users\\Player\\Korvalin.exe"});
    return list;
  };
  EXPECT_EQ(Updater::Run(system, {kArchive}, key.PublicKey()), 0);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(InstalledFiles(system), kNewFiles);
  EXPECT_EQ(system.Kind("C:\\Users\\Player\\Korvalin.exe"), PathKind::None);
  EXPECT_EQ(system.Kind(kArchive), PathKind::None);
  EXPECT_EQ(system.Kind(kSignature), PathKind::None);
  ASSERT_EQ(system.started.size(), 1u);
  EXPECT_EQ(system.started[0], std::make_pair(kFolder + "\\Korvalin.exe", kFolder));
}

}  // namespace
}  // namespace Korvalin::Updater
