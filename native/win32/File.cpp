/*
 * Wraps Win32 file access so that failures come back as a FileStatus with a message instead of an
 * exception. Failure turns an error code into that result, and callers pick up GetLastError before
 * further calls can overwrite it. Whole files are read in pieces, replaced through a temporary
 * file, or opened for writing while others may read.
 */
#include "native/File.h"

#include <windows.h>

#include "native/win32/Win32Text.h"

namespace fs = std::filesystem;

namespace Korvalin::Native {

namespace {
FileStatus StatusOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileStatus::NotFound;
    case ERROR_ACCESS_DENIED:
      return FileStatus::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStatus::SharingViolation;
    default:
      return FileStatus::OtherError;
  }
}

FileResult Failure(DWORD error) { return {StatusOf(error), Win32::ErrorText(error)}; }

class Win32SharedReadFile final : public SharedReadFile {
 public:
  explicit Win32SharedReadFile(Win32::UniqueHandle h) : h_(std::move(h)) {}
  // A short write counts as failure, though the bytes that did arrive stay in the file.
  bool Write(std::string_view bytes) override {
    DWORD written = 0;
    return WriteFile(h_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

 private:
  Win32::UniqueHandle h_;
};
}  // namespace

bool FileExists(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A directory gives false, and so does a path whose attributes cannot be read, for example for
  // lack of access.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<fs::file_time_type> LastWriteTime(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

FileReadResult ReadWholeFile(const fs::path& path) {
  FileReadResult result;
  // FILE_SHARE_WRITE is needed to read a file that is still open for writing, such as one held by
  // OpenSharedReadFile; without it the open would fail with a sharing violation.
  Win32::UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    static_cast<FileResult&>(result) = Failure(GetLastError());
    return result;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) {
    static_cast<FileResult&>(result) = Failure(GetLastError());
    return result;
  }
  result.data.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < result.data.size()) {
    DWORD read = 0;
    // Reads at most 1 MiB at a time: a file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(result.data.size() - done, 1u << 20));
    if (!ReadFile(h.get(), result.data.data() + done, want, &read, nullptr)) {
      static_cast<FileResult&>(result) = Failure(GetLastError());
      result.data.clear();
      return result;
    }
    // The file may have shrunk since its size was taken. Reading stops here, and the resize below
    // drops the unfilled tail.
    if (read == 0) break;
    done += read;
  }
  result.data.resize(done);
  return result;
}

FileResult ReplaceFileAtomically(const fs::path& path, std::string_view data) {
  // Windows refuses to replace a read-only file; Wine run as root would not. Refuse it alike.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return Failure(ERROR_ACCESS_DENIED);
  fs::path temp = path;
  // Appends to the full name, so "a.json" becomes "a.json.tmp". Staying in the same folder keeps
  // the final move within one volume.
  temp += L".tmp";
  {
    Win32::UniqueHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      const DWORD error = GetLastError();
      // A denied temporary file means the folder itself is not writable; report it as such.
      return Failure(error);
    }
    DWORD written = 0;
    // The data is flushed before the move, so the real name does not come to point at contents
    // that have not reached the disk.
    if (!WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) || written != data.size() ||
        !FlushFileBuffers(h.get())) {
      const DWORD error = GetLastError();
      // The file was opened without sharing, so it cannot be deleted until this handle is closed.
      // The error code is saved first because these calls may change it.
      h.reset();
      DeleteFileW(temp.c_str());
      return Failure(error);
    }
  }
  // The scope above has closed the handle, which the move needs. If the move fails, the temporary
  // file is removed and the error returned.
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return Failure(error);
  }
  return {};
}

FileResult CopyFileOver(const fs::path& from, const fs::path& to) {
  // FALSE means that an existing target is overwritten rather than treated as an error.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return Failure(GetLastError());
  return {};
}

FileResult CreateDirectories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Folders that already exist are not an error. On Windows the error code holds the Win32 value,
  // so it can be compared directly.
  if (ec) return {ec.value() == ERROR_ACCESS_DENIED ? FileStatus::AccessDenied : FileStatus::OtherError, ec.message()};
  return {};
}

SharedReadFileOpen OpenSharedReadFile(const fs::path& path) {
  SharedReadFileOpen result;
  // CREATE_ALWAYS empties an existing file. While the handle lives, others can open the file for
  // reading but not for writing or deleting.
  Win32::UniqueHandle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) {
    static_cast<FileResult&>(result) = Failure(GetLastError());
    return result;
  }
  result.file = std::make_unique<Win32SharedReadFile>(std::move(h));
  return result;
}

}  // namespace Korvalin::Native
