/*
 * Tries the working directory first and the roaming folder second, then sends each line to the
 * file that opened, if there is one, and to the console in either case.
 */
#include "updater/UpdaterLog.h"

#include "updater/zip/EntryPath.h"

namespace Korvalin::Updater {

bool Log::TryOpen(const std::string& path) {
  Result result;
  file_ = system_.OpenOutput(path, CreateMode::Truncate, result);
  if (!file_ || !result.ok()) {
    file_.reset();
    return false;
  }
  // Set only after a successful open, so Path() stays empty when both places fail.
  path_ = path;
  return true;
}

void Log::Initialize() {
  if (TryOpen(Zip::JoinInside(system_.WorkingDirectory(), {std::string(kLogFileName)}))) return;
  const auto appData = system_.RoamingAppData();
  if (!appData || appData->empty()) return;
  const std::string folder = Zip::JoinInside(*appData, {"Korvalin"});
  if (system_.Kind(folder) != PathKind::Folder) system_.CreateFolder(folder);
  TryOpen(Zip::JoinInside(folder, {std::string(kLogFileName)}));
}

void Log::WriteLine(std::string_view message) {
  const std::string line = "[" + system_.LocalTimeText() + "] " + std::string(message);
  if (file_) file_->Write(line + "\r\n");
  system_.WriteConsoleLine(line);
}

}  // namespace Korvalin::Updater
