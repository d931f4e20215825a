#include "ui/update/UpdateDownload.h"

#include <cmath>
#include <system_error>

#include "settings/Log.h"
#include "base/Text.h"
#include "native/Crypto.h"
#include "native/File.h"
#include "native/Environment.h"
#include "native/Process.h"
#include "updater/zip/ZipReader.h"

namespace Korvalin::Update {
namespace {

// The last part of an entry's path, either separator.
std::string_view FileNameOf(std::string_view entryName) {
  const size_t slash = entryName.find_last_of("/\\");
  return slash == std::string_view::npos ? entryName : entryName.substr(slash + 1);
}

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::filesystem::path InstallFolder() {
  const auto program = Native::ProgramFile();
  if (!program.empty() && program.has_parent_path()) return program.parent_path();
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

UpdateDownload::UpdateDownload(Options options, Listener listener)
    : options_(std::move(options)),
      listener_(std::move(listener)),
      cancel_(std::make_unique<Native::HttpCancel>()),
      worker_(PeriodicWorker::Options{.name = "Update download"}, PeriodicWorker::Pass([this] { return Pass(); })) {}

UpdateDownload::~UpdateDownload() { Cancel(); }

bool UpdateDownload::Start(const UpdateRelease& release) {
  {
    std::lock_guard guard(lock_);
    if (pending_ || progress_.state == DownloadState::Downloading || progress_.state == DownloadState::Verifying ||
        progress_.state == DownloadState::Extracting || progress_.state == DownloadState::HandedOver)
      return false;
    pending_ = release;
    cancel_ = std::make_unique<Native::HttpCancel>();
    progress_ = DownloadProgress{};
    progress_.state = DownloadState::Downloading;
  }
  worker_.Start();
  worker_.Wake();
  return true;
}

void UpdateDownload::Cancel() {
  bool wasBusy = false;
  {
    std::lock_guard guard(lock_);
    cancel_->Cancel();
    wasBusy = pending_.has_value() || progress_.state == DownloadState::Downloading ||
              progress_.state == DownloadState::Verifying || progress_.state == DownloadState::Extracting;
    pending_.reset();
  }
  worker_.Stop();  // the cancel has cut any transfer short, so this returns soon
  if (!wasBusy) return;
  RemovePartialFiles();
  {
    std::lock_guard guard(lock_);
    if (progress_.state == DownloadState::HandedOver || progress_.state == DownloadState::Failed) return;
    progress_.state = DownloadState::Cancelled;
  }
  Log::WriteLine("Update download cancelled.");
}

DownloadProgress UpdateDownload::Snapshot() const {
  std::lock_guard guard(lock_);
  return progress_;
}

std::filesystem::path UpdateDownload::InFolder(std::string_view name) const {
  return options_.installFolder / Text::PathFromUtf8(name);
}

std::filesystem::path UpdateDownload::SignatureFile() const {
  return InFolder(std::string(kArchiveFileName) + std::string(kSignatureSuffix));
}

void UpdateDownload::RemovePartialFiles() {
  const auto archive = InFolder(kArchiveFileName);
  RemoveQuietly(Native::PartialFileFor(archive));
  // An archive whose hand-over never came is no use to anyone.
  std::lock_guard guard(lock_);
  if (progress_.state != DownloadState::HandedOver) {
    RemoveQuietly(archive);
    RemoveQuietly(SignatureFile());
  }
}

PeriodicWorker::Next UpdateDownload::Pass() {
  std::optional<UpdateRelease> release;
  {
    std::lock_guard guard(lock_);
    release.swap(pending_);
  }
  if (release) Run(*release);
  return PeriodicWorker::Next::WhenWoken();
}

void UpdateDownload::Publish(const DownloadProgress& progress) {
  {
    std::lock_guard guard(lock_);
    progress_ = progress;
  }
  if (listener_) listener_(progress);
}

void UpdateDownload::Fail(const std::string& error) {
  Log::WriteLine("Update error: {0}", {error});
  DownloadProgress progress = Snapshot();
  progress.state = DownloadState::Failed;
  progress.error = error;
  Publish(progress);
}

void UpdateDownload::FailAndRemove(const std::string& error) {
  RemoveQuietly(InFolder(kArchiveFileName));
  RemoveQuietly(SignatureFile());
  Fail(error);
}

void UpdateDownload::Run(const UpdateRelease& release) {
  Native::HttpCancel* cancel = nullptr;
  {
    std::lock_guard guard(lock_);
    cancel = cancel_.get();
  }
  const auto archive = InFolder(kArchiveFileName);
  DownloadProgress progress;
  progress.state = DownloadState::Downloading;
  Publish(progress);

  if (!options_.publicKey) return Fail("This build has no key to check updates with; the update cannot be verified.");
  if (release.signatureUrl.empty()) return Fail("The release has no signature; the update cannot be verified.");

  std::error_code ec;
  for (const auto& old : {archive, SignatureFile()}) {
    if (!std::filesystem::exists(old, ec)) continue;
    std::filesystem::remove(old, ec);
    if (ec) return Fail("The old " + Text::PathToUtf8(old.filename()) + " cannot be deleted: " + ec.message());
  }

  // The signature file first: it says which release it signs, so an older release served under
  // a newer tag is refused before its archive is fetched.
  Native::HttpRequest sigRequest;
  sigRequest.url = release.signatureUrl;
  sigRequest.maxBytes = kMaxSignatureBytes;
  sigRequest.cancel = cancel;
  sigRequest.timeLimit = kDownloadTimeLimit;
  const auto signature = Native::HttpGet(sigRequest);
  if (signature.status == Native::HttpStatus::Cancelled) return;
  if (!signature.ok()) return Fail("The release's signature cannot be downloaded: " + signature.message);
  const auto verified = Release::VerifySignatureFile(signature.body, options_.publicKey);
  if (!verified.statement) return Fail(verified.error);
  const Release::Statement& statement = *verified.statement;
  const auto signedVersion = ParseVersion(statement.version);
  if (statement.version != release.version || !signedVersion)
    return Fail("The release's signature is for version " + statement.version + ", not " + release.version +
                "; the update was not installed.");
  if (!(*signedVersion > options_.current))
    return Fail("The signed release " + statement.version + " is not newer than this version (" +
                VersionText(options_.current) + "); the update was not installed.");
  if (statement.asset != release.fileName || statement.asset != kBuildAssetName)
    return Fail("The release's signature is for \"" + statement.asset + "\", not for \"" + release.fileName +
                "\"; the update was not installed.");

  // The archive, streamed to "_update.zip.part" and renamed into place when complete.
  Native::HttpRequest request;
  request.url = release.downloadUrl;
  request.maxBytes = options_.maxArchiveBytes;
  request.cancel = cancel;
  request.timeLimit = kDownloadTimeLimit;
  request.minimumRate = kMinimumDownloadRate;
  int lastPercent = -1;
  request.progress = [&](uint64_t received, uint64_t total) {
    progress.received = received;
    progress.total = total;
    if (total > 0) {
      const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
      if (std::isfinite(percent)) progress.percent = std::min(percent, 100.0);
    }
    // One report per whole percent (or per mebibyte when the size is unknown) is plenty.
    const int step = total > 0 ? static_cast<int>(progress.percent) : static_cast<int>(received >> 20);
    if (step != lastPercent) {
      lastPercent = step;
      Publish(progress);
    }
  };
  const auto fetched = Native::HttpGetToFile(request, archive);
  if (fetched.status == Native::HttpStatus::Cancelled) return;
  if (!fetched.ok()) return FailAndRemove(fetched.message);

  // One read of the archive: these bytes are hashed against the signature and the updater is
  // taken out of them, so what was checked is what is used.
  progress.state = DownloadState::Verifying;
  Publish(progress);
  const auto size = std::filesystem::file_size(archive, ec);
  if (ec) return FailAndRemove("The downloaded update cannot be read: " + ec.message());
  if (size > options_.maxArchiveBytes) return FailAndRemove("The downloaded update is larger than allowed.");
  const auto bytes = Native::ReadWholeFile(archive);
  if (!bytes.ok()) return FailAndRemove("The downloaded update cannot be read: " + bytes.message);
  if (bytes.data.size() > options_.maxArchiveBytes) return FailAndRemove("The downloaded update is larger than allowed.");
  if (const auto mismatch = Release::CheckArchive(statement, release.fileName, bytes.data); !mismatch.empty())
    return FailAndRemove(mismatch);
  Log::WriteLine("Update signature verified.");

  // The updater, taken out of the archive with its CRC checked, written beside the old one
  // and renamed over it.
  progress.state = DownloadState::Extracting;
  Publish(progress);
  std::string zipError;
  const auto zip = Zip::Archive::Open(bytes.data, &zipError);
  if (!zip) return FailAndRemove("The downloaded update is not a valid archive: " + zipError);
  const Zip::Entry* updaterEntry = nullptr;
  for (const auto& entry : zip->Entries()) {
    if (FileNameOf(entry.name) == kUpdaterFileName) {
      updaterEntry = &entry;
      break;
    }
  }
  if (!updaterEntry) return FailAndRemove("The downloaded update does not contain " + std::string(kUpdaterFileName) + ".");
  const auto updaterBytes = zip->ExtractToString(*updaterEntry, &zipError);
  if (!updaterBytes) return FailAndRemove("The updater cannot be taken out of the update: " + zipError);
  // The signature file beside the archive, for the updater's own check.
  const auto sigWritten = Native::ReplaceFileAtomically(SignatureFile(), signature.body);
  if (!sigWritten.ok()) return FailAndRemove("The update's signature cannot be written: " + sigWritten.message);
  const auto updater = InFolder(kUpdaterFileName);
  const auto written = Native::ReplaceFileAtomically(updater, *updaterBytes);
  if (!written.ok()) return FailAndRemove("The updater cannot be written: " + written.message);
  if (cancel->Cancelled()) return;

  // The hand-over: the updater by its full path, working in the installation folder.
  const auto started = Native::StartProcess(updater, std::string(kArchiveFileName), options_.installFolder);
  if (!started.process) return FailAndRemove("The updater cannot be started: " + started.error);
  Log::WriteLine("Update downloaded and verified, starting the updater...");
  progress.state = DownloadState::HandedOver;
  Publish(progress);
}

}  // namespace Korvalin::Update
