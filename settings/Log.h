#pragma once
// The one program log: every line goes to the console, and to "log.txt" while EnableLogging
// is on. "log.txt" is created empty at every start.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace Korvalin {

class Log {
 public:
  using Args = std::vector<std::string>;

  // Opens "log.txt" in the working directory, or in the roaming fallback folder when access
  // to the working directory is denied. Called once, first thing.
  static void Initialize();

  // "[" + local time in the long time pattern + "] " + message. The message is `format`
  // with "{0}", "{1}", ... replaced by the arguments.
  static void WriteLine(std::string_view format, const Args& args = {});
  // The same, with the time prefix only when `timestamp` is true. A template so that only a
  // real bool selects it: WriteLine("{0}", {text}) must never read `text` as the flag.
  template <typename Flag>
    requires std::same_as<Flag, bool>
  static void WriteLine(std::string_view format, Flag timestamp, const Args& args = {}) {
    WriteStampedLine(format, timestamp, args);
  }

  // Composite formatting as the log uses it; text that is not a valid format stays as is.
  static std::string Format(std::string_view format, const Args& args);

 private:
  static void WriteStampedLine(std::string_view format, bool timestamp, const Args& args);
};

}  // namespace Korvalin
