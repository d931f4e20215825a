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

// Each test builds its own Scene, so faults, log and started programs never carry over. The old
// installation is in place from the start, but the archive is not: a test that needs one adds it
// before calling Go.
struct Scene {
  Sim::SimSystem system;
  Scene() { AddOldInstallation(system); }
  int Go(std::vector<std::string> args = {"_update.zip"}) { return Updater::Run(system, args); }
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
  run.system.AddFile(kArchive, ZipTest::BuildZip(NewRelease()));
  EXPECT_EQ(run.Go(), 0);
  // The map also proves what must stay: the release carries the updater in two places, yet the
  // running updater keeps its old bytes and no tools folder appears, and settings.json survives
  // although the release does not contain it.
  EXPECT_EQ(InstalledFiles(run.system), kNewFiles);
  EXPECT_EQ(run.system.Kind(kArchive), PathKind::None);
  const std::vector<std::string> expected = {"Waiting for Korvalin to exit...", "Extracting files...",
                                             "Update done, starting Korvalin.exe..."};
  EXPECT_EQ(LogLines(run.system), expected);
  // Stops the test here if nothing was started, because the next lines index the first element.
  ASSERT_EQ(run.system.started.size(), 1u);
  EXPECT_EQ(run.system.started[0].first, kFolder + "\\Korvalin.exe");
  EXPECT_EQ(run.system.started[0].second, kFolder);
  // No main program is running, so no polling interval is slept and the pause is the whole sum.
  EXPECT_EQ(run.system.slept, kPauseAfterExit);
}

TEST(UpdaterRun, FailuresEndWithTheirLineAndCode) {
  struct Case {
    const char* what;
    std::function<void(Sim::SimSystem&)> arrange;
    int code;
    // Only the beginning of the last line is compared, so the rest of the message may change
    // freely.
    const char* lastLineStart;
    bool restarted;
  };
  const std::vector<Case> cases = {
      {"no zip", [](Sim::SimSystem& s) { s.AddFile(kArchive, "garbage"); }, 1, "The update archive", false},
      {"hostile entry",
       [](Sim::SimSystem& s) { s.AddFile(kArchive, ZipTest::BuildZip({{"../x", "x", true}})); }, 0,
       "An error occurred during extraction. You may need to update manually.\n\nThe entry \"../x\"", false},
      {"archive cannot be deleted",
       [](Sim::SimSystem& s) {
         s.AddFile(kArchive, ZipTest::BuildZip(NewRelease()));
         // The hook sees each simulated operation, and an empty Result lets it go ahead. Matching
         // both name and path fails just the deletion of the archive, while other deletions still
         // work.
         s.fault = [](const Sim::Operation& op) {
           return op.name == "delete" && op.path == kArchive ? Result{Status::AccessDenied, "Access is denied."} : Result{};
         };
       },
       1, "Cannot delete the update archive", false},
      {"program cannot start",
       [](Sim::SimSystem& s) {
         s.AddFile(kArchive, ZipTest::BuildZip(NewRelease()));
         // The files are already replaced when the start fails, so this run ends with code 1 and
         // the started list must stay empty.
         s.startResult = {Status::NotFound, "The system cannot find the file specified."};
       },
       1, "Cannot start \"C:\\Games\\Korvalin\\Korvalin.exe\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene run;
    c.arrange(run.system);
    EXPECT_EQ(run.Go(), c.code);
    const auto lines = LogLines(run.system);
    ASSERT_FALSE(lines.empty());
    // A rfind from position 0 that returns 0 is a prefix test. The extraction message contains
    // bare line feeds, but LogLines splits at CR LF only, so it stays one line.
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
    // Matching on the file name instead of the full path blocks the log in the installation folder
    // and in the fallback folder alike.
    return op.name == "create" && op.path.find("update_log.txt") != std::string::npos ? Result{Status::AccessDenied, "no"}
                                                                                       : Result{};
  };
  run.system.AddFile(kArchive, ZipTest::BuildZip(NewRelease()));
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
  run.system.AddFile(kArchive, ZipTest::BuildZip(NewRelease()));
  int polls = 0;
  // Two full waiting-line periods plus five polls give exactly two "Still waiting" lines, with the
  // end kept clear of a period's boundary.
  const int runningPolls = 2 * kPollsPerWaitingLine + 5;  // about 21 s
  // Runs at each poll, so the check inside covers the whole wait, including the last poll, which
  // finds the program gone.
  run.system.processes = [&] {
    ++polls;
    EXPECT_EQ(InstalledFiles(run.system), kOldFiles) << "files replaced while Korvalin runs";
    std::vector<ProcessEntry> list{Korvalin("D:\\Other\\Korvalin.exe")};  // never counts
    if (polls <= runningPolls) list.push_back(Korvalin());
    return list;
  };
  EXPECT_EQ(run.Go(), 0);
  // The extra poll is the one that no longer lists this installation's program. The copy in
  // D:\Other is still listed then and must not prolong the wait.
  EXPECT_EQ(polls, runningPolls + 1);
  // One interval is slept after each poll that found the program, none after the last, and then
  // the usual pause follows.
  EXPECT_EQ(run.system.slept, runningPolls * kPollInterval + kPauseAfterExit);
  const auto lines = LogLines(run.system);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Still waiting for Korvalin to exit..."), 2);
  EXPECT_EQ(InstalledFiles(run.system), kNewFiles);
}

}  // namespace
}  // namespace Korvalin::Updater
