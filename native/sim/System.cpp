/*
 * Simulates named mutexes, message boxes and process starts as records in one process-wide state
 * behind a single lock. A mutex object holds just a name and whether it took it; the shared entry
 * under that name decides who may take it. Message boxes and successful starts are appended to
 * lists that are read as copies, so reading does not clear them.
 */
#include <map>
#include <mutex>

#include "native/MessageBox.h"
#include "native/NamedMutex.h"
#include "native/Process.h"
#include "native/sim/SimSystem.h"

namespace Korvalin::Native {

namespace {
struct MutexEntry {
  bool elsewhere = false;
  bool accessDenied = false;
  bool owned = false;
};
struct SimSystem {
  std::mutex lock;
  std::map<std::string, MutexEntry> mutexes;
  std::vector<Sim::MessageBoxCall> boxes;
  std::vector<Sim::ProcessStartCall> starts;
  uint32_t nextPid = 1000;
};
SimSystem& State() {
  static SimSystem state;
  return state;
}

class SimNamedMutex final : public NamedMutex {
 public:
  explicit SimNamedMutex(std::string name) : name_(std::move(name)) {}
  ~SimNamedMutex() override { Release(); }
  // Objects opened under one name compete through the shared entry: once A has taken it, B finds
  // owned set while its own mine_ is false and gets HeldByOther. A taking again gets Taken, but
  // takes are not counted, so one Release gives the name up.
  MutexTake TryTake() override {
    std::lock_guard guard(State().lock);
    auto& entry = State().mutexes[name_];
    if (entry.elsewhere) return MutexTake::HeldByOther;
    if (entry.owned && !mine_) return MutexTake::HeldByOther;
    entry.owned = true;
    mine_ = true;
    return MutexTake::Taken;
  }
  // Returns false and leaves the shared entry alone when this object holds nothing, which lets the
  // destructor call it after an explicit Release.
  bool Release() override {
    std::lock_guard guard(State().lock);
    if (!mine_) return false;
    State().mutexes[name_].owned = false;
    mine_ = false;
    return true;
  }

 private:
  std::string name_;
  bool mine_ = false;
};

class SimStartedProcess final : public Process {
 public:
  SimStartedProcess(uint32_t id, std::filesystem::path program) : id_(id), program_(std::move(program)) {}
  uint32_t Id() const override { return id_; }
  std::string Name() const override { return program_.stem().string(); }
  bool HasExited() override { return false; }
  WindowHandle MainWindowHandle() override { return 0; }
  void Refresh() override {}
  std::filesystem::path MainModuleFileName() override { return program_; }
  uint32_t MainModuleBase() override { return 0; }
  uint32_t MainModuleSize() override { return 0; }

 private:
  uint32_t id_;
  std::filesystem::path program_;
};
}  // namespace

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name, bool* accessDenied) {
  std::lock_guard guard(State().lock);
  auto& entry = State().mutexes[name];
  if (accessDenied) *accessDenied = entry.accessDenied;
  // A name held elsewhere without denied access still opens; the refusal then comes from TryTake.
  if (entry.accessDenied) return nullptr;
  return std::make_unique<SimNamedMutex>(name);
}

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned type) {
  std::lock_guard guard(State().lock);
  State().boxes.push_back({std::string(text), std::string(caption), type});
  return 1;  // IDOK
}

ProcessStart StartProcess(const std::filesystem::path& program, const std::string& arguments,
                          const std::filesystem::path& workingDirectory) {
  std::error_code ec;
  // Checked before anything is recorded, so a failed start adds no entry and uses up no id. With
  // the error_code overload, a failed file query counts as a missing file instead of throwing.
  if (program.empty() || !std::filesystem::is_regular_file(program, ec))
    return {nullptr, "The system cannot find the file specified."};
  std::lock_guard guard(State().lock);
  State().starts.push_back({program, arguments, workingDirectory});
  return {std::make_shared<SimStartedProcess>(State().nextPid++, program), {}};
}

namespace Sim {
void HoldMutexElsewhere(const std::string& name, bool accessDenied) {
  std::lock_guard guard(State().lock);
  auto& entry = State().mutexes[name];
  entry.elsewhere = true;
  entry.accessDenied = accessDenied;
}
bool MutexOwned(const std::string& name) {
  std::lock_guard guard(State().lock);
  auto it = State().mutexes.find(name);
  // Unlike operator[], find adds no entry for an unknown name.
  return it != State().mutexes.end() && it->second.owned;
}
void ResetMutexes() {
  std::lock_guard guard(State().lock);
  State().mutexes.clear();
}
std::vector<MessageBoxCall> MessageBoxCalls() {
  std::lock_guard guard(State().lock);
  return State().boxes;
}
void ResetMessageBoxes() {
  std::lock_guard guard(State().lock);
  State().boxes.clear();
}
std::vector<ProcessStartCall> ProcessStarts() {
  std::lock_guard guard(State().lock);
  return State().starts;
}
void ResetProcessStarts() {
  std::lock_guard guard(State().lock);
  // nextPid is kept, so ids go on rising: after starts 1000 and 1001 and a reset, the next is
  // 1002.
  State().starts.clear();
}
}  // namespace Sim

}  // namespace Korvalin::Native
