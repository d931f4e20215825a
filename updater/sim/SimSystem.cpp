#include "updater/sim/SimSystem.h"

namespace Korvalin::Updater::Sim {

namespace {

Result Fail(Status status, std::string message) { return {status, std::move(message)}; }

class SimFile final : public OutputFile {
 public:
  // The path is kept for the operation record, as the caller spelled it; the key finds the node.
  SimFile(SimSystem& system, std::string path, std::string key) : system_(system), path_(std::move(path)), key_(std::move(key)) {}
  Result Write(std::string_view bytes) override {
    // A fault returns before any byte is appended, so a failed write leaves the data as it was.
    if (Result r = system_.Record("write", path_); !r.ok()) return r;
    return system_.AppendTo(key_, bytes);
  }
  Result Close() override { return system_.Record("close", path_); }

 private:
  SimSystem& system_;
  std::string path_;
  std::string key_;
};

}  // namespace

SimSystem::SimSystem(std::string workingDirectory, std::string programPath)
    : workingDirectory_(std::move(workingDirectory)), programPath_(std::move(programPath)) {
  AddFolder(workingDirectory_);
  // Uses the member's default value; a test that changes appData later has to add that folder
  // itself.
  if (appData) AddFolder(*appData);
}

std::string SimSystem::FoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string SimSystem::KeyOf(std::string_view path) const {
  std::string out(path);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // A path through an alias is the path through its target.
  for (const auto& [alias, target] : aliases_)
    if (out == alias || (out.size() > alias.size() && out.compare(0, alias.size(), alias) == 0 && out[alias.size()] == '\\'))
      return target + out.substr(alias.size());
  return out;
}

void SimSystem::AddAlias(const std::string& alias, const std::string& target) { aliases_[KeyOf(alias)] = KeyOf(target); }

void SimSystem::SetApparentSize(const std::string& path, uint64_t size) {
  const auto it = nodes_.find(KeyOf(path));
  if (it != nodes_.end()) it->second.apparentSize = size;
}

std::optional<std::string> SimSystem::FileIdentity(std::string_view path) {
  const std::string key = KeyOf(path);
  if (!nodes_.count(key)) return std::nullopt;
  return key;
}

std::string SimSystem::Parent(std::string_view path) {
  const size_t at = path.rfind('\\');
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

void SimSystem::AddFolder(const std::string& path) {
  if (path.empty() || nodes_.count(KeyOf(path))) return;
  const std::string parent = Parent(path);
  if (!parent.empty()) AddFolder(parent);
  nodes_[KeyOf(path)] = Node{path, true, {}, {}};
}

void SimSystem::AddFile(const std::string& path, std::string data) {
  AddFolder(Parent(path));
  nodes_[KeyOf(path)] = Node{path, false, std::move(data), {}};
}

std::optional<std::string> SimSystem::FileData(const std::string& path) const {
  const auto it = nodes_.find(KeyOf(path));
  if (it == nodes_.end() || it->second.folder) return std::nullopt;
  return it->second.data;
}

std::map<std::string, std::string> SimSystem::Snapshot() const {
  std::map<std::string, std::string> out;
  for (const auto& [key, node] : nodes_) out[node.path] = node.folder ? "<dir>" : node.data;
  return out;
}

void SimSystem::Lock(const std::string& path, int attempts) { locks_[KeyOf(path)] = attempts; }
void SimSystem::Unlock(const std::string& path) { locks_.erase(KeyOf(path)); }

// Each call uses up one attempt, so callers ask only after their other checks have passed. With a
// count of 3, three calls return true and the fourth drops the entry and returns false; a negative
// count is never reduced.
bool SimSystem::LockedNow(const std::string& key) {
  const auto it = locks_.find(key);
  if (it == locks_.end()) return false;
  if (it->second < 0) return true;
  if (it->second == 0) {
    locks_.erase(it);
    return false;
  }
  --it->second;
  return true;
}

Result SimSystem::Record(std::string name, std::string_view path, std::string_view other) {
  // The index is the list's size before the append, so numbering starts at 0. The operation is
  // recorded even when the fault then fails it, and a retry gets an index of its own.
  Operation op{static_cast<int>(operations_.size()), std::move(name), std::string(path), std::string(other)};
  operations_.push_back(op);
  if (fault) return fault(op);
  return {};
}

Result SimSystem::AppendTo(const std::string& key, std::string_view bytes) {
  const auto it = nodes_.find(key);
  // The file knows only its key, so once its node has been moved or deleted, further writes fail.
  if (it == nodes_.end()) return Fail(Status::OtherError, "The handle is invalid.");
  it->second.data.append(bytes);
  return {};
}

std::string SimSystem::FullPath(std::string_view path) {
  const bool absolute = (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == '\\');
  if (absolute) return std::string(path);
  return workingDirectory_ + "\\" + std::string(path);
}

PathKind SimSystem::Kind(std::string_view path) {
  const auto it = nodes_.find(KeyOf(path));
  if (it == nodes_.end()) return PathKind::None;
  return it->second.folder ? PathKind::Folder : PathKind::File;
}

Result SimSystem::ReadWholeFile(std::string_view path, std::string& data, uint64_t maxBytes) {
  if (Result r = Record("read", path); !r.ok()) return r;
  const auto it = nodes_.find(KeyOf(path));
  if (it == nodes_.end() || it->second.folder) return Fail(Status::NotFound, "The system cannot find the file specified.");
  if (it->second.apparentSize.value_or(it->second.data.size()) > maxBytes)
    return Fail(Status::TooLarge, "the file is larger than " + std::to_string(maxBytes) + " bytes");
  data = it->second.data;
  return {};
}

std::unique_ptr<OutputFile> SimSystem::OpenOutput(std::string_view path, CreateMode mode, Result& result) {
  result = Record("create", path);
  if (!result.ok()) return nullptr;
  const std::string key = KeyOf(path);
  const auto parent = nodes_.find(KeyOf(Parent(path)));
  if (parent == nodes_.end() || !parent->second.folder) {
    result = Fail(Status::NotFound, "The system cannot find the path specified.");
    return nullptr;
  }
  const auto it = nodes_.find(key);
  if (it != nodes_.end() && (mode == CreateMode::New || it->second.folder)) {
    result = Fail(it->second.folder ? Status::AccessDenied : Status::AlreadyExists, "The file exists.");
    return nullptr;
  }
  if (LockedNow(key)) {
    result = Fail(Status::SharingViolation, "The process cannot access the file because it is being used by another process.");
    return nullptr;
  }
  nodes_[key] = Node{std::string(path), false, {}, {}};
  return std::make_unique<SimFile>(*this, std::string(path), key);
}

Result SimSystem::CreateFolder(std::string_view path) {
  if (Result r = Record("mkdir", path); !r.ok()) return r;
  if (nodes_.count(KeyOf(path))) return Fail(Status::AlreadyExists, "Cannot create a file when that file already exists.");
  const auto parent = nodes_.find(KeyOf(Parent(path)));
  if (parent == nodes_.end() || !parent->second.folder) return Fail(Status::NotFound, "The system cannot find the path specified.");
  nodes_[KeyOf(path)] = Node{std::string(path), true, {}, {}};
  return {};
}

Result SimSystem::Move(std::string_view from, std::string_view to) {
  if (Result r = Record("move", from, to); !r.ok()) return r;
  const std::string source = KeyOf(from), target = KeyOf(to);
  const auto it = nodes_.find(source);
  if (it == nodes_.end() || it->second.folder) return Fail(Status::NotFound, "The system cannot find the file specified.");
  // Compared by key, so a move that changes only the case of a name finds its own source here and
  // is refused.
  if (nodes_.count(target)) return Fail(Status::AlreadyExists, "Cannot create a file when that file already exists.");
  const auto parent = nodes_.find(KeyOf(Parent(to)));
  if (parent == nodes_.end() || !parent->second.folder) return Fail(Status::NotFound, "The system cannot find the path specified.");
  // Locks belong to the path's key and not to the node, so a lock does not follow the file to its
  // new path.
  if (LockedNow(source))
    return Fail(Status::SharingViolation, "The process cannot access the file because it is being used by another process.");
  // Taken out before the erase, which destroys the node the iterator points to.
  Node node = std::move(it->second);
  nodes_.erase(it);
  node.path = std::string(to);
  nodes_[target] = std::move(node);
  return {};
}

Result SimSystem::Delete(std::string_view path) {
  if (Result r = Record("delete", path); !r.ok()) return r;
  const std::string key = KeyOf(path);
  const auto it = nodes_.find(key);
  if (it == nodes_.end() || it->second.folder) return Fail(Status::NotFound, "The system cannot find the file specified.");
  if (LockedNow(key))
    return Fail(Status::SharingViolation, "The process cannot access the file because it is being used by another process.");
  nodes_.erase(it);
  return {};
}

Result SimSystem::RemoveFolder(std::string_view path) {
  if (Result r = Record("rmdir", path); !r.ok()) return r;
  const std::string key = KeyOf(path);
  const auto it = nodes_.find(key);
  if (it == nodes_.end() || !it->second.folder) return Fail(Status::NotFound, "The system cannot find the file specified.");
  // The separator keeps siblings apart: for "C:\A" the prefix "C:\A\" matches "C:\A\X" but not
  // "C:\AB\X".
  const std::string prefix = key + "\\";
  for (const auto& [other, node] : nodes_)
    if (other.compare(0, prefix.size(), prefix) == 0) return Fail(Status::OtherError, "The directory is not empty.");
  nodes_.erase(it);
  return {};
}

void SimSystem::Sleep(std::chrono::milliseconds duration) {
  // The clock moves first, so the callback sees the new total and can change processes or locks
  // before the sleeper goes on.
  slept += duration;
  if (onSleep) onSleep(duration);
}

Result SimSystem::StartProgram(std::string_view program, std::string_view workingFolder) {
  // A start that is set to fail leaves no trace in the list of started programs.
  if (startResult.ok()) started.emplace_back(program, workingFolder);
  return startResult;
}

}  // namespace Korvalin::Updater::Sim
