#include "E2eSupport.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace Korvalin::E2e {

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminator is counted: the two bytes of "é" give n = 1. Empty input returns early because the
// API rejects a length of zero.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  // With CP_UTF8 the last two arguments must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// ------------------------------------------------------------------ build outputs

fs::path TestBinaryFolder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return fs::path(std::wstring(buffer, n)).parent_path();
}

fs::path BuildFolder() { return TestBinaryFolder().parent_path().parent_path(); }
fs::path KorvalinExe() { return BuildFolder() / L"Korvalin.exe"; }
fs::path ProbeExe() { return TestBinaryFolder() / L"korvalin_probe.exe"; }

fs::path RoamingAppData() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer, static_cast<DWORD>(std::size(buffer)));
  // The call returns 0 for an unset variable and the needed size, terminator included, when the
  // buffer is too small, so only a result between the two is a complete value.
  return n > 0 && n < std::size(buffer) ? fs::path(std::wstring(buffer, n)) : fs::path();
}

fs::path FallbackFolder() { return RoamingAppData() / L"Korvalin"; }

// ------------------------------------------------------------------ files

TempFolder::TempFolder(std::wstring_view prefix) {
  // Shared by all folders of this process. The process id separates test programs running side by
  // side, the counter separates folders within one, and the tick count helps when an id is reused,
  // as in "korvalin-e2e-312-0-845120".
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  const fs::path base(std::wstring(temp, n));
  for (int attempt = 0;; ++attempt) {
    path_ = base / (std::wstring(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount()));
    // CreateDirectoryW fails on an existing folder, so success proves this one is new. The attempt
    // limit keeps an unwritable temp folder from looping for ever.
    if (CreateDirectoryW(path_.c_str(), nullptr) || attempt > 100) break;
  }
}

TempFolder::~TempFolder() {
  // The error_code overloads report failures here instead of throwing out of a destructor. With 50
  // rounds of 100 ms, removal is retried for about 5 seconds.
  std::error_code ec;
  // A just-ended program may hold a file for a moment longer.
  for (int i = 0; i < 50; ++i) {
    // Files made read-only by a test must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    // A folder that is already gone counts as removed, and success clears an error left by the
    // walk above.
    fs::remove_all(path_, ec);
    if (!ec) return;
    Sleep(100);
  }
}

std::string ReadFileText(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string data;
  char buffer[65536];
  // The loop ends at zero bytes read, the end of the file; a failing read ends it as well and
  // keeps what was read so far.
  DWORD read = 0;
  while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read > 0) data.append(buffer, read);
  CloseHandle(h);
  return data;
}

bool WriteFileText(const fs::path& path, std::string_view text) {
  // No sharing: this fails while another handle has the file open for reading or writing, and
  // nobody can read a half-written file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(h);
  return ok;
}

bool WaitUntil(const std::function<bool()>& condition, Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // A last check after the deadline catches a condition that came true during the final sleep.
    // So even a zero timeout may call the condition twice, and it must bear being repeated.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    Sleep(20);
  }
}

bool WaitForFileText(const fs::path& path, std::string_view text, Duration timeout) {
  // The whole file is read again at each poll, so text written before the wait began counts too.
  return WaitUntil([&] { return ReadFileText(path).find(text) != std::string::npos; }, timeout);
}

bool SetFileAge(const fs::path& path, int64_t secondsAgo) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(secondsAgo) * 10'000'000ull;
  const FILETIME then{t.LowPart, t.HighPart};
  const bool set = SetFileTime(h, nullptr, nullptr, &then) != 0;
  CloseHandle(h);
  return set;
}

// ------------------------------------------------------------------ processes

std::wstring QuoteArgument(const std::wstring& arg) {
  // Backslashes alone need no quoting. An empty argument does, or it would vanish from the command
  // line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows whether they need doubling, since
  // they are special only in front of a quote.
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash itself and the third
    // escapes the quote. Before other characters the run is written unchanged.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

namespace {


std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// Our environment with the given variables added or replaced, as a sorted block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  // The upper-case key does two jobs: an extra "Path" replaces an inherited "PATH" instead of
  // standing beside it, and the map's order gives the sorted block.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // upper-case name -> (name, value)
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated strings, ended by an empty one.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      const size_t eq = entry.find(L'=', 1);  // "=C:" style entries start with '='
      if (eq == std::wstring::npos) continue;
      const std::wstring name = entry.substr(0, eq);
      vars[Upper(name)] = {name, entry.substr(eq + 1)};
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : extra) vars[Upper(name)] = {name, value};
  std::wstring out;
  for (const auto& [key, nv] : vars) {
    out += nv.first + L"=" + nv.second;
    out += L'\0';
  }
  // The second zero in a row ends the block.
  out += L'\0';
  return out;
}

}  // namespace

