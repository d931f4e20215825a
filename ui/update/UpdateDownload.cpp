/*
 * Runs one update download from release description to started updater. Start stores the release
 * and wakes the worker thread; there Pass takes it out and Run fetches the archive, checks an
 * ECDSA P-256 signature over its SHA-256, unpacks the updater and launches it. Run reports each
 * stage through Publish, which stores the progress and then tells the listener, and failures end
 * in Fail. The lock guards the progress, the pending release and the cancel object, which the
 * caller's thread and the worker share. Cancel signals first, then stops the worker, then cleans
 * up.
 */
#include "ui/update/UpdateDownload.h"

#include <cmath>
#include <system_error>

#include "settings/Log.h"
#include "base/Text.h"
#include "native/Crypto.h"
#include "native/File.h"
#include "native/Process.h"
#include "updater/zip/ZipReader.h"

namespace Korvalin::Update {
namespace {

// Gives 0 to 63, or -1 for any other character. '=' is among those, so padding in the middle of a
// text makes FromBase64 refuse it.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> FromHex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = Text::HexDigit(text[i]);
    const int lo = Text::HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Each digit adds six bits, and a byte leaves as soon as eight are waiting. "BA==" loses its
// padding and gives digits 1 and 0: the bits are 64 with a count of 12, so 64 >> 4 puts out the
// byte 4. The four bits left over are dropped. Older bits shifted off the top of the unsigned
// value do no harm, since at most twelve are ever in use.
std::optional<std::string> FromBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int digit = Base64Digit(c);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The last part of an entry's path, either separator.
std::string_view FileNameOf(std::string_view entryName) {
  const size_t slash = entryName.find_last_of("/\\");
  return slash == std::string_view::npos ? entryName : entryName.substr(slash + 1);
}

// The error_code overload does not throw on a file system error, so a missing file or a failed
// deletion is simply passed over.
void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::optional<std::string> DecodePublicKey(std::string_view text) {
  std::string compact;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  if (compact.empty()) return std::nullopt;
  // The length alone picks the encoding. A 65-byte key is 130 hex digits, while its base64 form
  // has 88 characters with padding or 87 without, so the two cannot be confused.
  auto key = compact.size() == 2 * Native::kEcdsaP256PublicKeySize ? FromHex(compact) : FromBase64(compact);
  // 0x04 is the prefix of an uncompressed curve point; a compressed one is refused.
  if (!key || key->size() != Native::kEcdsaP256PublicKeySize || static_cast<uint8_t>((*key)[0]) != 0x04)
    return std::nullopt;
  return key;
}

// The cancel object exists from the start because Cancel uses it without a null check, even when
// no download was ever begun.
UpdateDownload::UpdateDownload(Options options, Listener listener)
    : options_(std::move(options)),
      listener_(std::move(listener)),
      cancel_(std::make_unique<Native::HttpCancel>()),
      worker_(PeriodicWorker::Options{.name = "Update download"}, PeriodicWorker::Pass([this] { return Pass(); })) {}

UpdateDownload::~UpdateDownload() { Cancel(); }

bool UpdateDownload::Start(const UpdateRelease& release) {
  {
    // The busy check and the claim share one lock. The state turns to Downloading here, not when
    // the worker wakes, so a second Start in between is refused. After Failed or Cancelled a new
    // download may begin; after HandedOver none can.
    std::lock_guard guard(lock_);
    if (pending_ || progress_.state == DownloadState::Downloading || progress_.state == DownloadState::Verifying ||
        progress_.state == DownloadState::Extracting || progress_.state == DownloadState::HandedOver)
      return false;
    pending_ = release;
    // A fresh object, so that an earlier cancel does not carry over into this download.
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
    // Noted before the worker stops, because the worker may still change the state until then.
    wasBusy = pending_.has_value() || progress_.state == DownloadState::Downloading ||
              progress_.state == DownloadState::Verifying || progress_.state == DownloadState::Extracting;
    pending_.reset();
  }
  // Called without the lock: the worker needs it in Publish and could never finish if it were held
  // here.
  worker_.Stop();  // the cancel has cut any transfer short, so this returns soon
  if (!wasBusy) return;
  RemovePartialFiles();
  {
    std::lock_guard guard(lock_);
    // The worker may have reached its end before it noticed the cancel; that result stands.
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

void UpdateDownload::RemovePartialFiles() {
  const auto archive = InFolder(kArchiveFileName);
  RemoveQuietly(Native::PartialFileFor(archive));
  // An archive whose signature was never checked is no use to anyone.
  std::lock_guard guard(lock_);
  // After the hand-over the archive stays, since the updater was started with its name as
  // argument.
  if (progress_.state != DownloadState::HandedOver) RemoveQuietly(archive);
}

PeriodicWorker::Next UpdateDownload::Pass() {
  std::optional<UpdateRelease> release;
  {
    std::lock_guard guard(lock_);
    // The swap empties the pending slot, so a wake without a new release does nothing, and Run
    // works on its own copy without the lock.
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
  // Called after the lock is released, so a listener may call Snapshot without a deadlock.
  if (listener_) listener_(progress);
}

void UpdateDownload::Fail(const std::string& error) {
  Log::WriteLine("Update error: {0}", {error});
  // Starts from the last published progress, so the byte counts and the percentage survive into
  // the failure report.
  DownloadProgress progress = Snapshot();
  progress.state = DownloadState::Failed;
  progress.error = error;
  Publish(progress);
}

void UpdateDownload::Run(const UpdateRelease& release) {
  Native::HttpCancel* cancel = nullptr;
  {
    std::lock_guard guard(lock_);
    // The plain pointer stays valid throughout Run: Start replaces the object only when no
    // download is busy.
    cancel = cancel_.get();
  }
  const auto archive = InFolder(kArchiveFileName);
  DownloadProgress progress;
  progress.state = DownloadState::Downloading;
  Publish(progress);

  // Both refusals come before the old archive is touched or a request is made.
  if (!options_.publicKey) return Fail("This build has no key to check updates with; the update cannot be verified.");
  if (release.signatureUrl.empty()) return Fail("The release has no signature; the update cannot be verified.");

  std::error_code ec;
  if (std::filesystem::exists(archive, ec)) {
    std::filesystem::remove(archive, ec);
    if (ec) return Fail("The old " + std::string(kArchiveFileName) + " cannot be deleted: " + ec.message());
  }

  // The archive, streamed to "_update.zip.part" and renamed into place when complete.
  Native::HttpRequest request;
  request.url = release.downloadUrl;
  request.maxBytes = options_.maxArchiveBytes;
  request.cancel = cancel;
  // -1 matches no step, so the first report is published even at 0 percent.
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
    // With 3,000,000 bytes in total, 1,000,000 and 1,010,000 received both give step 33, and only
    // the first is published. With the size unknown, 5,500,000 bytes give step 5.
    if (step != lastPercent) {
      lastPercent = step;
      Publish(progress);
    }
  };
  const auto fetched = Native::HttpGetToFile(request, archive);
  // No state is published on a cancel; Cancel sets it once the worker has stopped.
  if (fetched.status == Native::HttpStatus::Cancelled) return;
  if (!fetched.ok()) return Fail(fetched.message);

  // The signature, checked before anything of the archive is used.
  progress.state = DownloadState::Verifying;
  Publish(progress);
  Native::HttpRequest sigRequest;
  sigRequest.url = release.signatureUrl;
  sigRequest.maxBytes = kMaxSignatureBytes;
  sigRequest.cancel = cancel;
  const auto signature = Native::HttpGet(sigRequest);
  const auto failVerified = [&](const std::string& error) {
    RemoveQuietly(archive);
    Fail(error);
  };
  if (signature.status == Native::HttpStatus::Cancelled) return RemoveQuietly(archive);
  if (!signature.ok()) return failVerified("The release's signature cannot be downloaded: " + signature.message);
  std::string hashError;
  const auto digest = Native::Sha256OfFile(archive, &hashError);
  if (!digest) return failVerified("The downloaded update cannot be read: " + hashError);
  const auto check = Native::VerifyEcdsaP256(*options_.publicKey, *digest, signature.body);
  if (check != Native::SignatureCheck::Valid)
    return failVerified("The signature of the downloaded update is not valid; the update was not installed.");
  Log::WriteLine("Update signature verified.");

  // The updater, taken out of the archive with its CRC checked, written beside the old one
  // and renamed over it.
  progress.state = DownloadState::Extracting;
  Publish(progress);
  const auto bytes = Native::ReadWholeFile(archive);
  if (!bytes.ok()) return Fail("The downloaded update cannot be read: " + bytes.message);
  std::string zipError;
  const auto zip = Zip::Archive::Open(bytes.data, &zipError);
  if (!zip) return Fail("The downloaded update is not a valid archive: " + zipError);
  const Zip::Entry* updaterEntry = nullptr;
  for (const auto& entry : zip->Entries()) {
    // The first entry with this exact name wins, in whatever folder of the archive it lies:
    // "bin/Korvalin_Updater.exe" matches too.
    if (FileNameOf(entry.name) == kUpdaterFileName) {
      updaterEntry = &entry;
      break;
    }
  }
  if (!updaterEntry) return Fail("The downloaded update does not contain " + std::string(kUpdaterFileName) + ".");
  const auto updaterBytes = zip->ExtractToString(*updaterEntry, &zipError);
  if (!updaterBytes) return Fail("The updater cannot be taken out of the update: " + zipError);
  const auto updater = InFolder(kUpdaterFileName);
  const auto written = Native::ReplaceFileAtomically(updater, *updaterBytes);
  if (!written.ok()) return Fail("The updater cannot be written: " + written.message);
  // The last point where a cancel takes effect, and the only one since the signature request;
  // later the updater is started regardless.
  if (cancel->Cancelled()) return;

  // The hand-over: the updater by its full path, working in the installation folder.
  const auto started = Native::StartProcess(updater, std::string(kArchiveFileName), options_.installFolder);
  if (!started.process) return Fail("The updater cannot be started: " + started.error);
  Log::WriteLine("Update downloaded and verified, starting the updater...");
  progress.state = DownloadState::HandedOver;
  Publish(progress);
}

}  // namespace Korvalin::Update
