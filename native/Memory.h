#pragma once
// Memory family: read-only access to another process's memory (OpenProcess with
// PROCESS_VM_READ only, ReadProcessMemory, CloseHandle). Nothing here can write to, or
// otherwise act on, the other process.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Korvalin::Native {

// An open read-only handle on one process. Destroying the object closes the handle; the
// owner makes sure no read is in progress then.
class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  // Copies `size` bytes from `address` in the other process into `buffer`. Returns true only
  // when all of them were copied; `copied` (optional) receives the count the system reports.
  virtual bool Read(uint32_t address, void* buffer, size_t size, size_t* copied = nullptr) = 0;
};

// Opens the process for reading (PROCESS_VM_READ, not inheritable). Null when refused.
std::unique_ptr<ProcessMemory> OpenProcessMemory(uint32_t processId);

}  // namespace Korvalin::Native
