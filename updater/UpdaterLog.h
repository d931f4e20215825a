#pragma once
// The updater's log: "update_log.txt" in the working directory, created anew each run, or in
// the "Korvalin" folder of the user's roaming application data when the working directory
// cannot hold it; console only when neither can be opened. Every line is
// "[<local time>] <message>", written to the file at once and echoed to the console.
// One thread (the updater's) writes.
#include <memory>
#include <string>
#include <string_view>

#include "updater/UpdaterSystem.h"

namespace Korvalin::Updater {

class Log {
 public:
  explicit Log(System& system) : system_(system) {}
  // Opens the log file; the path it chose is Path() (empty when none could be opened).
  void Initialize();
  void WriteLine(std::string_view message);
  const std::string& Path() const { return path_; }

 private:
  bool TryOpen(const std::string& path);
  System& system_;
  std::unique_ptr<OutputFile> file_;
  std::string path_;
};

inline constexpr std::string_view kLogFileName = "update_log.txt";

}  // namespace Korvalin::Updater
