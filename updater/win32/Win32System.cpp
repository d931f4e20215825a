// The updater's system on Win32: UTF-8 paths become UTF-16 at each call; processes come from
// a Toolhelp snapshot with their session and image path read where the system allows.
#include "updater/win32/Win32System.h"

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "native/Timer.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Updater {

namespace {

using Native::Win32::ErrorText;
using Native::Win32::Narrow;
using Native::Win32::UniqueHandle;
using Native::Win32::Widen;

// Folds the error codes that callers may want to tell apart into a few statuses; the rest become
// OtherError. The system's text for the exact code is kept in each case.
Result FromError(DWORD error) {
  Status status = Status::OtherError;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: status = Status::NotFound; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: status = Status::AlreadyExists; break;
    case ERROR_ACCESS_DENIED: status = Status::AccessDenied; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: status = Status::SharingViolation; break;
    default: break;
  }
  return {status, ErrorText(error)};
}

// Has to come before any other Win32 call, which could replace the thread's error code.
Result LastError() { return FromError(GetLastError()); }

// Calls a Win32 function that fills a buffer and returns the length it needs or wrote.
template <typename F>
std::wstring FillBuffer(F call) {
  std::wstring buffer(MAX_PATH, L'\0');
  // A result below the buffer size is the length written; a larger or equal one is the size
  // needed. For a path of 300 characters the first call with 260 returns 301, the buffer grows to
  // 302, and the second call returns 300. The need can change between calls, as when the path
  // changes, so it tries again, but at most 8 times. Giving up looks the same as a failure: an
  // empty string.
  for (int i = 0; i < 8; ++i) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    // One more than asked for, so that the test above also holds for a function that reports the
    // length without its NUL.
    buffer.resize(static_cast<size_t>(n) + 1);
  }
  return {};
}

// The long form of a path (no 8.3 short names), or the path itself when it has none.
std::wstring LongPath(const std::wstring& path) {
  std::wstring full = FillBuffer([&](wchar_t* b, DWORD n) { return GetLongPathNameW(path.c_str(), b, n); });
  return full.empty() ? path : full;
}

class Win32File final : public OutputFile {
 public:
  Win32File(HANDLE h, bool flushOnClose) : h_(h), flushOnClose_(flushOnClose) {}
  Result Write(std::string_view bytes) override {
    // WriteFile takes a 32-bit count and may write less than asked, so the data goes out in pieces
    // of at most 1 MiB and advances by what was really written. 2.5 MiB takes at least three
    // calls; empty input takes none.
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(h_.get(), bytes.data(), n, &written, nullptr)) return LastError();
      bytes.remove_prefix(written);
    }
    return {};
  }
  Result Close() override {
    // Flushing comes before closing, so that a failure to reach the disk is still reported to the
    // caller.
    if (flushOnClose_ && !FlushFileBuffers(h_.get())) return LastError();
    // release() gives up ownership first, so the handle is not closed a second time by its owner.
    if (!CloseHandle(h_.release())) return LastError();
    return {};
  }

 private:
  UniqueHandle h_;
  bool flushOnClose_;
};

