/*
 * Runs the steps strictly in order and leaves at the first failure through Finish, which turns an
 * Outcome into the last log line and the exit code.
 */
#include "updater/UpdaterProgram.h"

#include "updater/Install.h"
#include "updater/MainProgramWait.h"
#include "updater/Outcome.h"
#include "updater/UpdaterLog.h"
#include "updater/zip/EntryPath.h"

namespace Korvalin::Updater {

namespace {

int Finish(Log& log, Outcome outcome, std::string_view message = {}) {
  if (const auto line = LastLine(outcome, message)) log.WriteLine(*line);
  return RowOf(outcome).exitCode;
}

}  // namespace

int Run(System& system, const std::vector<std::string>& arguments) {
  Log log(system);
  log.Initialize();
  if (arguments.empty()) return Finish(log, Outcome::NoArgument);
  const std::string archive = system.FullPath(arguments.front());
  if (system.Kind(archive) != PathKind::File) return Finish(log, Outcome::ArchiveMissing);

  const std::string folder = system.WorkingDirectory();
  log.WriteLine("Waiting for Korvalin to exit...");
  WaitForMainProgram(system, log, folder);
  system.Sleep(kPauseAfterExit);
  log.WriteLine("Extracting files...");

  const InstallResult installed = InstallArchive(system, log, folder, archive);
  if (installed.outcome != Outcome::Done) return Finish(log, installed.outcome, installed.message);

  // The new files are already in place here, so a deletion that fails ends the run without undoing
  // them and without starting the program.
  const Result deleted = RetryingSharing(system, [&] { return system.Delete(archive); });
  if (!deleted.ok())
    return Finish(log, Outcome::OtherError, "Cannot delete the update archive \"" + archive + "\": " + deleted.message);
  // Logged before the start is tried: if StartProgram then fails, the OtherError line follows the
  // Done line and its exit code replaces this one.
  const int code = Finish(log, Outcome::Done);
  const std::string program = Zip::JoinInside(folder, {std::string(kMainProgramName)});
  const Result started = system.StartProgram(program, folder);
  if (!started.ok()) return Finish(log, Outcome::OtherError, "Cannot start \"" + program + "\": " + started.message);
  return code;
}

}  // namespace Korvalin::Updater
