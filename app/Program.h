#pragma once
// The process entry: opens the log, reads the command line, prints the help, starts the game
// named by "-rg:", and hands over to the console mode or the desktop mode.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvalin {

// What "-rg:" asks to start: the program and its argument text.
struct GameLaunch {
  std::string program;
  std::string arguments;
};

class Program {
 public:
  using Args = std::vector<std::string>;

  // The two modes Main can hand over to. Tests replace them to see which one runs. The user
  // interface returns the exit code it ended with.
  struct Modes {
    std::function<int(const Args&)> UserInterface;
    std::function<void(const Args&)> Console;
  };
  static Modes DefaultModes();

  // The process's exit code: the user interface's, else 0.
  static int Main(const Args& args);
  static int Main(const Args& args, const Modes& modes);

  // The 13 help lines, each as one console write.
  static const std::vector<std::string_view>& HelpLines();

  // The first argument containing "-rg:", taken apart; false when there is none.
  static bool ParseGameLaunch(const Args& args, GameLaunch& launch);

  // True when some argument equals `option` exactly (ordinal, case-sensitive).
  static bool HasOption(const Args& args, std::string_view option);
};

}  // namespace Korvalin
