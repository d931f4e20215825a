// Process enumeration, the enumerated process object and read-only memory access.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include <mutex>
#include <stdexcept>
#include <string>

#include "native/Memory.h"
#include "native/ProcessList.h"
#include "native/win32/DllEntries.h"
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

struct ListedProcess {
  DWORD id;
  std::wstring exeFile;
};

// The system's process list in one call (NtQuerySystemInformation): the watcher lists the
// processes twice a second, and a Toolhelp walk maps its snapshot once per entry, which
// under Wine is a round trip to the server each time. The Toolhelp walk stays as the
// fallback where the call is refused.
KORVALIN_DLL_ENTRY_OF_TYPE(NtQuerySystemInformation, LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG));
using NtDll = Win32::EntryTable<Win32::NtDllFile, NtQuerySystemInformation_Entry>;
constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

std::optional<std::vector<ListedProcess>> QueryProcessList() {
  const auto query = NtDll::Instance().Get<NtQuerySystemInformation_Entry>();
  if (!query) return std::nullopt;
  // Kept per thread between calls: a fresh large block each time would be mapped and faulted
  // in anew, which costs more than the query itself.
  thread_local std::vector<unsigned char> buffer(64 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const LONG status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kStatusInfoLengthMismatch) {
      buffer.resize(std::max<size_t>(needed, buffer.size()) + 16 * 1024);
      continue;
    }
    if (status < 0) return std::nullopt;
    std::vector<ListedProcess> list;
    size_t offset = 0;
    for (;;) {
      if (offset + sizeof(SYSTEM_PROCESS_INFORMATION) > buffer.size()) break;
      SYSTEM_PROCESS_INFORMATION head;
      std::memcpy(&head, buffer.data() + offset, sizeof head);
      std::wstring name;
      if (head.ImageName.Buffer && head.ImageName.Length > 0) {
        // The name lies inside the same buffer; anything else is not trusted.
        const auto* begin = reinterpret_cast<const unsigned char*>(head.ImageName.Buffer);
        if (begin >= buffer.data() && begin + head.ImageName.Length <= buffer.data() + buffer.size())
          name.assign(reinterpret_cast<const wchar_t*>(begin), head.ImageName.Length / sizeof(wchar_t));
      }
      list.push_back({static_cast<DWORD>(reinterpret_cast<uintptr_t>(head.UniqueProcessId)), std::move(name)});
      if (head.NextEntryOffset == 0) break;
      offset += head.NextEntryOffset;
    }
    return list;
  }
  return std::nullopt;
}

std::vector<ListedProcess> ListProcesses() {
  if (auto list = QueryProcessList()) return std::move(*list);
  std::vector<ListedProcess> list;
  Win32::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return list;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap.get(), &entry); more; more = Process32NextW(snap.get(), &entry))
    list.push_back({entry.th32ProcessID, entry.szExeFile});
  return list;
}

}  // namespace

std::vector<std::shared_ptr<Process>> EnumerateProcesses() {
  std::vector<std::shared_ptr<Process>> result;
  for (const auto& entry : ListProcesses()) {
    if (entry.id == 0) continue;  // the idle process is no program
    result.push_back(std::make_shared<Win32Process>(entry.id, StemOf(entry.exeFile.c_str())));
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
  for (const auto& entry : ListProcesses()) {
    if (entry.id != process->Id()) continue;
    // The started object holds its handle while this one opens its own, so the id cannot
    // have been given to another process in between.
    auto complete = std::make_shared<Win32Process>(entry.id, process->Name());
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
