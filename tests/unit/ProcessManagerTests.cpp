#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/Host.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimInput.h"
#include "tests/unit/WoWReaderFixture.h"

namespace Korvalin::WorldOfWarcraft {
namespace {

using Testing::GameImage;
using WoWInfoReader::WoWReader;
namespace Sim = Native::Sim;

// Waits for a condition with a generous time-out; the watcher passes every 500 ms.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::ResetGameWorld();
    AppSettings::Default().SetEnableMemoryReading(false);
    Host::SetWaitForExit(false);
    ProcessManager::SetGameProcess(nullptr);
  }
  void TearDown() override {
    ProcessManager::Stop();
    ProcessManager::SetGameEndedAction({});
    ProcessManager::SetGameProcess(nullptr);
    Host::SetWaitForExit(false);
    Sim::ResetEnvironment();
    Testing::ResetGameWorld();
  }
  std::string log_;
  bool Logged(const std::string& line) {
    log_ += Sim::TakeConsoleOutput();
    return log_.find(line) != std::string::npos;
  }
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

  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([] { return ProcessManager::GameRunning(); }));
  EXPECT_EQ(ProcessManager::GameProcess()->Id(), first);
  EXPECT_TRUE(WaitFor([&] { return Logged("Found game process: [" + std::to_string(first) + ": WOW]"); })) << log_;
  EXPECT_EQ(ProcessManager::GameProcessInfo().Name, "WOW");

  // When it ends, the exit line names it and the next search takes the other one at once.
  Sim::EndProcess(first);
  ASSERT_TRUE(WaitFor([&] { return Logged("Process [" + std::to_string(first) + ": WOW] has exited"); })) << log_;
  ASSERT_TRUE(WaitFor([&] {
    const auto g = ProcessManager::GameProcess();
    return g && g->Id() == next;
  }));
}

TEST_F(ProcessManagerTest, NameEntriesMustBeLowerCaseWithoutExtension) {
  AppSettings::Default().SetGameProcessNames(std::make_shared<const StringList>(StringList{"Wow", "wow.exe"}));
  Sim::VirtualProcess p;
  p.name = "Wow";
  Sim::AddProcess(p);
  ProcessManager::Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a pass or two; nothing may match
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
  ProcessManager::Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Logged("Found game process"));
  Sim::EndProcess(pid);
  EXPECT_TRUE(WaitFor([&] { return Logged("Process [" + std::to_string(pid) + ": Launcher] has exited"); }));
  EXPECT_FALSE(ProcessManager::GameRunning());
}

TEST_F(ProcessManagerTest, ReaderFollowsTheSettingAndIsClosedWhenTheGameEnds) {
  GameImage game;
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([] { return ProcessManager::GameRunning(); }));
  EXPECT_FALSE(WoWReader::HoldsProcess());

  AppSettings::Default().SetEnableMemoryReading(true);  // attached on the next pass
  ASSERT_TRUE(WaitFor([] { return WoWReader::IsAttached(); }));
  AppSettings::Default().SetEnableMemoryReading(false);  // closed on the next pass
  ASSERT_TRUE(WaitFor([] { return !WoWReader::HoldsProcess(); }));
  AppSettings::Default().SetEnableMemoryReading(true);
  ASSERT_TRUE(WaitFor([] { return WoWReader::IsAttached(); }));

  // The game ends: the reader lets go of it, so nothing reports "not logged in" from an ended game.
  Sim::EndProcess(game.pid);
  ASSERT_TRUE(WaitFor([] { return !ProcessManager::GameRunning(); }));
  EXPECT_FALSE(WoWReader::HoldsProcess());
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
}

TEST_F(ProcessManagerTest, UnreadableGameIsTriedOnEveryPass) {
  GameImage game(false);
  AppSettings::Default().SetEnableMemoryReading(true);
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([&] {
    log_ += Sim::TakeConsoleOutput();
    size_t n = 0;
    for (size_t at = log_.find("Offset scan failed"); at != std::string::npos; at = log_.find("Offset scan failed", at + 1)) ++n;
    return n >= 3;  // found-pass attempt, its second attempt, then one per pass
  }));
}

TEST_F(ProcessManagerTest, StopWaitsForThePassThenClosesTheReader) {
  GameImage game;
  AppSettings::Default().SetEnableMemoryReading(true);
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([] { return WoWReader::IsAttached(); }));
  const auto task = ProcessManager::ManagerTask();
  ProcessManager::Stop();
  EXPECT_EQ(task.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(WoWReader::HoldsProcess());
  EXPECT_TRUE(ProcessManager::GameRunning());  // Stop leaves the followed process as it was
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(WoWReader::HoldsProcess());  // nothing attaches after Stop
  EXPECT_EQ(Sim::OpenMemoryHandles(game.pid), 0);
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
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([] { return WoWReader::IsAttached(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a following pass raises nothing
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
    ProcessManager::Start();
    ASSERT_TRUE(WaitFor([] { return ProcessManager::GameRunning(); }));
    Sim::EndProcess(game.pid);
    ASSERT_TRUE(WaitFor([&] { return Logged("Process [" + std::to_string(game.pid) + ": Wow] has exited"); }));
    if (c.watcherEnds) {
      ASSERT_EQ(ProcessManager::ManagerTask().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      // A new game is no longer looked for.
      GameImage next;
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      EXPECT_FALSE(ProcessManager::GameRunning());
    } else {
      ASSERT_TRUE(WaitFor([] { return !ProcessManager::GameRunning(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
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
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([] { return ProcessManager::GameRunning(); }));
  const auto g = ProcessManager::GameProcess();
  g->MainWindowHandle();
  const int before = Sim::MainWindowLookups(game.pid);
  Sim::SetMainWindow(game.pid, 0x999);
  ASSERT_TRUE(WaitFor([&] { return g->MainWindowHandle() == 0x999; }));
  EXPECT_GT(Sim::MainWindowLookups(game.pid), before);
}

TEST_F(ProcessManagerTest, FollowErrorsAreLoggedEveryPass) {
  Sim::VirtualProcess p;
  p.name = "Wow";
  const uint32_t pid = Sim::AddProcess(p);
  ProcessManager::SetGameProcess(Native::OpenProcessById(pid));
  Sim::FailExitTest(pid, true);
  ProcessManager::Start();
  ASSERT_TRUE(WaitFor([&] { return Logged("Exception occurred (1): Access is denied."); }));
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
