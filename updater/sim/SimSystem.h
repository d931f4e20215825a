#pragma once
// The updater's system simulated in memory for native tests: a file system of folders and
// files under Windows-style paths (case ignored for ASCII letters), a scripted process
// list, a console and a clock that only moves when the updater sleeps. Every operation that
// touches a file is numbered and recorded, and a test can make any of them fail: the
// installer's all-or-nothing promise is checked by failing each step in turn.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater::Sim {

struct Operation {
  int index = 0;           // 0, 1, 2 ... in the order they were asked for
  std::string name;        // "read", "create", "write", "close", "mkdir", "move", "delete", "rmdir"
  std::string path;        // the (first) path
  std::string other;       // a move's target
};

class SimSystem final : public System {
 public:
  SimSystem(std::string workingDirectory = "C:\\Games\\Korvalin",
            std::string programPath = "C:\\Games\\Korvalin\\Korvalin_Updater.exe");

  // ---- set-up and inspection
  void AddFolder(const std::string& path);  // with its parents
  void AddFile(const std::string& path, std::string data);  // with its folders
  std::optional<std::string> FileData(const std::string& path) const;
  // Every file and folder (original spelling) with file contents; folders map to "<dir>".
  std::map<std::string, std::string> Snapshot() const;
  // A file that other processes hold open: moves, deletes and writes of it fail with a
  // sharing violation `attempts` times (forever when negative), then succeed.
  void Lock(const std::string& path, int attempts = -1);
  // The size the file seems to have to ReadWholeFile's cap, in place of its data's.
  void SetApparentSize(const std::string& path, uint64_t size);
  // A second name for a file or folder (an 8.3 short name): every path through `alias` reaches
  // the same node as the path through `target`.
  void AddAlias(const std::string& alias, const std::string& target);
  void Unlock(const std::string& path);
  // Makes operations fail: called for each, in order; a result that is not ok is returned in
  // place of doing the operation.
  std::function<Result(const Operation&)> fault;
  const std::vector<Operation>& Operations() const { return operations_; }

  std::function<std::vector<ProcessEntry>()> processes;  // default: none run
  std::optional<uint32_t> session = 1;
  std::optional<std::string> appData = "C:\\Users\\Player\\AppData\\Roaming";
  std::function<void(std::chrono::milliseconds)> onSleep;  // called after the clock moved
  std::chrono::milliseconds slept{0};
  std::vector<std::string> console;
  Result startResult;                            // what StartProgram answers
  std::vector<std::pair<std::string, std::string>> started;  // program, working folder

  // ---- System
  std::string WorkingDirectory() override { return workingDirectory_; }
  std::string ProgramPath() override { return programPath_; }
  std::optional<std::string> RoamingAppData() override { return appData; }
  std::string FullPath(std::string_view path) override;
  std::string FoldCase(std::string_view text) override;
  PathKind Kind(std::string_view path) override;
  Result ReadWholeFile(std::string_view path, std::string& data, uint64_t maxBytes) override;
  std::optional<std::string> FileIdentity(std::string_view path) override;
  std::unique_ptr<OutputFile> OpenOutput(std::string_view path, CreateMode mode, Result& result) override;
  Result CreateFolder(std::string_view path) override;
  Result Move(std::string_view from, std::string_view to) override;
  Result Delete(std::string_view path) override;
  Result RemoveFolder(std::string_view path) override;
  void WriteConsoleLine(std::string_view line) override { console.emplace_back(line); }
  std::string LocalTimeText() override { return "12:34:56"; }
  void Sleep(std::chrono::milliseconds duration) override;
  std::vector<ProcessEntry> ListProcesses() override { return processes ? processes() : std::vector<ProcessEntry>{}; }
  std::optional<uint32_t> CurrentSessionId() override { return session; }
  Result StartProgram(std::string_view program, std::string_view workingFolder) override;

  // Used by the simulated files.
  Result Record(std::string name, std::string_view path, std::string_view other = {});
  Result AppendTo(const std::string& key, std::string_view bytes);

 private:
  struct Node {
    std::string path;  // as created
    bool folder = false;
    std::string data;
    std::optional<uint64_t> apparentSize;
  };
  std::string KeyOf(std::string_view path) const;
  static std::string Parent(std::string_view path);
  bool LockedNow(const std::string& key);

  std::string workingDirectory_;
  std::string programPath_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, int> locks_;
  std::map<std::string, std::string> aliases_;  // folded alias path -> folded target path
  std::vector<Operation> operations_;
};

}  // namespace Korvalin::Updater::Sim
