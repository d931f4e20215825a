#include "settings/Log.h"

#include <memory>
#include <mutex>

#include "settings/AppSettings.h"
#include "settings/Paths.h"
#include "native/Console.h"
#include "native/Environment.h"
#include "native/File.h"

namespace Korvalin {

namespace {

struct LogFile {
  std::mutex lock;  // serialises writes to the file
  std::unique_ptr<Native::SharedReadFile> file;
};

LogFile& TheLogFile() {
  static LogFile log;
  return log;
}

bool LoggingEnabled() {
  // While the settings are still loading, EnableLogging counts as its built-in default.
  return AppSettings::LoadingOnThisThread() || AppSettings::Default().EnableLogging();
}

}  // namespace

void Log::Initialize() {
  auto& log = TheLogFile();
  std::lock_guard guard(log.lock);
  auto opened = Native::OpenSharedReadFile(Paths::WorkingFile("log.txt"));
  if (opened.status == Native::FileStatus::AccessDenied) {
    Native::CreateDirectories(Paths::FallbackFolder());
    opened = Native::OpenSharedReadFile(Paths::FallbackFile("log.txt"));
  }
  log.file = std::move(opened.file);  // null when neither could be opened: console only
}

std::string Log::Format(std::string_view format, const Args& args) {
  std::string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out += '{';
        ++i;
        continue;
      }
      size_t j = i + 1;
      size_t index = 0;
      bool digits = false;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9' && index < 1000000) {
        index = index * 10 + static_cast<size_t>(format[j] - '0');
        digits = true;
        ++j;
      }
      if (digits && j < format.size() && format[j] == '}' && index < args.size()) {
        out += args[index];
        i = j;
        continue;
      }
      out += c;  // not a placeholder we can fill: keep the text as written
      continue;
    }
    if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

void Log::WriteLine(std::string_view format, const Args& args) { WriteStampedLine(format, true, args); }

void Log::WriteStampedLine(std::string_view format, bool timestamp, const Args& args) {
  try {
    const std::string message = Format(format, args);
    if (LoggingEnabled()) {
      const std::string prefix = timestamp ? "[" + Native::FormatLocalTimeLong() + "] " : "";
      auto& log = TheLogFile();
      std::lock_guard guard(log.lock);
      if (log.file) log.file->Write(prefix + message + "\r\n");
    }
    // The console copy is written outside the lock and takes its own time stamp.
    const std::string prefix = timestamp ? "[" + Native::FormatLocalTimeLong() + "] " : "";
    Native::ConsoleWrite(prefix + message + "\r\n");
  } catch (...) {
    // The log never throws into its caller.
  }
}

}  // namespace Korvalin