Program::~Program() {
  if (process_) {
    // Kill waits on the process handle, so it must come before the handle is closed. The pipe is
    // closed last, so a program being ended here does not first see its input end.
    if (Running()) Kill();
    CloseHandle(process_);
  }
  if (stdinWrite_) CloseHandle(stdinWrite_);
}

bool Program::WriteStdin(std::string_view text) {
  if (!stdinWrite_) return false;
  DWORD written = 0;
  return WriteFile(stdinWrite_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

void Program::CloseStdin() {
  if (stdinWrite_) CloseHandle(stdinWrite_);
  // Clearing the handle makes a second call, and the destructor, skip it; WriteStdin then returns
  // false.
  stdinWrite_ = nullptr;
}

bool Program::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Program::WaitForExit(Duration timeout) {
  if (!process_) return std::nullopt;
  // The exit code is read only after the wait succeeds, since a running process would report
  // STILL_ACTIVE. The handle stays open, so the code can be asked for again.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

void Program::Kill(UINT exitCode) {
  if (!Running()) return;
  TerminateProcess(process_, exitCode);
  // TerminateProcess returns before the process is gone. Waiting lets its files be released before
  // a TempFolder tries to delete them.
  WaitForSingleObject(process_, static_cast<DWORD>(kExitTimeout.count()));
}

std::unique_ptr<Program> Launch(const LaunchOptions& options) {
  const fs::path program = options.program.empty() ? KorvalinExe() : options.program;
  const fs::path folder = options.workingFolder.empty() ? fs::current_path() : options.workingFolder;
  const fs::path stdoutFile = options.stdoutFile.empty() ? folder / L"stdout.txt" : options.stdoutFile;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Without redirection the handle stays null, which differs from INVALID_HANDLE_VALUE and so
  // passes the check below.
  HANDLE out = options.redirectStdout
                   ? CreateFileW(stdoutFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                   : nullptr;
  if (out == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << stdoutFile.string();
    return nullptr;
  }
  HANDLE stdinRead = nullptr, stdinWrite = nullptr;
  if (options.pipeStdin) {
    if (!CreatePipe(&stdinRead, &stdinWrite, &inherit, 0)) {
      CloseHandle(out);
      ADD_FAILURE() << "CreatePipe failed";
      return nullptr;
    }
    // Both ends were created inheritable. If the program inherited the write end, it would keep
    // its own input open and never see the end that CloseStdin signals.
    SetHandleInformation(stdinWrite, HANDLE_FLAG_INHERIT, 0);
  }

  std::wstring commandLine = QuoteArgument(program.wstring());
  for (const auto& arg : options.args) commandLine += L" " + QuoteArgument(arg);
  std::wstring environment = EnvironmentBlock(options.environment);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = stdinRead;
  si.hStdOutput = out;
  // Errors share the output's handle, so both land in one file.
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. Inheritance must be
  // on for the standard handles to reach the program, and the Unicode flag matches the wide
  // environment block.
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | options.creationFlags, environment.data(), folder.c_str(), &si, &pi);
  // Saved at once, because the CloseHandle calls below could overwrite it.
  const DWORD error = GetLastError();
  // The program holds its own copies of these two by now; only the write end of the pipe stays
  // with the test.
  if (out) CloseHandle(out);
  if (stdinRead) CloseHandle(stdinRead);
  if (!created) {
    if (stdinWrite) CloseHandle(stdinWrite);
    ADD_FAILURE() << "CreateProcessW failed for " << program.string() << ": error " << error;
    return nullptr;
  }
  CloseHandle(pi.hThread);
  // The constructor is private and Launch is a friend, so std::make_unique could not be used here.
  std::unique_ptr<Program> p(new Program());
  p->process_ = pi.hProcess;
  p->id_ = pi.dwProcessId;
  p->stdinWrite_ = stdinWrite;
  p->stdoutFile_ = stdoutFile;
  return p;
}

std::unique_ptr<Program> LaunchKorvalin(const fs::path& workingFolder, std::vector<std::wstring> args) {
  LaunchOptions options;
  options.workingFolder = workingFolder;
  options.args = std::move(args);
  return Launch(options);
}

namespace {
template <typename F>
void ForEachProcessNamed(std::wstring_view exeName, F&& f) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  const std::wstring wanted = Upper(std::wstring(exeName));
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (Upper(entry.szExeFile) == wanted) f(entry.th32ProcessID);
  CloseHandle(snapshot);
}
}  // namespace

bool WaitForNoProcess(std::wstring_view exeName, Duration timeout) {
  return WaitUntil(
      [&] {
        bool any = false;
        ForEachProcessNamed(exeName, [&](DWORD) { any = true; });
        return !any;
      },
      timeout);
}

void KillProcessesNamed(std::wstring_view exeName) {
  ForEachProcessNamed(exeName, [](DWORD pid) {
    // Waiting needs the SYNCHRONIZE right besides the one to terminate. A process that cannot be
    // opened, perhaps because it has just ended, is skipped.
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(h, 1);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
  });
}

std::optional<std::wstring> ReadConsoleText(DWORD processId) {
  // A process can be attached to one console at a time, so AttachConsole would fail without this.
  FreeConsole();
  if (!AttachConsole(processId)) return std::nullopt;
  std::optional<std::wstring> text;
  // CONOUT$ names the attached console's screen buffer even when this process's standard output is
  // redirected.
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
    // The whole buffer is read, not just the visible part, and rows follow each other without line
    // breaks: at 80 columns, column 5 of row 2 (from zero) is at 2 * 80 + 5 = 165.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    std::wstring buffer(cells, L' ');
    DWORD read = 0;
    if (ReadConsoleOutputCharacterW(out, buffer.data(), cells, COORD{0, 0}, &read)) text = buffer.substr(0, read);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  FreeConsole();
  return text;
}

namespace {
// The event reaches every process on that console, this one too: a handler that says it was
// handled keeps the test alive. (The other way, SetConsoleCtrlHandler(nullptr, TRUE), would be
// inherited by every program the tests start later, which would then ignore Ctrl+C too.)
BOOL WINAPI IgnoreControl(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }
}  // namespace

bool SendConsoleControl(DWORD processId, DWORD event) {
  // Being static, this registers the handler once, on the first call and before an event is sent.
  static const bool installed = SetConsoleCtrlHandler(IgnoreControl, TRUE) != FALSE;
  (void)installed;
  FreeConsole();
  if (!AttachConsole(processId)) return false;
  // Group 0 addresses all processes that share the console, not just the given one.
  const bool sent = GenerateConsoleCtrlEvent(event, 0) != FALSE;
  FreeConsole();
  return sent;
}

// ------------------------------------------------------------------ windows

namespace {
// Carries the criteria into the EnumWindows callback and the result back out. A processId of 0
// accepts windows of all processes.
struct WindowSearch {
  std::wstring caption;
  DWORD processId;
  bool dialogOnly;
  HWND found;
};

// TRUE moves on to the next window and FALSE stops, so the first match wins. Captions are compared
// whole and case-sensitively, up to the 511 characters that fit the buffer.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
  auto& search = *reinterpret_cast<WindowSearch*>(lParam);
  wchar_t text[512];
  const int n = GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
  if (std::wstring_view(text, static_cast<size_t>(n > 0 ? n : 0)) != search.caption) return TRUE;
  if (search.dialogOnly) {
    wchar_t cls[64];
    const int c = GetClassNameW(hwnd, cls, static_cast<int>(std::size(cls)));
    if (std::wstring_view(cls, static_cast<size_t>(c > 0 ? c : 0)) != L"#32770") return TRUE;
  }
  if (search.processId) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search.processId) return TRUE;
  }
  search.found = hwnd;
  return FALSE;
}
}  // namespace

HWND FindWindowByCaption(std::wstring_view caption, DWORD processId, bool dialogOnly, Duration timeout) {
  WindowSearch search{std::wstring(caption), processId, dialogOnly, nullptr};
  WaitUntil(
      [&] {
        search.found = nullptr;
        // The return value is of no use here: EnumWindows also returns FALSE when the callback
        // stops it at a match.
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeout);
  return search.found;
}

bool CloseMessageBox(std::wstring_view caption, DWORD processId, Duration timeout) {
  HWND box = FindWindowByCaption(caption, processId, true, timeout);
  if (!box) return false;
  // Posting does not wait for the box, so true means that the message was queued, not that the box
  // has closed.
  return PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) != FALSE;
}

bool CloseOwnMessageBox(std::wstring_view caption, DWORD processId, Duration timeout) {
  HWND box = FindWindowByCaption(caption, processId, false, timeout);
  // The window can exist before it is shown. This second wait gets the full timeout again, so the
  // call may take up to twice that, 40 seconds with the default.
  if (!box || !WaitUntil([&] { return IsWindowVisible(box) != FALSE; }, timeout)) return false;
  return PostMessageW(box, WM_CLOSE, 0, 0) != FALSE;
}

}  // namespace Korvalin::E2e
