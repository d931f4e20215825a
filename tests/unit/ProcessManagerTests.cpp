#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/Host.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"
#include "tests/unit/WoWReaderFixture.h"

namespace Korvalin::WorldOfWarcraft {
namespace {

using namespace std::chrono_literals;
using Testing::GameImage;
using WoWInfoReader::WoWReader;
namespace Sim = Native::Sim;

// The watcher runs on fake time: a pass is due every 500 ms of the fake clock, and the only
// other thing that runs one is the end of the followed game.
class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::ResetGameWorld();
    AppSettings::Default().SetEnableMemoryReading(false);
    Host::SetWaitForExit(false);
    ProcessManager::SetGameProcess(nullptr);
    others_ = Sim::WaitingThreads();
  }
  void TearDown() override {
    ProcessManager::Stop();
    ProcessManager::SetGameEndedAction({});
    ProcessManager::SetGameProcess(nullptr);
    Host::SetWaitForExit(false);
    Sim::ResetEnvironment();
    Testing::ResetGameWorld();
  }
  // Starts the watcher and lets its first pass run.
  void Start() {
    ProcessManager::Start();
    ASSERT_TRUE(Settled());
  }
  // The watcher has run what was due (or what it was woken for) and sleeps again.
  bool Settled() { return Sim::WaitForWaitingThreads(others_ + 1); }
  // One period of the watcher goes by.
  void NextPass() { ASSERT_TRUE(Sim::AdvanceTime(500ms)); }

  std::string log_;
  bool Logged(const std::string& line) {
    log_ += Sim::TakeConsoleOutput();
    return log_.find(line) != std::string::npos;
  }
  int Count(const std::string& line) {
    log_ += Sim::TakeConsoleOutput();
    int n = 0;
    for (size_t at = log_.find(line); at != std::string::npos; at = log_.find(line, at + 1)) ++n;
    return n;
  }

  Sim::FakeTimeScope fake_;
  size_t others_ = 0;  // threads of other components waiting on the timing layer
};

TEST_F(ProcessManagerTest, FindsTheFirstLiveMatchByLowerCasedName) {
  Sim::VirtualProcess other;
  other.name = "explorer";
  Sim::AddProcess(other);
  Sim::VirtualProcess ended;
  ended.name = "Wow";
  const uint32_t endedPid = Sim::AddProcess(ended);
  Sim::EndProcess(endedPid);  // listed but exited: skipped
  Sim::VirtualProcess upper;
  upper.name = "WOW";
  const uint32_t first = Sim::AddProcess(upper);
  Sim::VirtualProcess second;
  second.name = "Wow";
  const uint32_t next = Sim::AddProcess(second);

  Start();
  ASSERT_TRUE(ProcessManager::GameRunning());
  EXPECT_EQ(ProcessManager::GameProcess()->Id(), first);
  EXPECT_TRUE(Logged("Found game process: [" + std::to_string(first) + ": WOW]")) << log_;
  EXPECT_EQ(ProcessManager::GameProcessInfo().Name, "WOW");

  // When it ends, the exit line names it and the next search takes the other one at once.
  Sim::EndProcess(first);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Logged("Process [" + std::to_string(first) + ": WOW] has exited")) << log_;
  const auto g = ProcessManager::GameProcess();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Id(), next);
}

// A desktop lists a few hundred processes; the search looks at each one's name where the
// listing holds it and makes a process object only for a match, on every pass.
TEST_F(ProcessManagerTest, TheSearchMakesAProcessObjectOnlyForAMatch) {
  Sim::VirtualProcess other;
  for (int i = 0; i < 250; ++i) {
    other.name = "service" + std::to_string(i);
    Sim::AddProcess(other);
  }
  const uint64_t before = Sim::ProcessObjectsMade();
  Start();
  NextPass();
  NextPass();
  EXPECT_FALSE(ProcessManager::GameRunning());
  EXPECT_EQ(Sim::ProcessObjectsMade(), before);

  Sim::VirtualProcess game;
  game.name = "Wow";
  const uint32_t pid = Sim::AddProcess(game);
  NextPass();
  ASSERT_TRUE(ProcessManager::GameRunning());
  EXPECT_EQ(ProcessManager::GameProcess()->Id(), pid);
  EXPECT_EQ(Sim::ProcessObjectsMade(), before + 1);
}