class Win32System final : public System {
 public:
  std::string WorkingDirectory() override {
    std::wstring cwd = LongPath(FillBuffer([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); }));
    // "C:\" keeps its separator; "C:\Games\" does not.
    while (cwd.size() > 3 && (cwd.back() == L'\\' || cwd.back() == L'/')) cwd.pop_back();
    return Narrow(cwd);
  }

  std::string ProgramPath() override {
    std::wstring buffer(MAX_PATH, L'\0');
    // GetModuleFileNameW does not report the size it needs: it cuts the path and returns the
    // buffer size. FillBuffer would grow by only one character a turn here, so the buffer is
    // doubled instead, 260, 520, 1040, until the result is shorter than the buffer.
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return {};
      if (n < buffer.size()) return Narrow(LongPath(buffer.substr(0, n)));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::optional<std::string> RoamingAppData() override {
    wchar_t buffer[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::nullopt;
    return Narrow(buffer);
  }

  std::string FullPath(std::string_view path) override {
    const std::wstring wide = Widen(path);
    // Works on the text alone: "." and ".." are resolved against the current directory and the
    // file need not exist. If the call fails, the path comes back as it was given.
    const std::wstring full = FillBuffer([&](wchar_t* b, DWORD n) { return GetFullPathNameW(wide.c_str(), n, b, nullptr); });
    return full.empty() ? std::string(path) : Narrow(full);
  }

  std::string FoldCase(std::string_view text) override {
    std::wstring wide = Widen(text);
    // LCMapStringEx does not accept a length of zero, so empty text is answered here.
    if (wide.empty()) return {};
    // Upper case without the rules of any language, as the file system compares names.
    std::wstring upper(wide.size(), L'\0');
    // This mapping turns one UTF-16 unit into one, so a buffer of the same length is enough. On
    // failure the text comes back unfolded and then matches only in its exact case.
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return std::string(text);
    upper.resize(static_cast<size_t>(n));
    return Narrow(upper);
  }

  PathKind Kind(std::string_view path) override {
    // Any failure to read the attributes counts as None, so None does not prove that the path is
    // free.
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::File;
  }

  Result ReadWholeFile(std::string_view path, std::string& data, uint64_t maxBytes) override {
    // Opening fails with a sharing violation while another process has the file open for writing.
    UniqueHandle h(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) return LastError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return LastError();
    // Shared for reading only, so the size cannot grow while it is read.
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > maxBytes)
      return {Status::TooLarge, "the file is larger than " + std::to_string(maxBytes) + " bytes"};
    data.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < data.size()) {
      DWORD read = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
      if (!ReadFile(h.get(), data.data() + done, n, &read, nullptr)) return LastError();
      // The end of the file came early; the text is then cut to the bytes really read.
      if (read == 0) break;
      done += read;
    }
    data.resize(done);
    return {};
  }

  // Two paths that give the same string name the same file, even when they are spelled
  // differently. The file index can be reused once a file is deleted, so the string should not be
  // kept for later. The backup flag lets folders be opened as well.
  std::optional<std::string> FileIdentity(std::string_view path) override {
    // No access asked for: only the file's identity is read, whoever holds it open.
    UniqueHandle h(CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  }

  // New fails when the file exists, shares it with nobody and flushes it on closing. The other
  // mode empties an existing file, lets others read it while it is being written, and skips the
  // flush. `result` is set on both outcomes, so an old error does not linger in it.
  std::unique_ptr<OutputFile> OpenOutput(std::string_view path, CreateMode mode, Result& result) override {
    const bool fresh = mode == CreateMode::New;
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, fresh ? 0 : FILE_SHARE_READ, nullptr,
                           fresh ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      result = LastError();
      return nullptr;
    }
    result = {};
    return std::make_unique<Win32File>(h, fresh);
  }

  Result CreateFolder(std::string_view path) override {
    return CreateDirectoryW(Widen(path).c_str(), nullptr) ? Result{} : LastError();
  }

  Result Move(std::string_view from, std::string_view to) override {
    // Without the replace flag an existing target makes the move fail, and without the copy flag a
    // file is not moved to another volume. Write-through returns only once the move has reached
    // the disk.
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH) ? Result{} : LastError();
  }

  Result Delete(std::string_view path) override { return DeleteFileW(Widen(path).c_str()) ? Result{} : LastError(); }

  Result RemoveFolder(std::string_view path) override {
    // Removes an empty folder only; one that still has contents is reported as an error.
    return RemoveDirectoryW(Widen(path).c_str()) ? Result{} : LastError();
  }

  void WriteConsoleLine(std::string_view line) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    // GetConsoleMode succeeds only on a real console, and WriteConsoleW works only there; a file
    // or pipe takes the other branch.
    if (GetConsoleMode(out, &mode)) {
      const std::wstring wide = Widen(line) + L"\r\n";
      WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      const std::string bytes = std::string(line) + "\r\n";  // redirected: UTF-8 bytes
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
  }

  std::string LocalTimeText() override {
    wchar_t buffer[128];
    const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr, buffer, static_cast<int>(std::size(buffer)));
    // The count includes the NUL: "12:34:56" gives 9, and 8 characters are kept.
    return n > 1 ? Narrow(std::wstring(buffer, static_cast<size_t>(n - 1))) : std::string();
  }

  void Sleep(std::chrono::milliseconds duration) override { Native::SleepFor(duration); }

  std::vector<ProcessEntry> ListProcesses() override {
    std::vector<ProcessEntry> result;
    UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return result;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry)) {
      // Id 0 is the system's idle process, not a program.
      if (entry.th32ProcessID == 0) continue;
      ProcessEntry p;
      p.id = entry.th32ProcessID;
      p.exeName = Narrow(entry.szExeFile);
      DWORD session = 0;
      if (ProcessIdToSessionId(p.id, &session)) p.sessionId = session;
      // Some processes refuse to be opened. They stay in the list, with the image path left unset.
      if (UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.id)); h) {
        // Room for the longest path Windows handles. `length` goes in as the buffer size and comes
        // back as the length without the NUL.
        std::wstring image(32768, L'\0');
        DWORD length = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(h.get(), 0, image.data(), &length) && length > 0) {
          image.resize(length);
          p.imagePath = Narrow(LongPath(image));
        }
      }
      result.push_back(std::move(p));
    }
    return result;
  }

  std::optional<uint32_t> CurrentSessionId() override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
    return session;
  }

  Result StartProgram(std::string_view program, std::string_view workingFolder) override {
    const std::wstring path = Widen(program);
    const std::wstring folder = Widen(workingFolder);
    // The program is named by its full path, and the command line holds only that path in
    // quotes: no search path is consulted and a space in the path names no other program.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer because CreateProcessW may modify it. No
    // handles are inherited, so the new program does not keep the updater's files open.
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
      return LastError();
    // Closing the two handles does not end the program; it runs on without being waited for.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
  }
};

}  // namespace

std::unique_ptr<System> MakeWin32System() { return std::make_unique<Win32System>(); }

}  // namespace Korvalin::Updater
