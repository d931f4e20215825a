#pragma once
// Putting a release archive's files in place, all or nothing.
//
// The plan (a pure rule over the archive's entries) says which entries become which files of
// the installation and refuses the archive when any name is hostile. The installer then
// stages every planned file in a fresh folder inside the installation (data inflated, sizes
// and CRC-32 checked, flushed), and only then swaps the files in one by one: the old file is
// moved into the staging folder as its backup and the staged file moved into its place. Any
// failure rolls every swapped file back, removes the folders it created and the staging
// folder, so the installation is as it was; a backup that cannot be put back stays in the
// staging folder and the log says where. Moves that meet another process's lock are retried
// for about a second before they count as failures.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/Outcome.h"
#include "updater/UpdaterLog.h"
#include "updater/UpdaterSystem.h"
#include "updater/zip/ZipReader.h"

namespace Korvalin::Updater {

inline constexpr std::string_view kUpdaterName = "Korvalin_Updater.exe";
// The most the files of one release may add up to, as their entries declare them.
inline constexpr uint64_t kMaxInstallBytes = 256ull * 1024 * 1024;
inline constexpr std::string_view kStagingFolderName = "_update_staging";
inline constexpr int kSharingAttempts = 10;
inline constexpr std::chrono::milliseconds kSharingRetryDelay{100};

struct PlannedFile {
  size_t entry = 0;          // index into the archive's entries
  std::string target;        // full path inside the installation
  std::vector<std::string> parts;  // the target relative to the installation, one part per level
};

struct InstallPlan {
  std::vector<PlannedFile> files;  // in archive order; a later entry for the same file wins
  std::string refusal;             // why the archive cannot be installed; empty when it can
};

using FoldFunction = std::function<std::string(std::string_view)>;

// Folder entries and entries named "Korvalin_Updater.exe" (in any folder) are skipped, and so
// is any entry that resolves to `programPath`, the running updater. Every other entry must
// name a file inside `installFolder` (see EntryPath.h). Refused as well: an archive with no
// file to install, and one whose files' declared sizes add up to more than kMaxInstallBytes.
InstallPlan PlanInstall(const std::vector<Zip::Entry>& entries, const std::string& installFolder,
                        const std::string& programPath, const FoldFunction& fold);

struct InstallResult {
  Outcome outcome = Outcome::Done;  // Done, ExtractionFailed or OtherError
  std::string message;              // the failure's message
};

// Installs the files of `archive` (the archive's bytes, read once and checked against its
// signature) into `installFolder`. OtherError when it is no zip archive; ExtractionFailed for
// everything after. A planned file that is the running updater under another name (its file
// identity) is skipped. An exception on the way rolls back what was swapped in and goes on.
InstallResult InstallArchive(System& system, Log& log, const std::string& installFolder, std::string_view archive);

// Runs `operation` again while it fails with a sharing violation, up to kSharingAttempts times.
Result RetryingSharing(System& system, const std::function<Result()>& operation);

}  // namespace Korvalin::Updater
