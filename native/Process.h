#pragma once
// Process family: starting a program, enumerating processes by name, and the process object
// that the game watcher, the memory reader and the bindings writer share.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvalin::Native {

using WindowHandle = std::uintptr_t;  // HWND as a number; 0 is no window

// A standing request to be told when a process ends (Process::WatchExit). Destroying it
// cancels the request and waits for a call of the callback in progress, so what the callback
// uses may go right after.
class ExitWatch {
 public:
  virtual ~ExitWatch() = default;
};

// One running (or ended) process. Shared-owned: every reader keeps its own reference, and
// the operating-system handle is closed only when the last reference goes.
class Process {
 public:
  virtual ~Process() = default;
  virtual uint32_t Id() const = 0;
  // The executable's file name without extension ("Wow" for "Wow.exe").
  virtual std::string Name() const = 0;
  virtual bool HasExited() = 0;
  // The main window, looked up once and kept until Refresh; 0 when it has none.
  virtual WindowHandle MainWindowHandle() = 0;
  // Drops kept details (the main window) so they are looked up afresh.
  virtual void Refresh() = 0;
  // Main module: full file name, base address and image size (0 when unknown). Objects that
  // list the module themselves keep it until Refresh, and throw std::runtime_error when it
  // cannot be listed (an ended process, no access).
  virtual std::filesystem::path MainModuleFileName() = 0;
  virtual uint32_t MainModuleBase() = 0;
  virtual uint32_t MainModuleSize() = 0;
  // Whether the process runs under the 32-bit emulation layer of 64-bit Windows; none when
  // the system gives no answer.
  virtual std::optional<bool> IsWow64() { return std::nullopt; }
  // Calls `onExit` once when the process ends, on a thread of the system's (at once when it
  // has ended already, possibly before WatchExit returns). The callback must be short, must
  // not throw and must not destroy its own watch: it is meant to wake a loop. Null when the
  // process cannot be watched; the caller then keeps asking HasExited.
  virtual std::unique_ptr<ExitWatch> WatchExit(std::function<void()> onExit) {
    (void)onExit;
    return nullptr;
  }
};

struct ProcessStart {
  std::shared_ptr<Process> process;  // null when the start failed
  std::string error;                 // the system's text for the failure
};

// Starts `program` directly (not through shell associations and never through a search
// path) with the given argument text and environment; does not wait for it. The program path
// is quoted on the command line, so a path with spaces cannot name another program. The new
// process works in `workingDirectory`, or in this process's working directory when empty.
ProcessStart StartProcess(const std::filesystem::path& program, const std::string& arguments,
                          const std::filesystem::path& workingDirectory = {});

}  // namespace Korvalin::Native
