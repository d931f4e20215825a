#pragma once
// Test controls of the simulated process list and of the memory of virtual processes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "native/Process.h"

namespace Korvalin::Native::Sim {

struct VirtualProcess {
  std::string name;                   // "Wow" for Wow.exe
  std::filesystem::path mainModule;   // full file name of the executable
  WindowHandle window = 0;            // its main window, 0 for none
  uint32_t moduleBase = 0x00400000;
  uint32_t moduleSize = 0;
  std::optional<bool> wow64 = true;   // none: the 32-bit query fails
};

// Adds a running process at the end of the listing; returns its id.
uint32_t AddProcess(const VirtualProcess& process);
// The process ends but stays listed (HasExited true, reads fail). Its exit watches are called
// on the calling thread before this returns.
void EndProcess(uint32_t id);
// The process disappears from the listing (and ends, calling its exit watches).
void RemoveProcess(uint32_t id);
// Exit watches that wait for the process to end.
int ExitWatches(uint32_t id);
// Changes the main window a fresh lookup finds.
void SetMainWindow(uint32_t id, WindowHandle window);
// Maps bytes at an address of the process; later writes overwrite earlier ones.
void WriteMemory(uint32_t id, uint32_t address, const std::vector<uint8_t>& bytes);
void WriteU32(uint32_t id, uint32_t address, uint32_t value);
void WriteI32(uint32_t id, uint32_t address, int32_t value);
void WriteByte(uint32_t id, uint32_t address, uint8_t value);
// Faults: opening for memory reading is refused; the exit test fails; the module query fails.
void DenyMemoryOpen(uint32_t id, bool deny);
void FailExitTest(uint32_t id, bool fail);
void FailModuleQuery(uint32_t id, bool fail);
// Read-only memory handles currently open on the process.
int OpenMemoryHandles(uint32_t id);
// How often a main-window lookup ran (a kept window is not looked up again until Refresh).
int MainWindowLookups(uint32_t id);
// How many process objects the listing functions have made so far.
uint64_t ProcessObjectsMade();
// The answer of the 32-bit query about this program (default: true, as on 64-bit Windows).
void SetCurrentProcessWow64(std::optional<bool> wow64);
// Forgets every virtual process and fault.
void ResetProcesses();

}  // namespace Korvalin::Native::Sim
