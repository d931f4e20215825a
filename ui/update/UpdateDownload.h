#pragma once
// The update download: fetches a release's signature file and archive into the installation
// folder (the folder of the running Korvalin.exe), checks them, takes the updater out of the
// archive and starts it. Its state lives here, apart from any window: the update window starts
// it, shows its progress and may go away while it runs.
//
// Threads: one worker thread of its own (a PeriodicWorker woken per download). Start, Cancel,
// Snapshot and the destructor are called from the UI thread; the listener is called on the
// worker thread, so a window that shows the progress hands it over to its own thread and
// checks there that it still exists. Cancel and the destructor cut the transfer short, join
// the thread and remove the partial files; the destructor is what stops a download when the
// program exits.
//
// The checks, in order: the signature file's signature holds under the build's public key
// (none built in: every update fails); its version is the feed's tag and newer than the
// running program, and its asset is this build's, so an older signed release served under a
// newer tag is refused before its archive is fetched; then the archive is read once, and those
// bytes are what is hashed against the signed SHA-256 and what the updater is taken out of.
// Files in the installation folder: "_update.zip" (through "_update.zip.part"), the verified
// signature file beside it as "_update.zip.sig" (the updater checks the archive against it
// again), and the archive's "Korvalin_Updater.exe" (written to a new file, then renamed over
// the old one). Any failure deletes the archive and the signature file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/PeriodicWorker.h"
#include "native/Http.h"
#include "ui/update/UpdateCheck.h"

namespace Korvalin::Update {

inline constexpr std::string_view kArchiveFileName = "_update.zip";
inline constexpr std::string_view kUpdaterFileName = "Korvalin_Updater.exe";
inline constexpr uint64_t kMaxArchiveBytes = 256ull * 1024 * 1024;
inline constexpr uint64_t kMaxSignatureBytes = Release::kMaxSignatureFileBytes;
// Each request must end within a minute, and the archive's may take one second more for every
// kMinimumDownloadRate bytes it brings: a download slower than 4 KiB/s on average is cut.
inline constexpr std::chrono::seconds kDownloadTimeLimit{60};
inline constexpr uint64_t kMinimumDownloadRate = 4096;

using Release::DecodePublicKey;

// The installation folder: the folder of the running Korvalin.exe (the working directory only
// when the system names no executable).
std::filesystem::path InstallFolder();

enum class DownloadState {
  Idle,
  Downloading,
  Verifying,
  Extracting,
  HandedOver,  // the updater runs; the program should shut down now
  Failed,      // `error` says why; show it as the update error
  Cancelled,
};

struct DownloadProgress {
  DownloadState state = DownloadState::Idle;
  uint64_t received = 0;
  uint64_t total = 0;  // 0: unknown (no Content-Length)
  // The bar's value, 0-100; stays where it was while the total is unknown.
  double percent = 0;
  std::string error;
};

class UpdateDownload {
 public:
  struct Options {
    std::filesystem::path installFolder;
    std::optional<std::string> publicKey;  // the decoded key; none: every update fails closed
    uint64_t maxArchiveBytes = kMaxArchiveBytes;
    Version current = CurrentVersion();  // the running program's; a release must be newer
  };
  using Listener = std::function<void(const DownloadProgress&)>;

  UpdateDownload(Options options, Listener listener);
  ~UpdateDownload();
  UpdateDownload(const UpdateDownload&) = delete;
  UpdateDownload& operator=(const UpdateDownload&) = delete;

  // Begins downloading `release` unless a download runs already (then false).
  bool Start(const UpdateRelease& release);
  // Stops a download under way, waits for its thread and removes the partial files.
  void Cancel();
  DownloadProgress Snapshot() const;

 private:
  PeriodicWorker::Next Pass();
  void Run(const UpdateRelease& release);
  void Publish(const DownloadProgress& progress);
  void Fail(const std::string& error);
  // Removes the archive and the signature file, then fails.
  void FailAndRemove(const std::string& error);
  void RemovePartialFiles();
  std::filesystem::path InFolder(std::string_view name) const;
  std::filesystem::path SignatureFile() const;  // "_update.zip.sig"

  const Options options_;
  const Listener listener_;
  mutable std::mutex lock_;
  DownloadProgress progress_;
  std::optional<UpdateRelease> pending_;
  std::unique_ptr<Native::HttpCancel> cancel_;
  PeriodicWorker worker_;
};

}  // namespace Korvalin::Update
