#pragma once
// One run of the updater, start to end: the log, the argument, the wait for the main program
// of the installation to end, the pause after it, the check of the archive against the signed
// statement beside it, the installation of the archive's files, the archive's deletion and
// the restart of the main program. Returns the process's exit code; the Win32 entry point
// (updater/win32/Entry.h) only builds the system and hands over its arguments and key.
//
// The installation folder is the updater's own folder (it runs from the installation);
// a relative archive path is taken from the working directory. Nothing is written before
// the archive, read once, has been found to be the one its signature file names under the
// built-in public key: with no key, no signature file, or any mismatch the run ends with its
// message and exit code 1, the installation untouched. So does any exception.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater {

// After the last main program has gone, its files may stay locked for a moment.
inline constexpr std::chrono::milliseconds kPauseAfterExit{2000};
// The archive is read whole; a release is far smaller (the download is capped the same way).
inline constexpr uint64_t kMaxArchiveBytes = 256ull * 1024 * 1024;

// `arguments` without the program's own name; only the first is read (the archive's path,
// relative to the working directory or absolute). `publicKey`: the decoded 65-byte key
// release signatures are checked with; none refuses every archive.
int Run(System& system, const std::vector<std::string>& arguments, const std::optional<std::string>& publicKey);

}  // namespace Korvalin::Updater
