// The simulated process list: virtual processes that tests add, end and lay out in memory.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "native/Memory.h"
#include "native/ProcessList.h"
#include "native/sim/SimProcess.h"

namespace Korvalin::Native {

namespace {

// One exit watch's callback. `lock` is held while the callback runs, so the watch's
// destructor waits for a call in progress.
struct ExitCallback {
  std::mutex lock;
  std::function<void()> onExit;
  bool cancelled = false;
  void Call() {
    std::lock_guard guard(lock);
    if (cancelled) return;
    // Set before the call, so a second notification finds it done. Since `lock` is held during
    // `onExit`, the callback must not destroy its own watch: the destructor would wait for the
    // same lock.
    cancelled = true;  // once
    onExit();
  }
};

// What the table knows of one process. `exited` and `listed` are separate because an ended process
// can still be found and opened, while a removed one is hidden but keeps its entry, so tests can
// go on asking for its counters.
struct Entry {
  Sim::VirtualProcess setup;
  bool exited = false;
  bool listed = true;
  bool denyMemory = false;
  bool failExit = false;
  bool failModule = false;
  int memoryHandles = 0;
  int windowLookups = 0;
  std::map<uint32_t, std::vector<uint8_t>> memory;  // region start -> bytes
  std::vector<std::shared_ptr<ExitCallback>> exitWatches;
};

struct Table {
  std::mutex lock;
  std::vector<std::pair<uint32_t, Entry>> processes;  // listing order
  uint32_t nextId = 4000;
  uint64_t objectsMade = 0;
  std::optional<bool> selfWow64 = true;
};
Table& State() {
  static Table table;
  return table;
}

// The caller must already hold the table's lock, which is not recursive. Ended and unlisted
// processes are found too; callers check those flags themselves.
Entry* Find(uint32_t id) {
  for (auto& [pid, e] : State().processes)
    if (pid == id) return &e;
  return nullptr;
}

// For the test helpers, where an unknown id is a mistake in the test and should fail loudly.
Entry& Get(uint32_t id) {
  Entry* e = Find(id);
  if (!e) throw std::logic_error("no virtual process " + std::to_string(id));
  return *e;
}

// Copies bytes from the mapped regions; stops at the first unmapped byte.
size_t ReadMapped(const Entry& e, uint32_t address, uint8_t* out, size_t size) {
  size_t done = 0;
  // A read may run across adjoining regions. With 16 bytes mapped at 0x1000 and 16 at 0x1010,
  // reading 20 from 0x1008 takes 8 from the first and 12 from the second.
  while (done < size) {
    // Computed in 64 bits so that a read past 0xFFFFFFFF stops there instead of wrapping round to
    // address 0.
    const uint64_t at = uint64_t{address} + done;
    if (at > 0xFFFFFFFFull) break;
    // Finds the first region that starts after `at`; the one before it is the only candidate,
    // being the nearest that starts at or below `at`.
    auto it = e.memory.upper_bound(static_cast<uint32_t>(at));
    if (it == e.memory.begin()) break;
    --it;
    const uint64_t start = it->first;
    const uint64_t end = start + it->second.size();
    if (at >= end) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, size - done));
    std::memcpy(out + done, it->second.data() + (at - start), n);
    done += n;
  }
  return done;
}

class SimExitWatch final : public ExitWatch {
 public:
  SimExitWatch(uint32_t id, std::shared_ptr<ExitCallback> callback) : id_(id), callback_(std::move(callback)) {}
  ~SimExitWatch() override {
    {
      // The callback's lock is released before the table's lock is taken. A running callback may
      // need the table, so holding both here could deadlock.
      std::lock_guard guard(callback_->lock);  // waits for a call in progress
      callback_->cancelled = true;
    }
    std::lock_guard guard(State().lock);
    // Finds nothing to erase if the process has ended, since its list was then emptied, or if the
    // table was reset.
    if (Entry* e = Find(id_)) std::erase(e->exitWatches, callback_);
  }

 private:
  const uint32_t id_;
  const std::shared_ptr<ExitCallback> callback_;
};

// Calls the exit watches of a process that has just ended, on the caller's thread and
// outside the table's lock (as the system calls them on a thread of its own).
void NotifyExit(std::vector<std::shared_ptr<ExitCallback>> watches) {
  for (const auto& watch : watches) watch->Call();
}

