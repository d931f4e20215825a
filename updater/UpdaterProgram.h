#pragma once
// One run of the updater, start to end: the log, the argument, the wait for the main program
// to end, the pause after it, the installation of the archive's files, the archive's deletion
// and the restart of the main program. Returns the process's exit code; the Win32 entry
// point (updater/win32/Main.cpp) only builds the system and hands over its arguments.
#include <chrono>
#include <string>
#include <vector>

#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater {

// After the last main program has gone, its files may stay locked for a moment.
inline constexpr std::chrono::milliseconds kPauseAfterExit{2000};

// `arguments` without the program's own name; only the first is read (the archive's path,
// relative to the working directory or absolute).
int Run(System& system, const std::vector<std::string>& arguments);

}  // namespace Korvalin::Updater
