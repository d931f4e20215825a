#pragma once
// The updater's platform seam: the few file, process, console and clock services the
// updater needs, as one interface so that the whole run can be driven by a simulated system
// in tests (updater/sim) and by Win32 in the program (updater/win32).
//
// Paths are UTF-8 text with Windows separators; the Win32 implementation converts them to
// UTF-16 at each call. The updater runs on one thread; implementations need not be
// thread-safe. No call throws: failures come back as a Result with the system's text.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvalin::Updater {

enum class Status {
  Ok,
  NotFound,          // the file or a folder on its path does not exist
  AlreadyExists,     // the target of a create or move is already there
  AccessDenied,      // protected or read-only
  SharingViolation,  // another process holds it open in a way that excludes us (also lock violations)
  TooLarge,          // a file larger than the caller's cap
  OtherError,
};

struct Result {
  Status status = Status::Ok;
  std::string message;  // the system's text for the failure; empty on success
  bool ok() const { return status == Status::Ok; }
};

enum class PathKind { None, File, Folder };

enum class CreateMode {
  New,       // fails with AlreadyExists when the file is there; not shared; flushed to disk on Close
  Truncate,  // created or emptied; shared with readers (the log)
};

// A file open for writing. Each Write goes to the system at once (no buffering of ours).
class OutputFile {
 public:
  virtual ~OutputFile() = default;  // closes without the checks of Close
  virtual Result Write(std::string_view bytes) = 0;
  virtual Result Close() = 0;
};

struct ProcessEntry {
  uint32_t id = 0;
  std::string exeName;                   // "Korvalin.exe", as the process listing names it
  std::optional<uint32_t> sessionId;     // the logon session; empty when it cannot be read
  std::optional<std::string> imagePath;  // full path of the executable; empty when it cannot be read
};

class System {
 public:
  virtual ~System() = default;

  // Where the updater runs: the working directory (absolute, without a trailing separator
  // unless it is a drive's root), its own executable, and the user's roaming
  // application-data folder (empty when the system names none).
  virtual std::string WorkingDirectory() = 0;
  virtual std::string ProgramPath() = 0;
  virtual std::optional<std::string> RoamingAppData() = 0;
  // `path` made absolute against the working directory.
  virtual std::string FullPath(std::string_view path) = 0;
  // Text folded the way the file system ignores case, so that two paths name the same file
  // exactly when their folded forms are equal.
  virtual std::string FoldCase(std::string_view text) = 0;

  // Files and folders. Moves never replace an existing target; CreateFolder makes one level.
  virtual PathKind Kind(std::string_view path) = 0;
  // The whole file, when it is at most `maxBytes` long (TooLarge otherwise, before anything
  // is read).
  virtual Result ReadWholeFile(std::string_view path, std::string& data, uint64_t maxBytes) = 0;
  // What tells two paths of one file apart from two files (the volume and the file's index on
  // Windows), so that a short 8.3 name, a link or another spelling of the same file is known as
  // that file; empty when the file does not exist or cannot be asked.
  virtual std::optional<std::string> FileIdentity(std::string_view path) = 0;
  virtual std::unique_ptr<OutputFile> OpenOutput(std::string_view path, CreateMode mode, Result& result) = 0;
  virtual Result CreateFolder(std::string_view path) = 0;
  virtual Result Move(std::string_view from, std::string_view to) = 0;
  virtual Result Delete(std::string_view path) = 0;
  virtual Result RemoveFolder(std::string_view path) = 0;  // empty folders only

  // Console output (one line, the line break added) and the local time as the user's long
  // time format shows it.
  virtual void WriteConsoleLine(std::string_view line) = 0;
  virtual std::string LocalTimeText() = 0;
  // Lets time pass on the calling thread (the timing layer's sleep).
  virtual void Sleep(std::chrono::milliseconds duration) = 0;

  // Every running process; the session of this process; and starting a program by its full
  // path, with that path alone, quoted, as its command line, in `workingFolder`, without
  // waiting for it.
  virtual std::vector<ProcessEntry> ListProcesses() = 0;
  virtual std::optional<uint32_t> CurrentSessionId() = 0;
  virtual Result StartProgram(std::string_view program, std::string_view workingFolder) = 0;
};

}  // namespace Korvalin::Updater
