/*
 * Carries a run from the command line to its exit code. Main opens the log, then lets a help
 * request end the run before anything is started. Otherwise ParseGameLaunch takes the "-rg:"
 * argument apart, and a game that cannot be started ends the run with code 0 and a log line. Only
 * then are the exit options passed to Host and control given to one of the two modes, which tests
 * can replace through Modes.
 */
#include "app/Program.h"

#include <algorithm>
#include <exception>

#include "app/DesktopMode.h"
#include "base/Host.h"
#include "settings/Log.h"
#include "app/Rozidizavedu.h"
#include "base/Text.h"
#include "game/ProcessManager.h"
#include "native/Console.h"
#include "native/Process.h"

namespace Korvalin {

namespace {

// The search resumes at the cut, not at the start, so a match formed by joining the two sides
// stays: removing "-rg:" from "-r-rg:g:" leaves "-rg:". An empty `what` would match forever.
void RemoveAll(std::string& text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

const std::vector<std::string_view>& Program::HelpLines() {
  static const std::vector<std::string_view> lines = {
      "Available commands:\r\n",
      "-h / --help                 : displays information for all available command line arguments",
      "-rg:path_to_wow.exe         : launches the game process given it's path eg.: -rg:C:\\Wow\\Wow.exe",
      "-rg:path_to_wow.exe,(-c;-d) : launches the game process given it's path and with command line arguments "
      "separated by ;",
      "-term                       : terminate Korvalin whenever the first game process detected terminates (game "
      "processes are named Wow.exe)",
      "-dterm                      : terminate Korvalin whenever the specified process given by -rg terminates",
      "-nogui                      : launch in console mode, useful for logging, verbose mode and lightweight "
      "environments",
      "-noconsole                  : launch in silent mode. only available if used with -nogui",
      "Examples:\r\n",
      "Run Korvalin.exe silently and start game using it's path making sure to close whenever game process "
      "finishes: Korvalin.exe -nogui -noconsole -rg:C:\\Wow.exe -dterm",
      "Run Korvalin.exe silently and start game using a launcher's path making sure to close whenever the first "
      "detected game process finishes: Korvalin.exe -nogui -noconsole -rg:C\\WoWLauncher.exe -dterm",
      "Run Korvalin.exe silently and start game using LibConsole (WoWCamera.exe) with command line arguments "
      "making sure to close whenever the first detected game process finishes: Korvalin.exe -nogui -noconsole "
      "-rg:C\\WoWCamera.exe,(-n:Wow.exe) -dterm",
      "\r\n\r\nPress any key to exit.",
  };
  return lines;
}

bool Program::HasOption(const Args& args, std::string_view option) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == option; });
}

// "-rg:C:\Wow\Wow.exe,(-c;-d)" gives the program "C:\Wow\Wow.exe" and the arguments "-c -d". When
// nothing matches, `launch` is left untouched.
bool Program::ParseGameLaunch(const Args& args, GameLaunch& launch) {
  const auto found =
      std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.find("-rg:") != std::string::npos; });
  if (found == args.end()) return false;
  std::string rest = *found;
  RemoveAll(rest, "-rg:");
  const size_t comma = rest.find(',');
  // Without a comma the count is npos, so the whole rest becomes the program.
  launch.program = rest.substr(0, comma);
  launch.arguments.clear();
  if (comma != std::string::npos) {
    // The argument text is what lies between the first comma and a second one; anything after
    // a second comma is ignored.
    const size_t next = rest.find(',', comma + 1);
    // For "a,b,c" the commas are at 1 and 3, so one character is taken from position 2: "b".
    const std::string part = rest.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    for (const char c : part) {
      // Parentheses are dropped wherever they stand and every semicolon becomes a space, so an
      // argument cannot contain either.
      if (c == '(' || c == ')') continue;
      launch.arguments += c == ';' ? ' ' : c;
    }
  }
  return true;
}

Program::Modes Program::DefaultModes() {
  return {[](const Args& args) { return DesktopMode::Run(args); }, [](const Args& args) { Rozidizavedu::Initialize(args); }};
}

int Program::Main(const Args& args) { return Main(args, DefaultModes()); }

int Program::Main(const Args& args, const Modes& modes) {
  Log::Initialize();

  if (HasOption(args, "--help") || HasOption(args, "-h")) {
    Native::AllocConsole();  // its result does not matter: output may already be redirected
    // Entries that already end in a line break are therefore followed by a blank line.
    for (const auto line : HelpLines()) Native::ConsoleWrite(std::string(line) + "\r\n");
    Native::ConsoleReadLine();
    return 0;
  }

  GameLaunch launch;
  if (ParseGameLaunch(args, launch)) {
    try {
      auto started = Native::StartProcess(Text::PathFromUtf8(launch.program), launch.arguments);
      if (!started.process) {
        // The program ends here without starting either mode; the reason stays in the log.
        Log::WriteLine("Could not start the game \"{0}\": {1}", {launch.program, started.error});
        return 0;
      }
      // Handed over before a mode runs, so the process is already set when that mode starts its
      // watcher. With "-term" alone it is not passed on.
      if (HasOption(args, "-dterm")) WorldOfWarcraft::ProcessManager::SetGameProcess(std::move(started.process));
    } catch (const std::exception& e) {
      Log::WriteLine("Could not start the game \"{0}\": {1}", {launch.program, e.what()});
      return 0;
    }
  }

  // Must come before the hand-over, because the desktop mode returns only after its loop has
  // ended.
  if (HasOption(args, "-term") || HasOption(args, "-dterm")) Host::SetWaitForExit(true);

  if (HasOption(args, "-nogui")) {
    modes.Console(args);
    return 0;
  }
  return modes.UserInterface(args);
}

}  // namespace Korvalin
