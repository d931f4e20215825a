#pragma once
// Helpers for end-to-end tests of the real Korvalin.exe under Wine: a temporary working
// folder, launching a program with arguments, extra environment variables and its standard
// output captured to a file, waiting for text with a time-out, finding and closing a message
// box as a person would, and the paths of the build's outputs.
//
// Every wait takes a time-out; nothing here blocks for ever.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvalin::E2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// Generous defaults: Wine starts a program in well under a second, but a loaded machine may
// be slower.
inline constexpr Duration kStartTimeout = 20s;
inline constexpr Duration kExitTimeout = 20s;

// ------------------------------------------------------------------ build outputs
// The folder of the running test executable (build/win32/tests/wine).
std::filesystem::path TestBinaryFolder();
// The build folder (build/win32), which holds Korvalin.exe.
std::filesystem::path BuildFolder();
std::filesystem::path KorvalinExe();
// tests/wine/probe: records its command line into "probe-args.txt" in its working folder.
std::filesystem::path ProbeExe();
// The user's roaming application-data folder and Korvalin's fallback folder in it.
std::filesystem::path RoamingAppData();
std::filesystem::path FallbackFolder();

// ------------------------------------------------------------------ files
// A fresh folder under GetTempPathW, removed with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view prefix = L"korvalin-e2e");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file read (shared with writers, so a running program's log can be read); empty when
// the file cannot be read.
std::string ReadFileText(const std::filesystem::path& path);
bool WriteFileText(const std::filesystem::path& path, std::string_view text);

// Polls `condition` every 20 ms until it holds or `timeout` passes; returns the last answer.
bool WaitUntil(const std::function<bool()>& condition, Duration timeout);
// Waits until the file holds `text`.
bool WaitForFileText(const std::filesystem::path& path, std::string_view text, Duration timeout = kStartTimeout);
// Sets the file's last-write time to `secondsAgo` before now; false when it cannot.
bool SetFileAge(const std::filesystem::path& path, int64_t secondsAgo);

// ------------------------------------------------------------------ processes
// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);

struct LaunchOptions {
  std::filesystem::path program;             // default: Korvalin.exe
  std::vector<std::wstring> args;            // each quoted as CommandLineToArgvW expects
  std::filesystem::path workingFolder;       // default: the test's current folder
  std::vector<std::pair<std::wstring, std::wstring>> environment;  // added to (or replacing) ours
  std::filesystem::path stdoutFile;          // default: "stdout.txt" in the working folder
  bool redirectStdout = true;                // false: no standard output handle at all
  bool pipeStdin = true;                     // a pipe the test writes to (else no stdin)
  // As when started from the desktop: the program does not share the test's console (Wine
  // would otherwise hand a GUI program its parent's console, which Windows never does).
  DWORD creationFlags = DETACHED_PROCESS;
};

class Program {
 public:
  ~Program();  // ends the program (TerminateProcess) if it still runs, and waits for it
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DWORD Id() const { return id_; }
  HANDLE Handle() const { return process_; }
  const std::filesystem::path& StdoutFile() const { return stdoutFile_; }
  std::string Stdout() const { return ReadFileText(stdoutFile_); }
  bool WaitForStdout(std::string_view text, Duration timeout = kStartTimeout) const {
    return WaitForFileText(stdoutFile_, text, timeout);
  }

  // Writes to the program's standard input (e.g. "\r\n" for Enter).
  bool WriteStdin(std::string_view text);
  void CloseStdin();

  bool Running() const;
  // The exit code once it has ended within `timeout`.
  std::optional<DWORD> WaitForExit(Duration timeout = kExitTimeout);
  // TerminateProcess, then waits for the end.
  void Kill(UINT exitCode = 1);

 private:
  friend std::unique_ptr<Program> Launch(const LaunchOptions& options);
  Program() = default;
  HANDLE process_ = nullptr;
  HANDLE stdinWrite_ = nullptr;
  DWORD id_ = 0;
  std::filesystem::path stdoutFile_;
};

// Starts the program with CreateProcessW; null (with a gtest failure message) when that fails.
std::unique_ptr<Program> Launch(const LaunchOptions& options);
// Korvalin.exe in `workingFolder` with these arguments.
std::unique_ptr<Program> LaunchKorvalin(const std::filesystem::path& workingFolder, std::vector<std::wstring> args);

// Waits until no process of that executable name (e.g. L"korvalin_probe.exe") runs.
bool WaitForNoProcess(std::wstring_view exeName, Duration timeout = kExitTimeout);
// Ends every running process of that executable name (for clean-up after a failed test).
void KillProcessesNamed(std::wstring_view exeName);

// The text on the screen of the console that process `processId` uses (attaching to it for a
// moment); empty when it has none.
std::optional<std::wstring> ReadConsoleText(DWORD processId);

// Presses Ctrl+C (CTRL_C_EVENT) or Ctrl+Break in the console of process `processId`, as a
// user would in its window. False when it has no console.
bool SendConsoleControl(DWORD processId, DWORD event = CTRL_C_EVENT);

// ------------------------------------------------------------------ windows
// A top-level window with that caption (and dialog class "#32770" when `dialogOnly`),
// optionally of one process; null when none appears within `timeout`.
HWND FindWindowByCaption(std::wstring_view caption, DWORD processId = 0, bool dialogOnly = true,
                         Duration timeout = kStartTimeout);
// Presses OK on a message box as a person would (WM_COMMAND IDOK). True when one was found.
bool CloseMessageBox(std::wstring_view caption, DWORD processId = 0, Duration timeout = kStartTimeout);
// Closes the program's own message box (the desktop mode's, a window of its own class) through
// its window, as its close box would (WM_CLOSE). True when one was found and shown.
bool CloseOwnMessageBox(std::wstring_view caption, DWORD processId = 0, Duration timeout = kStartTimeout);

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace Korvalin::E2e
