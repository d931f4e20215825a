#include "updater/UpdaterProgram.h"

#include <exception>

#include "updater/Install.h"
#include "updater/MainProgramWait.h"
#include "updater/Outcome.h"
#include "updater/UpdaterLog.h"
#include "updater/release/ReleaseSignature.h"
#include "updater/zip/EntryPath.h"

namespace Korvalin::Updater {

namespace {

int Finish(Log& log, Outcome outcome, std::string_view message = {}) {
  if (const auto line = LastLine(outcome, message)) log.WriteLine(*line);
  return RowOf(outcome).exitCode;
}

std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

// The folder part of a path ("C:\" keeps its separator).
std::string FolderOf(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return {};
  return path.substr(0, at == 2 && path.size() > 1 && path[1] == ':' ? 3 : at);
}

// Reads the archive once and checks those bytes against the signature file beside it; the
// bytes when they are the signed release, else the reason in `error`.
std::optional<std::string> ReadSignedArchive(System& system, const std::string& archive,
                                             const std::optional<std::string>& publicKey, std::string& error) {
  if (!publicKey) {
    error = "This updater has no key to check updates with; the update was not installed.";
    return std::nullopt;
  }
  const std::string signaturePath = archive + std::string(Release::kSignatureSuffix);
  std::string signature;
  const Result sigRead = RetryingSharing(
      system, [&] { return system.ReadWholeFile(signaturePath, signature, Release::kMaxSignatureFileBytes); });
  if (!sigRead.ok()) {
    error = sigRead.status == Status::NotFound
                ? "The update archive has no signature file beside it (" + Quoted(signaturePath) +
                      "); the update was not installed."
                : "Cannot read the update's signature file " + Quoted(signaturePath) + ": " + sigRead.message;
    return std::nullopt;
  }
  const auto verified = Release::VerifySignatureFile(signature, publicKey);
  if (!verified.statement) {
    error = verified.error;
    return std::nullopt;
  }
  std::string bytes;
  const Result read = RetryingSharing(system, [&] { return system.ReadWholeFile(archive, bytes, kMaxArchiveBytes); });
  if (!read.ok()) {
    error = read.status == Status::TooLarge
                ? "The update archive " + Quoted(archive) + " is larger than " + std::to_string(kMaxArchiveBytes >> 20) +
                      " MiB; the update was not installed."
                : "Cannot read the update archive " + Quoted(archive) + ": " + read.message;
    return std::nullopt;
  }
  error = Release::CheckArchive(*verified.statement, Release::kAssetName, bytes);
  if (!error.empty()) return std::nullopt;
  return bytes;
}

int RunChecked(System& system, Log& log, const std::vector<std::string>& arguments,
               const std::optional<std::string>& publicKey) {
  if (arguments.empty()) return Finish(log, Outcome::NoArgument);
  const std::string archive = system.FullPath(arguments.front());
  if (system.Kind(archive) != PathKind::File) return Finish(log, Outcome::ArchiveMissing);

  // The installation is where the updater runs from, whatever the working directory.
  std::string folder = FolderOf(system.ProgramPath());
  if (folder.empty()) folder = system.WorkingDirectory();
  log.WriteLine("Waiting for Korvalin to exit...");
  WaitForMainProgram(system, log, folder);
  system.Sleep(kPauseAfterExit);
  log.WriteLine("Extracting files...");

  std::string refusal;
  const auto bytes = ReadSignedArchive(system, archive, publicKey, refusal);
  if (!bytes) return Finish(log, Outcome::OtherError, refusal);

  const InstallResult installed = InstallArchive(system, log, folder, *bytes);
  if (installed.outcome != Outcome::Done) return Finish(log, installed.outcome, installed.message);

  const Result deleted = RetryingSharing(system, [&] { return system.Delete(archive); });
  if (!deleted.ok())
    return Finish(log, Outcome::OtherError, "Cannot delete the update archive " + Quoted(archive) + ": " + deleted.message);
  const std::string signature = archive + std::string(Release::kSignatureSuffix);
  if (const Result gone = RetryingSharing(system, [&] { return system.Delete(signature); }); !gone.ok())
    log.WriteLine("Cannot delete " + Quoted(signature) + ": " + gone.message);
  const int code = Finish(log, Outcome::Done);
  const std::string program = Zip::JoinInside(folder, {std::string(kMainProgramName)});
  const Result started = system.StartProgram(program, folder);
  if (!started.ok()) return Finish(log, Outcome::OtherError, "Cannot start " + Quoted(program) + ": " + started.message);
  return code;
}

}  // namespace

int Run(System& system, const std::vector<std::string>& arguments, const std::optional<std::string>& publicKey) {
  Log log(system);
  try {
    log.Initialize();
    return RunChecked(system, log, arguments, publicKey);
  } catch (const std::bad_alloc&) {
    return Finish(log, Outcome::OtherError, "The update ran out of memory; the installation was left as it was.");
  } catch (const std::exception& e) {
    return Finish(log, Outcome::OtherError, std::string("The update stopped: ") + e.what());
  } catch (...) {
    return Finish(log, Outcome::OtherError, "The update stopped on an unknown error.");
  }
}

}  // namespace Korvalin::Updater
