// Process enumeration, the enumerated process object and read-only memory access.
#include <windows.h>
#include <tlhelp32.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "native/Memory.h"
#include "native/ProcessList.h"
#include "native/win32/Win32ExitWatch.h"
#include "native/win32/Win32Text.h"

namespace Korvalin::Native {

namespace {

constexpr DWORD kQueryRights = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;

struct WindowSearch {
  DWORD processId = 0;
  HWND found = nullptr;
};

// The main window as the system's process listing would name it: the first visible
// top-level window without an owner that belongs to the process.
BOOL CALLBACK FindMainWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->processId) return TRUE;
  if (GetWindow(hwnd, GW_OWNER) != nullptr || !IsWindowVisible(hwnd)) return TRUE;
  search->found = hwnd;
  return FALSE;
}

class Win32Process final : public Process {
 public:
  Win32Process(uint32_t id, std::string name) : id_(id), name_(std::move(name)) {}

  uint32_t Id() const override { return id_; }
  std::string Name() const override { return name_; }

  bool HasExited() override {
    const HANDLE h = Handle();
    const DWORD r = WaitForSingleObject(h, 0);
    if (r == WAIT_FAILED) throw std::runtime_error(Win32::ErrorText(GetLastError()));
    return r == WAIT_OBJECT_0;
  }

  std::unique_ptr<ExitWatch> WatchExit(std::function<void()> onExit) override {
    try {
      return Win32::HandleExitWatch::Create(Handle(), std::move(onExit));
    } catch (const std::exception&) {
      return nullptr;  // no handle: HasExited reports the failure
    }
  }

  WindowHandle MainWindowHandle() override {
    std::lock_guard lock(mutex_);
    if (!window_) {
      WindowSearch search{id_, nullptr};
      EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
      window_ = reinterpret_cast<WindowHandle>(search.found);
    }
    return window_;
  }

  void Refresh() override {
    std::lock_guard lock(mutex_);
    window_ = 0;
    moduleKnown_ = false;
  }

  // The executable's path through this object's own handle: a module listing cannot look
  // into a 64-bit game from this 32-bit program, and the game's folder is needed for every
  // client the watcher follows. The listing answers where the system gives no image name.
  std::filesystem::path MainModuleFileName() override {
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(Handle(), 0, image.data(), &length) && length > 0) {
      image.resize(length);
      return std::filesystem::path(image);
    }
    return Module().file;
  }
  uint32_t MainModuleBase() override { return Module().base; }
  uint32_t MainModuleSize() override { return Module().size; }

  std::optional<bool> IsWow64() override {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(Handle(), &wow64)) return std::nullopt;
    return wow64 != FALSE;
  }

  // Opens the handle now rather than at the first query.
  bool OpenNow() {
    try {
      Handle();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  struct ModuleInfo {
    std::filesystem::path file;
    uint32_t base = 0;
    uint32_t size = 0;
  };

  HANDLE Handle() {
    std::lock_guard lock(mutex_);
    if (!handle_) {
      handle_.reset(OpenProcess(kQueryRights, FALSE, id_));
      if (!handle_) throw std::runtime_error(Win32::ErrorText(GetLastError()));
    }
    return handle_.get();
  }

  ModuleInfo Module() {
    std::lock_guard lock(mutex_);
    if (moduleKnown_) return module_;
    // The first module of a module snapshot is the executable itself.
    Win32::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, id_));
    if (!snap) throw std::runtime_error("Unable to enumerate the process modules: " + Win32::ErrorText(GetLastError()));
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Module32FirstW(snap.get(), &entry))
      throw std::runtime_error("Unable to enumerate the process modules: " + Win32::ErrorText(GetLastError()));
    module_.file = std::filesystem::path(entry.szExePath);
    module_.base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr));
    module_.size = static_cast<uint32_t>(entry.modBaseSize);
    moduleKnown_ = true;
    return module_;
  }

  const uint32_t id_;
  const std::string name_;
  std::mutex mutex_;
  Win32::UniqueHandle handle_;
  WindowHandle window_ = 0;
  bool moduleKnown_ = false;
  ModuleInfo module_;
};

class Win32ProcessMemory final : public ProcessMemory {
 public:
  explicit Win32ProcessMemory(Win32::UniqueHandle h) : h_(std::move(h)) {}
  bool Read(uint32_t address, void* buffer, size_t size, size_t* copied) override {
    SIZE_T n = 0;
    const BOOL ok = ReadProcessMemory(h_.get(), reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer, size, &n);
    if (copied) *copied = n;
    return ok && n == size;
  }

 private:
  Win32::UniqueHandle h_;
};

std::string StemOf(const wchar_t* exeFile) { return Win32::Narrow(std::filesystem::path(exeFile).stem().wstring()); }

}  // namespace

std::vector<std::shared_ptr<Process>> EnumerateProcesses() {
  std::vector<std::shared_ptr<Process>> result;
  Win32::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return result;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry)) {
    if (entry.th32ProcessID == 0) continue;  // the idle process is no program
    result.push_back(std::make_shared<Win32Process>(entry.th32ProcessID, StemOf(entry.szExeFile)));
  }
  return result;
}

std::shared_ptr<Process> OpenProcessById(uint32_t id) {
  for (auto& p : EnumerateProcesses())
    if (p->Id() == id) return p;
  return nullptr;
}

std::shared_ptr<Process> CompleteProcess(std::shared_ptr<Process> process) {
  if (!process || dynamic_cast<Win32Process*>(process.get())) return process;
  Win32::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return process;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry)) {
    if (entry.th32ProcessID != process->Id()) continue;
    // The started object holds its handle while this one opens its own, so the id cannot
    // have been given to another process in between.
    auto complete = std::make_shared<Win32Process>(entry.th32ProcessID, process->Name());
    return complete->OpenNow() ? complete : process;
  }
  return process;
}

std::optional<bool> CurrentProcessIsWow64() {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) return std::nullopt;
  return wow64 != FALSE;
}

std::unique_ptr<ProcessMemory> OpenProcessMemory(uint32_t processId) {
  Win32::UniqueHandle h(OpenProcess(PROCESS_VM_READ, FALSE, processId));
  if (!h) return nullptr;
  return std::make_unique<Win32ProcessMemory>(std::move(h));
}

}  // namespace Korvalin::Native