TEST_F(ProcessManagerTest, NameEntriesMustBeLowerCaseWithoutExtension) {
  AppSettings::Default().SetGameProcessNames(std::make_shared<const StringList>(StringList{"Wow", "wow.exe"}));
  Sim::VirtualProcess p;
  p.name = "Wow";
  Sim::AddProcess(p);
  Start();
  NextPass();
  NextPass();
  EXPECT_FALSE(ProcessManager::GameRunning());
  ProcessManager::Stop();
  AppSettings::Default().SetGameProcessNames(AppSettings::BuiltInGameProcessNames());
}

TEST_F(ProcessManagerTest, HandedOverProcessIsFollowedWhateverItsName) {
  Sim::VirtualProcess launcher;
  launcher.name = "Launcher";
  const uint32_t pid = Sim::AddProcess(launcher);
  ProcessManager::SetGameProcess(Native::OpenProcessById(pid));
  EXPECT_EQ(ProcessManager::GameProcessInfo().Id, static_cast<int32_t>(pid));
  Start();
  EXPECT_FALSE(Logged("Found game process"));
  Sim::EndProcess(pid);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Logged("Process [" + std::to_string(pid) + ": Launcher] has exited"));
  EXPECT_FALSE(ProcessManager::GameRunning());
}

// The game's end wakes the watcher at once (the fake clock does not move here), and the
// reader is closed before the game is cleared: whoever sees no game sees no reader.
TEST_F(ProcessManagerTest, ReaderFollowsTheSettingAndIsClosedWhenTheGameEnds) {
  GameImage game;
  Start();
  ASSERT_TRUE(ProcessManager::GameRunning());
  EXPECT_FALSE(WoWReader::HoldsProcess());

  AppSettings::Default().SetEnableMemoryReading(true);  // attached on the next pass
  NextPass();
  ASSERT_TRUE(WoWReader::IsAttached());
  AppSettings::Default().SetEnableMemoryReading(false);  // closed on the next pass
  NextPass();
  ASSERT_FALSE(WoWReader::HoldsProcess());
  AppSettings::Default().SetEnableMemoryReading(true);
  NextPass();
  ASSERT_TRUE(WoWReader::IsAttached());
  EXPECT_EQ(Sim::ExitWatches(game.pid), 1);

  std::atomic<bool> watching{true};
  std::atomic<bool> readerWithoutGame{false};
  std::thread observer([&] {
    while (watching)
      if (!ProcessManager::GameRunning() && WoWReader::HoldsProcess()) readerWithoutGame = true;
  });
  Sim::EndProcess(game.pid);
  ASSERT_TRUE(Settled());
  watching = false;
  observer.join();
  EXPECT_FALSE(readerWithoutGame);
  EXPECT_TRUE(Logged("Process [" + std::to_string(game.pid) + ": Wow] has exited"));
  EXPECT_FALSE(ProcessManager::GameRunning());
  EXPECT_FALSE(WoWReader::HoldsProcess());
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
  EXPECT_EQ(Sim::ExitWatches(game.pid), 0);
}

// A process object that cannot tell of its end is still seen to end by the next pass.
TEST_F(ProcessManagerTest, AnUnwatchableGameIsSeenToEndOnTheNextPass) {
  class Unwatchable final : public Native::Process {
   public:
    uint32_t Id() const override { return 77; }  // not in the simulated listing
    std::string Name() const override { return "Wow"; }
    bool HasExited() override { return exited; }
    Native::WindowHandle MainWindowHandle() override { return 0; }
    void Refresh() override {}
    std::filesystem::path MainModuleFileName() override { return {}; }
    uint32_t MainModuleBase() override { return 0; }
    uint32_t MainModuleSize() override { return 0; }
    std::atomic<bool> exited{false};
  };
  const auto game = std::make_shared<Unwatchable>();
  ProcessManager::SetGameProcess(game);
  Start();
  game->exited = true;
  EXPECT_TRUE(ProcessManager::GameRunning());
  NextPass();
  EXPECT_TRUE(Logged("Process [77: Wow] has exited"));
  EXPECT_FALSE(ProcessManager::GameRunning());
}

