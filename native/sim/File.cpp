/*
 * Does file work on the real disk through the standard library, with faults that tests switch on
 * for chosen paths. Every operation except FileExists asks Fault or WriteFault first and reports
 * the pretended error without touching the disk. Whole-file writes go to a temporary file that is
 * renamed into place, and CopyFileOver is a whole read followed by such a write. The fault lists
 * are shared under one lock.
 */
#include <fstream>
#include <optional>
#include <mutex>
#include <system_error>
#include <vector>

#include "native/sim/SimFile.h"

namespace fs = std::filesystem;

namespace Korvalin::Native {

namespace {
struct Faults {
  std::mutex lock;
  std::vector<fs::path> denied;
  std::vector<fs::path> locked;
  std::vector<fs::path> writeDenied;
};
Faults& TheFaults() {
  static Faults faults;
  return faults;
}

// Compares whole path components after making both paths absolute and removing dot parts, so the
// prefix /a/b covers /a/b and /a/b/c but not /a/bc.
bool Under(const fs::path& path, const fs::path& prefix) {
  const auto p = fs::absolute(path).lexically_normal();
  const auto q = fs::absolute(prefix).lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    if (qi->empty()) continue;
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

// A denied path wins over a locked one when both cover it.
std::optional<FileResult> Fault(const fs::path& path) {
  std::lock_guard guard(TheFaults().lock);
  for (const auto& d : TheFaults().denied)
    if (Under(path, d)) return FileResult{FileStatus::AccessDenied, "Access to the path '" + path.string() + "' is denied."};
  for (const auto& l : TheFaults().locked)
    if (Under(path, l))
      return FileResult{FileStatus::SharingViolation,
                        "The process cannot access the file '" + path.string() + "' because it is being used by another process."};
  return std::nullopt;
}

// Faults of a write: those of every access, plus the paths that are read-only.
std::optional<FileResult> WriteFault(const fs::path& path) {
  // Fault has released the lock when it returns; the mutex is not recursive, so it must not be
  // held across this call.
  if (auto fault = Fault(path)) return fault;
  std::lock_guard guard(TheFaults().lock);
  for (const auto& d : TheFaults().writeDenied)
    if (Under(path, d)) return FileResult{FileStatus::AccessDenied, "Access to the path '" + path.string() + "' is denied."};
  return std::nullopt;
}

FileResult FromErrorCode(const std::error_code& ec, const fs::path& path) {
  if (ec == std::errc::no_such_file_or_directory) return {FileStatus::NotFound, "Could not find file '" + path.string() + "'."};
  if (ec == std::errc::permission_denied) return {FileStatus::AccessDenied, "Access to the path '" + path.string() + "' is denied."};
  return {FileStatus::OtherError, ec.message()};
}

class SimSharedReadFile final : public SharedReadFile {
 public:
  explicit SimSharedReadFile(std::ofstream out) : out_(std::move(out)) {}
  bool Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed after each write so that readers of the open file see the bytes at once. A failed
    // stream stays failed, so later writes return false too.
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ofstream out_;
};
}  // namespace

// False for a folder and when the query fails; faults do not hide a file here.
bool FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::file_time_type> LastWriteTime(const fs::path& path) {
  if (Fault(path)) return std::nullopt;
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

FileReadResult ReadWholeFile(const fs::path& path) {
  FileReadResult result;
  if (auto fault = Fault(path)) {
    static_cast<FileResult&>(result) = *fault;
    return result;
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    static_cast<FileResult&>(result) = FromErrorCode(std::make_error_code(std::errc::no_such_file_or_directory), path);
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    static_cast<FileResult&>(result) = {FileStatus::OtherError, "cannot open " + path.string()};
    return result;
  }
  result.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

FileResult ReplaceFileAtomically(const fs::path& path, std::string_view data) {
  if (auto fault = WriteFault(path)) return *fault;
  fs::path temp = path;
  // Appended to the full name, so settings.xml becomes settings.xml.tmp in the same folder, and
  // the rename stays on one file system.
  temp += ".tmp";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::error_code ec;
      // A bare file name has no parent path, so the current folder is tested.
      const bool folderMissing = !fs::exists(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
      return folderMissing ? FileResult{FileStatus::NotFound, "Could not find a part of the path '" + path.string() + "'."}
                           : FileResult{FileStatus::OtherError, "cannot write " + temp.string()};
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return {FileStatus::OtherError, "cannot write " + temp.string()};
    }
  }
  std::error_code ec;
  // Replaces an existing target in one step; a reader finds the old content or the new, not a
  // part.
  fs::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return FromErrorCode(ec, path);
  }
  return {};
}

FileResult CopyFileOver(const fs::path& from, const fs::path& to) {
  // Tested before the source is read, so a fault on the target is reported even when the source is
  // missing.
  if (auto fault = WriteFault(to)) return *fault;
  auto read = ReadWholeFile(from);
  if (!read.ok()) return read;
  return ReplaceFileAtomically(to, read.data);
}

// A folder that already exists counts as success.
FileResult CreateDirectories(const fs::path& path) {
  if (auto fault = WriteFault(path)) return *fault;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return FromErrorCode(ec, path);
  return {};
}

SharedReadFileOpen OpenSharedReadFile(const fs::path& path) {
  SharedReadFileOpen result;
  if (auto fault = Fault(path)) {
    static_cast<FileResult&>(result) = *fault;
    return result;
  }
  // An existing file is emptied; a missing folder is not created and gives OtherError.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    static_cast<FileResult&>(result) = {FileStatus::OtherError, "cannot open " + path.string()};
    return result;
  }
  result.file = std::make_unique<SimSharedReadFile>(std::move(out));
  return result;
}

namespace Sim {
// Covers the path and everything below it, for reads and writes; faults add up until
// ClearFileFaults.
void DenyAccess(const fs::path& prefix) {
  std::lock_guard guard(TheFaults().lock);
  TheFaults().denied.push_back(prefix);
}
void LockFile(const fs::path& prefix) {
  std::lock_guard guard(TheFaults().lock);
  TheFaults().locked.push_back(prefix);
}
void DenyWrites(const fs::path& prefix) {
  std::lock_guard guard(TheFaults().lock);
  TheFaults().writeDenied.push_back(prefix);
}
void ClearFileFaults() {
  std::lock_guard guard(TheFaults().lock);
  TheFaults().denied.clear();
  TheFaults().locked.clear();
  TheFaults().writeDenied.clear();
}
}  // namespace Sim

}  // namespace Korvalin::Native
