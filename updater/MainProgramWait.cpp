/*
 * Blocks the caller until a pass over the process list finds no match, using a session id and
 * folded path worked out once before the first pass.
 */
#include "updater/MainProgramWait.h"

#include <algorithm>

#include "updater/zip/EntryPath.h"

namespace Korvalin::Updater {

bool CountsAsMainProgram(System& system, const WaitContext& context, const ProcessEntry& process) {
  if (system.FoldCase(process.exeName) != system.FoldCase(kMainProgramName)) return false;
  // Rules a process out only when both sessions are known and differ.
  if (process.sessionId && context.sessionId && *process.sessionId != *context.sessionId) return false;
  if (process.imagePath && system.FoldCase(*process.imagePath) != context.foldedMainProgram) return false;
  return true;
}

void WaitForMainProgram(System& system, Log& log, const std::string& installFolder) {
  const WaitContext context{system.FoldCase(Zip::JoinInside(installFolder, {std::string(kMainProgramName)})),
                            system.CurrentSessionId()};
  for (int poll = 1;; ++poll) {
    const auto processes = system.ListProcesses();
    const bool running = std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& p) {
      return CountsAsMainProgram(system, context, p);
    });
    if (!running) return;
    // Polls count from 1, so the first line comes at poll 40, after 39 sleeps or about 9.75 s.
    if (poll % kPollsPerWaitingLine == 0) log.WriteLine("Still waiting for Korvalin to exit...");
    system.Sleep(kPollInterval);
  }
}

}  // namespace Korvalin::Updater