TEST_F(ProcessManagerTest, AHandedOverGameIsWatchedUntilStop) {
  Sim::VirtualProcess p;
  p.name = "Wow";
  const uint32_t first = Sim::AddProcess(p);
  const uint32_t second = Sim::AddProcess(p);
  ProcessManager::SetGameProcess(Native::OpenProcessById(first));
  Start();
  EXPECT_EQ(Sim::ExitWatches(first), 1);
  // Another followed process: the watch moves with it.
  ProcessManager::SetGameProcess(Native::OpenProcessById(second));
  NextPass();
  EXPECT_EQ(Sim::ExitWatches(first), 0);
  EXPECT_EQ(Sim::ExitWatches(second), 1);
  ProcessManager::Stop();
  EXPECT_EQ(Sim::ExitWatches(second), 0);
  EXPECT_TRUE(ProcessManager::GameRunning());
}

TEST_F(ProcessManagerTest, UnreadableGameIsTriedOnEveryPassAndEachFailureIsLoggedOnce) {
  GameImage game(false);
  AppSettings::Default().SetEnableMemoryReading(true);
  Start();
  NextPass();
  NextPass();
  EXPECT_EQ(Count("Offset scan failed: Unable to match pattern for GameState"), 1);
  // The next pass meets the next missing pattern: a change, logged once.
  Sim::WriteMemory(game.pid, GameImage::Base + 0x1000, GameImage::GameStateCode(GameImage::GameStateVar));
  NextPass();
  NextPass();
  EXPECT_EQ(Count("Offset scan failed: Unable to match pattern for AoeState"), 1);
  EXPECT_EQ(Count("Offset scan failed"), 2);
  Sim::WriteMemory(game.pid, GameImage::Base + 0x2000, GameImage::AoeCode(GameImage::AoeVar));
  Sim::WriteMemory(game.pid, GameImage::Base + 0x3000, GameImage::MouselookCode(GameImage::MouselookVar));
  NextPass();
  EXPECT_TRUE(WoWReader::IsAttached());
}