// Holds only the id and a copy of the name, and looks the entry up on each call. The object
// therefore outlives its entry: after a reset it reports itself exited and has no window, and its
// module queries throw.
class SimProcess final : public Process {
 public:
  SimProcess(uint32_t id, std::string name) : id_(id), name_(std::move(name)) {}
  uint32_t Id() const override { return id_; }
  std::string Name() const override { return name_; }
  bool HasExited() override {
    std::lock_guard guard(State().lock);
    Entry* e = Find(id_);
    if (!e) return true;
    // Tested before `exited`, so the scripted failure applies to an ended process as well.
    if (e->failExit) throw std::runtime_error("Access is denied.");
    return e->exited;
  }
  std::unique_ptr<ExitWatch> WatchExit(std::function<void()> onExit) override {
    auto callback = std::make_shared<ExitCallback>();
    callback->onExit = std::move(onExit);
    bool ended = true;
    {
      // Checking and registering under one lock leaves no gap: either EndProcess finds the
      // callback in the list, or the process is seen here as ended. The call below happens outside
      // the lock and before WatchExit returns.
      std::lock_guard guard(State().lock);
      Entry* e = Find(id_);
      if (e && !e->exited) {
        e->exitWatches.push_back(callback);
        ended = false;
      }
    }
    if (ended) callback->Call();  // an ended (or forgotten) process is signalled already
    return std::make_unique<SimExitWatch>(id_, std::move(callback));
  }
  WindowHandle MainWindowHandle() override {
    std::lock_guard guard(State().lock);
    // The first answer is kept, even if it is 0, so a window set later shows only after Refresh.
    // `windowLookups` counts the real lookups, which lets a test check the caching.
    if (windowKnown_) return window_;
    Entry* e = Find(id_);
    if (!e) return 0;
    ++e->windowLookups;
    window_ = e->exited ? 0 : e->setup.window;
    windowKnown_ = true;
    return window_;
  }
  void Refresh() override {
    std::lock_guard guard(State().lock);
    windowKnown_ = false;
  }
  std::filesystem::path MainModuleFileName() override { return Module().mainModule; }
  uint32_t MainModuleBase() override { return Module().moduleBase; }
  uint32_t MainModuleSize() override { return Module().moduleSize; }
  std::optional<bool> IsWow64() override {
    std::lock_guard guard(State().lock);
    Entry* e = Find(id_);
    if (!e) throw std::runtime_error("The parameter is incorrect.");
    return e->setup.wow64;
  }

 private:
  // Returns a copy made under the lock, so the three module getters can read their field after it
  // is released.
  Sim::VirtualProcess Module() {
    std::lock_guard guard(State().lock);
    Entry* e = Find(id_);
    if (!e || e->exited || e->failModule)
      throw std::runtime_error("Unable to enumerate the process modules: Access is denied.");
    return e->setup;
  }

  const uint32_t id_;
  const std::string name_;
  bool windowKnown_ = false;
  WindowHandle window_ = 0;
};

// A process object for a listed entry; the table's lock is held.
std::shared_ptr<Process> Make(uint32_t id, const std::string& name) {
  ++State().objectsMade;
  return std::make_shared<SimProcess>(id, name);
}

class SimProcessMemory final : public ProcessMemory {
 public:
  explicit SimProcessMemory(uint32_t id) : id_(id) {}
  ~SimProcessMemory() override {
    std::lock_guard guard(State().lock);
    if (Entry* e = Find(id_)) --e->memoryHandles;
  }
  bool Read(uint32_t address, void* buffer, size_t size, size_t* copied) override {
    std::lock_guard guard(State().lock);
    Entry* e = Find(id_);
    size_t n = 0;
    if (e && !e->exited) n = ReadMapped(*e, address, static_cast<uint8_t*>(buffer), size);
    if (copied) *copied = n;
    // A partial read fails but still fills the buffer and reports its length: 8 bytes asked with 4
    // mapped gives `copied` 4 and false. A read of size 0 also fails.
    return n == size && size > 0;
  }

 private:
  uint32_t id_;
};

}  // namespace

std::vector<std::shared_ptr<Process>> EnumerateProcesses() {
  std::lock_guard guard(State().lock);
  std::vector<std::shared_ptr<Process>> result;
  for (auto& [pid, e] : State().processes)
    if (e.listed) result.push_back(Make(pid, e.setup.name));
  return result;
}

std::vector<std::shared_ptr<Process>> FindProcessesNamed(const std::vector<std::string>& lowerNames) {
  std::lock_guard guard(State().lock);
  std::vector<std::shared_ptr<Process>> result;
  for (auto& [pid, e] : State().processes) {
    if (!e.listed) continue;
    const std::string& name = e.setup.name;
    auto matches = [&](const std::string& wanted) {
      return std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(), [](char c, char w) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == w;
      });
    };
    if (std::any_of(lowerNames.begin(), lowerNames.end(), matches)) result.push_back(Make(pid, name));
  }
  return result;
}

