#pragma once
// File family: whole-file reads and atomic replacing writes, with access denied told apart
// from other failures, and the log's shared-for-reading file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvalin::Native {

enum class FileStatus {
  Ok,
  NotFound,          // the file or a folder on its path does not exist
  AccessDenied,      // the user may not read or write it
  SharingViolation,  // another process holds it open in a way that excludes us
  OtherError,
};

struct FileResult {
  FileStatus status = FileStatus::Ok;
  std::string message;  // the system's text for the failure, empty on success
  bool ok() const { return status == FileStatus::Ok; }
};

struct FileReadResult : FileResult {
  std::string data;
};

bool FileExists(const std::filesystem::path& path);
// The file's last-write time; empty when it cannot be read.
std::optional<std::filesystem::file_time_type> LastWriteTime(const std::filesystem::path& path);
FileReadResult ReadWholeFile(const std::filesystem::path& path);

// Writes `data` to a temporary file beside `path`, then renames it over `path`, so a crash
// mid-write never leaves a truncated file.
FileResult ReplaceFileAtomically(const std::filesystem::path& path, std::string_view data);

// Copies `from` over `to` (used to keep a backup of a file before it is replaced).
FileResult CopyFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

FileResult CreateDirectories(const std::filesystem::path& path);

// A file created (or emptied) for writing, shared with other processes for reading only.
class SharedReadFile {
 public:
  virtual ~SharedReadFile() = default;
  virtual bool Write(std::string_view bytes) = 0;  // written through at once
};

struct SharedReadFileOpen : FileResult {
  std::unique_ptr<SharedReadFile> file;
};
SharedReadFileOpen OpenSharedReadFile(const std::filesystem::path& path);

}  // namespace Korvalin::Native
