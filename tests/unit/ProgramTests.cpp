/*
 * Runs Program::Main with different command lines and checks which game process is started, which
 * mode runs and what shared state is left behind. Run clears that state, passes in two callbacks
 * that merely record being called, and gathers the results into an Outcome. Process starts and the
 * console are simulated, while the files named on the command line are really written to the
 * test's working folder. A table covers the option rules, and separate tests look at the
 * handed-over process, the log and the help text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "AppTestSupport.h"
#include "base/Host.h"
#include "app/Program.h"
#include "game/ProcessManager.h"

namespace Korvalin {
namespace {

using Testing::ReadFile;
using Testing::WriteFile;

// Nothing is a result of its own: Main returned without calling either mode callback, as after
// help or a failed start.
enum class Ran { Nothing, UserInterface, Console };

struct Outcome {
  Ran mode = Ran::Nothing;
  std::vector<Native::Sim::ProcessStartCall> starts;
  bool waitForExit = false;
  bool gameHandedOver = false;
};

class ProgramTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    // Main refuses a path with no file behind it, so each program a case expects to start must
    // exist. Missing.exe is left out on purpose.
    for (const char* name : {"Launcher.exe", "xLauncher.exe", "aLauncher.exe", "Other.exe"}) WriteFile(name, "MZ");
  }
  Outcome Run(const Program::Args& args) {
    // The exit flag, the followed game and the recorded starts outlive a call to Main. Without
    // these resets one table case would leak into the next.
    Host::SetWaitForExit(false);
    WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
    Native::Sim::ResetProcessStarts();
    Outcome outcome;
    Program::Modes modes{[&](const Program::Args&) {
                           outcome.mode = Ran::UserInterface;
                           return 0;
                         },
                         [&](const Program::Args&) { outcome.mode = Ran::Console; }};
    Program::Main(args, modes);
    outcome.starts = Native::Sim::ProcessStarts();
    outcome.waitForExit = Host::WaitForExit();
    // Run does not clear the game afterwards, so a test can still inspect the handed-over process
    // once Run has returned.
    outcome.gameHandedOver = WorldOfWarcraft::ProcessManager::GameProcess() != nullptr;
    return outcome;
  }
};

struct CommandLineCase {
  const char* name;
  Program::Args args;
  Ran mode;
  // Empty means that no process may be started at all, not that the start goes unchecked.
  std::optional<Native::Sim::ProcessStartCall> start;
  bool waitForExit;
  bool handedOver;
};

TEST_F(ProgramTest, CommandLinesChooseWhatIsStartedAndWhichModeRuns) {
  using Start = Native::Sim::ProcessStartCall;
  // The first comma ends the path, the parentheses are dropped and semicolons become spaces:
  // "-rg:Launcher.exe,(-n:Wow.exe;-x)" starts Launcher.exe with "-n:Wow.exe -x". The marker is cut
  // out wherever it stands, so "a-rg:-rg:Launcher.exe" gives aLauncher.exe. With a missing file
  // even "-term" leaves waitForExit false.
  const std::vector<CommandLineCase> cases = {
      {"nothing", {}, Ran::UserInterface, std::nullopt, false, false},
      {"console", {"-nogui"}, Ran::Console, std::nullopt, false, false},
      {"other letter case is not an option", {"-NOGUI", "--Help", "-H"}, Ran::UserInterface, std::nullopt, false, false},
      {"arguments in parentheses", {"-rg:Launcher.exe,(-n:Wow.exe;-x)", "-nogui"}, Ran::Console,
       Start{"Launcher.exe", "-n:Wow.exe -x", {}}, false, false},
      {"third part ignored", {"-rg:Launcher.exe,(-a),extra"}, Ran::UserInterface, Start{"Launcher.exe", "-a", {}}, false,
       false},
      {"trailing comma", {"-rg:Launcher.exe,"}, Ran::UserInterface, Start{"Launcher.exe", "", {}}, false, false},
      {"marker inside an argument", {"x-rg:Launcher.exe"}, Ran::UserInterface, Start{"xLauncher.exe", "", {}}, false, false},
      {"every marker removed", {"a-rg:-rg:Launcher.exe"}, Ran::UserInterface, Start{"aLauncher.exe", "", {}}, false, false},
      {"first -rg: only", {"-rg:Launcher.exe", "-rg:Other.exe"}, Ran::UserInterface, Start{"Launcher.exe", "", {}}, false,
       false},
      {"-dterm without -rg:", {"-dterm", "-nogui"}, Ran::Console, std::nullopt, true, false},
      {"-term with -rg: keeps no reference", {"-rg:Launcher.exe", "-term"}, Ran::UserInterface,
       Start{"Launcher.exe", "", {}}, true, false},
      {"-dterm hands the game over", {"-dterm", "-rg:Launcher.exe", "-nogui"}, Ran::Console, Start{"Launcher.exe", "", {}},
       true, true},
      {"empty path: nothing starts, no mode", {"-rg:", "-nogui"}, Ran::Nothing, std::nullopt, false, false},
      {"missing file: no mode", {"-rg:Missing.exe", "-term"}, Ran::Nothing, std::nullopt, false, false},
      {"help wins over everything", {"-nogui", "-rg:Launcher.exe", "-h", "-dterm"}, Ran::Nothing, std::nullopt, false,
       false},
      {"long help", {"--help"}, Ran::Nothing, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The help waits for a line of input, so one is supplied to each case.
    Native::Sim::SetConsoleInput("\n");
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.mode, c.mode);
    // This has to be an ASSERT because starts[0] is read below; a failure ends the whole table,
    // not just this case.
    ASSERT_EQ(outcome.starts.size(), c.start ? 1u : 0u);
    if (c.start) {
      EXPECT_EQ(outcome.starts[0].program, c.start->program);
      EXPECT_EQ(outcome.starts[0].arguments, c.start->arguments);
    }
    EXPECT_EQ(outcome.waitForExit, c.waitForExit);
    EXPECT_EQ(outcome.gameHandedOver, c.handedOver);
  }
}

TEST_F(ProgramTest, GameHandedOverWithDtermIsTheStartedProcess) {
  // Both options are needed: "-term" in place of "-dterm" starts the game but leaves no process to
  // follow.
  Run({"-rg:Launcher.exe", "-dterm"});
  const auto game = WorldOfWarcraft::ProcessManager::GameProcess();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->Name(), "Launcher");
}

TEST_F(ProgramTest, FailedGameStartIsLogged) {
  const Outcome outcome = Run({"-rg:Missing.exe,(-x)", "-nogui"});
  EXPECT_EQ(outcome.mode, Ran::Nothing);
  // The search begins at "] " so that whatever precedes it on the log line does not matter.
  EXPECT_NE(ReadFile("log.txt").find("] Could not start the game \"Missing.exe\": "), std::string::npos)
      << ReadFile("log.txt");
}

TEST_F(ProgramTest, HelpPrintsThirteenLinesIntoAConsoleAndWaitsForOneLine) {
  // Discards output printed earlier, since the text taken below must equal the fixture exactly.
  Native::Sim::TakeConsoleOutput();
  Native::Sim::SetConsoleInput("\n");
  // The start option is there to show that help returns before anything is launched.
  const Outcome outcome = Run({"-h", "-rg:Launcher.exe"});
  EXPECT_TRUE(outcome.starts.empty());
  EXPECT_TRUE(Native::Sim::ConsoleAllocated());
  EXPECT_EQ(Native::Sim::ConsoleReadCount(), 1);
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), Testing::Fixture("help.txt"));
  EXPECT_EQ(Program::HelpLines().size(), 13u);
  // Options padded to 28 characters, then ": ".
  for (size_t i = 1; i <= 7; ++i) EXPECT_EQ(Program::HelpLines()[i].substr(28, 2), ": ") << i;
  EXPECT_EQ(ReadFile("log.txt"), "");  // the help never reaches the log
}

}  // namespace
}  // namespace Korvalin