std::shared_ptr<Process> OpenProcessById(uint32_t id) {
  std::lock_guard guard(State().lock);
  Entry* e = Find(id);
  if (!e || !e->listed) return nullptr;
  return Make(id, e->setup.name);
}

std::shared_ptr<Process> CompleteProcess(std::shared_ptr<Process> process) {
  if (!process || dynamic_cast<SimProcess*>(process.get())) return process;
  std::lock_guard guard(State().lock);
  Entry* e = Find(process->Id());
  if (!e || !e->listed) return process;
  return Make(process->Id(), process->Name());
}

std::optional<bool> CurrentProcessIsWow64() {
  std::lock_guard guard(State().lock);
  return State().selfWow64;
}

std::unique_ptr<ProcessMemory> OpenProcessMemory(uint32_t processId) {
  std::lock_guard guard(State().lock);
  Entry* e = Find(processId);
  if (!e || e->exited || e->denyMemory) return nullptr;
  // Balanced by the destructor of SimProcessMemory, so OpenMemoryHandles shows whether each handle
  // was closed.
  ++e->memoryHandles;
  return std::make_unique<SimProcessMemory>(processId);
}

namespace Sim {

uint32_t AddProcess(const VirtualProcess& process) {
  std::lock_guard guard(State().lock);
  const uint32_t id = State().nextId;
  State().nextId += 4;
  Entry e;
  e.setup = process;
  State().processes.emplace_back(id, std::move(e));
  return id;
}
void EndProcess(uint32_t id) {
  std::vector<std::shared_ptr<ExitCallback>> watches;
  {
    std::lock_guard guard(State().lock);
    Entry& e = Get(id);
    e.exited = true;
    watches = std::move(e.exitWatches);
    e.exitWatches.clear();
  }
  NotifyExit(std::move(watches));
}
void RemoveProcess(uint32_t id) {
  std::vector<std::shared_ptr<ExitCallback>> watches;
  {
    std::lock_guard guard(State().lock);
    Entry& e = Get(id);
    e.exited = true;
    e.listed = false;
    watches = std::move(e.exitWatches);
    e.exitWatches.clear();
  }
  NotifyExit(std::move(watches));
}
int ExitWatches(uint32_t id) {
  std::lock_guard guard(State().lock);
  return static_cast<int>(Get(id).exitWatches.size());
}
void SetMainWindow(uint32_t id, WindowHandle window) {
  std::lock_guard guard(State().lock);
  Get(id).setup.window = window;
}
void WriteMemory(uint32_t id, uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard guard(State().lock);
  Entry& e = Get(id);
  // Write through into an existing region when it covers the bytes, otherwise map anew.
  auto it = e.memory.upper_bound(address);
  if (it != e.memory.begin()) {
    --it;
    const uint64_t end = uint64_t{it->first} + it->second.size();
    if (uint64_t{address} + bytes.size() <= end) {
      std::memcpy(it->second.data() + (address - it->first), bytes.data(), bytes.size());
      return;
    }
  }
  e.memory[address] = bytes;
}
void WriteU32(uint32_t id, uint32_t address, uint32_t value) {
  WriteMemory(id, address, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}
void WriteI32(uint32_t id, uint32_t address, int32_t value) { WriteU32(id, address, static_cast<uint32_t>(value)); }
void WriteByte(uint32_t id, uint32_t address, uint8_t value) { WriteMemory(id, address, {value}); }
void DenyMemoryOpen(uint32_t id, bool deny) {
  std::lock_guard guard(State().lock);
  Get(id).denyMemory = deny;
}
void FailExitTest(uint32_t id, bool fail) {
  std::lock_guard guard(State().lock);
  Get(id).failExit = fail;
}
void FailModuleQuery(uint32_t id, bool fail) {
  std::lock_guard guard(State().lock);
  Get(id).failModule = fail;
}
int OpenMemoryHandles(uint32_t id) {
  std::lock_guard guard(State().lock);
  return Get(id).memoryHandles;
}
int MainWindowLookups(uint32_t id) {
  std::lock_guard guard(State().lock);
  return Get(id).windowLookups;
}
uint64_t ProcessObjectsMade() {
  std::lock_guard guard(State().lock);
  return State().objectsMade;
}
void SetCurrentProcessWow64(std::optional<bool> wow64) {
  std::lock_guard guard(State().lock);
  State().selfWow64 = wow64;
}
void ResetProcesses() {
  std::lock_guard guard(State().lock);
  State().processes.clear();
  State().selfWow64 = true;
}

}  // namespace Sim
}  // namespace Korvalin::Native