TEST_F(ProcessManagerTest, StopWaitsForThePassThenClosesTheReader) {
  GameImage game;
  AppSettings::Default().SetEnableMemoryReading(true);
  Start();
  ASSERT_TRUE(WoWReader::IsAttached());
  const auto task = ProcessManager::ManagerTask();
  ProcessManager::Stop();
  EXPECT_EQ(task.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(WoWReader::HoldsProcess());
  EXPECT_TRUE(ProcessManager::GameRunning());  // Stop leaves the followed process as it was
  ASSERT_TRUE(Sim::AdvanceTime(1500ms));
  EXPECT_FALSE(WoWReader::HoldsProcess());  // nothing attaches after Stop
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
}

TEST_F(ProcessManagerTest, StartAgainGivesANewTask) {
  Start();
  const auto first = ProcessManager::ManagerTask();
  Start();  // a running watcher is stopped and started afresh
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto second = ProcessManager::ManagerTask();
  EXPECT_NE(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  ProcessManager::Stop();
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(ProcessManagerTest, GameFoundIsRaisedOnceBeforeTheReaderOpens) {
  GameImage game;
  AppSettings::Default().SetEnableMemoryReading(true);
  std::atomic<int> found{0};
  std::atomic<bool> readerHeldAtFound{false};
  const auto token = ProcessManager::GameFound().Add([&] {
    readerHeldAtFound = WoWReader::HoldsProcess();
    ++found;
  });
  Start();
  ASSERT_TRUE(WoWReader::IsAttached());
  NextPass();  // a following pass raises nothing
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(readerHeldAtFound);
  ProcessManager::GameFound().Remove(token);
}

// The mode's game-ended action: run once on the watcher's thread when the game ends with
// "-term" or "-dterm" given; it decides whether the watcher goes on.
TEST_F(ProcessManagerTest, EndWithGameRunsTheModesActionOnce) {
  struct Case {
    const char* name;
    bool waitForExit;
    ProcessManager::AfterGame after;
    int expectedCalls;
    bool watcherEnds;
  };
  const Case cases[] = {
      {"desktop: keeps watching until the mode stops it", true, ProcessManager::AfterGame::KeepWatching, 1, false},
      {"console: stops only the watcher", true, ProcessManager::AfterGame::StopWatching, 1, true},
      {"no -term: the action is not asked", false, ProcessManager::AfterGame::StopWatching, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Testing::ResetGameWorld();
    ProcessManager::SetGameProcess(nullptr);
    Host::SetWaitForExit(c.waitForExit);
    std::atomic<int> calls{0};
    ProcessManager::SetGameEndedAction([&] {
      ++calls;
      return c.after;
    });
    GameImage game;
    Start();
    ASSERT_TRUE(ProcessManager::GameRunning());
    Sim::EndProcess(game.pid);  // wakes the watcher
    if (c.watcherEnds) {
      ASSERT_EQ(ProcessManager::ManagerTask().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_TRUE(Logged("Process [" + std::to_string(game.pid) + ": Wow] has exited"));
      // A new game is no longer looked for.
      GameImage next;
      ASSERT_TRUE(Sim::AdvanceTime(1500ms));
      EXPECT_FALSE(ProcessManager::GameRunning());
    } else {
      ASSERT_TRUE(Settled());
      EXPECT_TRUE(Logged("Process [" + std::to_string(game.pid) + ": Wow] has exited"));
      EXPECT_FALSE(ProcessManager::GameRunning());
      NextPass();
      EXPECT_NE(ProcessManager::ManagerTask().wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    }
    EXPECT_EQ(calls, c.expectedCalls);
    ProcessManager::Stop();
    ProcessManager::SetGameEndedAction({});
    log_.clear();
  }
}

TEST_F(ProcessManagerTest, UnderWineTheProcessIsRefreshedEachPass) {
  Sim::SetWineVersion("8.0");
  GameImage game;
  Start();
  ASSERT_TRUE(ProcessManager::GameRunning());
  const auto g = ProcessManager::GameProcess();
  g->MainWindowHandle();
  const int before = Sim::MainWindowLookups(game.pid);
  Sim::SetMainWindow(game.pid, 0x999);
  NextPass();
  EXPECT_EQ(g->MainWindowHandle(), 0x999u);
  EXPECT_GT(Sim::MainWindowLookups(game.pid), before);
}

TEST_F(ProcessManagerTest, FollowErrorsAreLoggedEveryPass) {
  Sim::VirtualProcess p;
  p.name = "Wow";
  const uint32_t pid = Sim::AddProcess(p);
  ProcessManager::SetGameProcess(Native::OpenProcessById(pid));
  Sim::FailExitTest(pid, true);
  Start();
  EXPECT_EQ(Count("Exception occurred (1): Access is denied."), 1);
  NextPass();
  EXPECT_EQ(Count("Exception occurred (1): Access is denied."), 2);
  EXPECT_TRUE(ProcessManager::GameRunning());  // stays followed
}

TEST_F(ProcessManagerTest, ClientRectangleOfTheGameWindow) {
  EXPECT_THROW(ProcessManager::GetClientRectangle(), std::logic_error);
  Sim::ResetInput();
  const auto window = Sim::CreateWindow({100, 50, 916, 689}, {0, 0, 800, 600});
  Sim::VirtualProcess p;
  p.name = "Wow";
  p.window = window;
  const uint32_t pid = Sim::AddProcess(p);
  ProcessManager::SetGameProcess(Native::OpenProcessById(pid));
  EXPECT_EQ(ProcessManager::GetClientRectangle(), (ProcessManager::ClientRectangle{108, 81, 800, 600}));
  Sim::VirtualProcess windowless;
  windowless.name = "Wow";
  ProcessManager::SetGameProcess(Native::OpenProcessById(Sim::AddProcess(windowless)));
  EXPECT_EQ(ProcessManager::GetClientRectangle(), (ProcessManager::ClientRectangle{0, 0, 0, 0}));
  Sim::ResetInput();
}

TEST(ProcessManagerClientRectangle, FramesAndTitle) {
  struct Case {
    RECT window;
    RECT client;
    ProcessManager::ClientRectangle expected;
  };
  const Case cases[] = {
      {{100, 50, 916, 689}, {0, 0, 800, 600}, {108, 81, 800, 600}},  // border 8, title 31
      {{10, 20, 810, 620}, {0, 0, 800, 600}, {10, 20, 800, 600}},    // no frames
      {{0, 0, 817, 640}, {0, 0, 800, 600}, {8, 32, 800, 600}},       // odd frame difference: border 8
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},                    // no window
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessManager::ClientRectangleFrom(c.window, c.client), c.expected);
}

}  // namespace
}  // namespace Korvalin::WorldOfWarcraft
