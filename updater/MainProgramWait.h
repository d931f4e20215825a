#pragma once
// Waiting for the main program to end before its files are replaced. A process counts when
// it is Korvalin.exe of the installation folder in this logon session; where the system does
// not tell its session or its image path, its name alone decides, so that a running copy is
// never overlooked. There is no time limit: the main program ends itself after handing over.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "updater/UpdaterLog.h"
#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater {

inline constexpr std::string_view kMainProgramName = "Korvalin.exe";
inline constexpr std::chrono::milliseconds kPollInterval{250};
// A "still waiting" line every this many polls (10 s), so a stuck wait shows in the log.
inline constexpr int kPollsPerWaitingLine = 40;

struct WaitContext {
  std::string foldedMainProgram;           // the installation's Korvalin.exe, folded
  std::optional<uint32_t> sessionId;       // this process's session
};

// Whether `process` is a running main program of the installation (rule of the wait).
bool CountsAsMainProgram(System& system, const WaitContext& context, const ProcessEntry& process);

// Polls until no main program of `installFolder` runs; logs a waiting line now and then.
void WaitForMainProgram(System& system, Log& log, const std::string& installFolder);

}  // namespace Korvalin::Updater
