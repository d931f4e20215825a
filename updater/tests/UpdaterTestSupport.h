#pragma once
// A simulated installation with an update archive in it, for the updater's tests.
#include <map>
#include <string>
#include <vector>

#include "updater/sim/SimSystem.h"
#include "updater/tests/ZipBuilder.h"

namespace Korvalin::Updater::Test {

inline const std::string kFolder = "C:\\Games\\Korvalin";
inline const std::string kArchive = kFolder + "\\_update.zip";
inline const std::string kLog = kFolder + "\\update_log.txt";

// The installation before the update: three files, one in a sub-folder.
inline void AddOldInstallation(Sim::SimSystem& system, const std::string& folder = kFolder) {
  system.AddFile(folder + "\\Korvalin.exe", "old program");
  system.AddFile(folder + "\\Korvalin_Updater.exe", "running updater");
  system.AddFile(folder + "\\data\\buttons.png", "old buttons");
  system.AddFile(folder + "\\settings.json", "{\"user\":1}");
}

// The release: two replaced files, one new file in a new folder, the updater in two places.
inline std::vector<ZipTest::ArchiveFile> NewRelease() {
  return {
      {"Korvalin.exe", "new program", true},
      {"Korvalin_Updater.exe", "new updater", true},
      {"data/", "", false},
      {"data/buttons.png", "new buttons", false, true},
      {"lua/Tallyrig.lua", "-- new add-on", true},
      {"tools/Korvalin_Updater.exe", "skipped too", true},
  };
}

// What the installation's files hold, without the log, the archive and any staging folder.
inline std::map<std::string, std::string> InstalledFiles(const Sim::SimSystem& system, const std::string& folder = kFolder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, data] : system.Snapshot()) {
    if (path.rfind(folder + "\\", 0) != 0) continue;
    const std::string relative = path.substr(folder.size() + 1);
    if (relative == "update_log.txt" || relative == "_update.zip" || relative.rfind("_update_staging", 0) == 0) continue;
    out[relative] = data;
  }
  return out;
}

inline const std::map<std::string, std::string> kOldFiles = {
    {"Korvalin.exe", "old program"},
    {"Korvalin_Updater.exe", "running updater"},
    {"data", "<dir>"},
    {"data\\buttons.png", "old buttons"},
    {"settings.json", "{\"user\":1}"},
};

inline const std::map<std::string, std::string> kNewFiles = {
    {"Korvalin.exe", "new program"},
    {"Korvalin_Updater.exe", "running updater"},
    {"data", "<dir>"},
    {"data\\buttons.png", "new buttons"},
    {"lua", "<dir>"},
    {"lua\\Tallyrig.lua", "-- new add-on"},
    {"settings.json", "{\"user\":1}"},
};

inline bool HasStaging(const Sim::SimSystem& system, const std::string& folder = kFolder) {
  for (const auto& [path, data] : system.Snapshot())
    if (path.rfind(folder + "\\_update_staging", 0) == 0) return true;
  return false;
}

// The log file's lines without their time stamps.
inline std::vector<std::string> LogLines(const Sim::SimSystem& system, const std::string& path = kLog) {
  std::vector<std::string> lines;
  const std::string text = system.FileData(path).value_or("");
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end - start);
    const std::string stamp = "[12:34:56] ";
    if (line.rfind(stamp, 0) == 0) line = line.substr(stamp.size());
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace Korvalin::Updater::Test
