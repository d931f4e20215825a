/*
 * Takes named system-wide locks, shows message boxes and starts programs. A started program comes
 * back as a process object that keeps the handle CreateProcessW returned, so exit checks and
 * watches need no lookup by id. Questions about its window go to a second process object, looked
 * up in the process listing when first needed. A failed start is reported as text beside a null
 * process.
 */
#include <windows.h>

#include <mutex>

#include "native/MessageBox.h"
#include "native/NamedMutex.h"
#include "native/Process.h"
#include "native/ProcessList.h"
#include "native/win32/Win32ExitWatch.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {
class Win32NamedMutex final : public NamedMutex {
 public:
  explicit Win32NamedMutex(Win32::UniqueHandle h) : h_(std::move(h)) {}
  // The zero time-out makes this a poll. Ownership belongs to the calling thread: taking the lock
  // again there succeeds and needs one more Release, and Release on another thread returns false.
  // A failed wait reads as HeldByOther.
  MutexTake TryTake() override {
    const DWORD r = WaitForSingleObject(h_.get(), 0);
    // An abandoned lock is ours now, like a free one.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? MutexTake::Taken : MutexTake::HeldByOther;
  }
  bool Release() override { return ReleaseMutex(h_.get()) != FALSE; }

 private:
  Win32::UniqueHandle h_;
};

class Win32StartedProcess final : public Process {
 public:
  Win32StartedProcess(Win32::UniqueHandle h, uint32_t id, std::filesystem::path program)
      : h_(std::move(h)), id_(id), program_(std::move(program)) {}
  uint32_t Id() const override { return id_; }
  std::string Name() const override { return Win32::Narrow(program_.stem().wstring()); }
  bool HasExited() override { return WaitForSingleObject(h_.get(), 0) == WAIT_OBJECT_0; }
  std::unique_ptr<ExitWatch> WatchExit(std::function<void()> onExit) override {
    return Win32::HandleExitWatch::Create(h_.get(), std::move(onExit));
  }
  // The main window as the process listing finds it (the game started with "-dterm" is the
  // followed game, whose window receives the posted keys).
  WindowHandle MainWindowHandle() override {
    auto listed = Listed();
    return listed ? listed->MainWindowHandle() : 0;
  }
  void Refresh() override {
    if (auto listed = Listed()) listed->Refresh();
  }
  std::filesystem::path MainModuleFileName() override { return program_; }
  uint32_t MainModuleBase() override { return 0; }
  uint32_t MainModuleSize() override { return 0; }

 private:
  // A miss is not kept, so a later call searches again. Once found, the same object serves every
  // call, and the window it remembers lasts until Refresh.
  std::shared_ptr<Process> Listed() {
    std::lock_guard guard(listedLock_);
    if (!listed_) listed_ = OpenProcessById(id_);
    return listed_;
  }

  // Held for the object's whole life, which keeps the system from reusing the process id; the
  // lookup by id_ therefore cannot find a different program.
  Win32::UniqueHandle h_;
  uint32_t id_;
  std::filesystem::path program_;
  std::mutex listedLock_;
  std::shared_ptr<Process> listed_;
};
}  // namespace

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name, bool* accessDenied) {
  if (accessDenied) *accessDenied = false;
  const std::wstring wide = Win32::Widen(name);
  // FALSE leaves the mutex unowned until TryTake. If the name already exists, this opens that
  // mutex and still succeeds.
  HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!h && GetLastError() == ERROR_ACCESS_DENIED) {
    // Another user's session created it with a security descriptor that excludes us.
    h = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (!h) {
      if (accessDenied) *accessDenied = true;
      return nullptr;
    }
  }
  if (!h) return nullptr;
  return std::make_unique<Win32NamedMutex>(Win32::UniqueHandle(h));
}

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type) {
  return MessageBoxW(nullptr, Win32::Widen(text).c_str(), Win32::Widen(caption).c_str(), type);
}

ProcessStart StartProcess(const std::filesystem::path& program, const std::string& arguments,
                          const std::filesystem::path& workingDirectory) {
  if (program.empty()) return {nullptr, "The system cannot find the file specified."};
  // The program is quoted, so a path with spaces can only ever name this one file.
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  // Arguments are appended as they are, so the caller quotes any that contain spaces: C:\a b\g.exe
  // with -dterm becomes "C:\a b\g.exe" -dterm.
  if (!arguments.empty()) commandLine += L" " + Win32::Widen(arguments);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. A null directory
  // lets the child inherit ours.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &si, &pi))
    return {nullptr, Win32::ErrorText(GetLastError())};
  // Closing this handle does not stop the thread; the process handle passes to the returned
  // object.
  CloseHandle(pi.hThread);
  return {std::make_shared<Win32StartedProcess>(Win32::UniqueHandle(pi.hProcess), pi.dwProcessId, program), {}};
}

}  // namespace Korvalin::Native
