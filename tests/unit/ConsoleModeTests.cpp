/*
 * Drives console mode with recording services over a simulated console, mutex and message box.
 * Initialize prints the start lines, takes the single-instance lock and starts the services; Exit
 * or the installed console handler stops them again. The tests compare the order of these calls,
 * the text on console and in the log, and the foreground-thread count that keeps the process
 * alive. The mode's state is process-wide, so it is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "AppTestSupport.h"
#include "settings/AppSettings.h"
#include "base/Host.h"
#include "app/Rozidizavedu.h"
#include "app/SingleInstance.h"
#include "base/Threads.h"

namespace Korvalin {
namespace {

using Testing::ReadFile;
using namespace std::chrono_literals;

class ConsoleModeTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Rozidizavedu::ResetForTesting();
    AppSettings::Default().SetEnableLogging(true);
    Native::Sim::TakeConsoleOutput();
    // Taken after the reset, so KeepAlive counts only what the test itself adds.
    keepAliveBefore_ = ForegroundThreads::Count();
  }
  void TearDown() override {
    // Resets the mode while the base fixture's environment still stands, the reverse of the order
    // in SetUp.
    Rozidizavedu::ResetForTesting();
    WorkingFolderTest::TearDown();
  }

  // Services that record their calls; `failAt` names one that throws. The watcher's start
  // keeps the game-ended action the mode hands it.
  ModeServices Recording(std::string failAt = {}) {
    auto record = [this, failAt](std::string name) {
      // Name and failAt are copied, but `this` is only pointed to, so the closures must not be
      // called after the fixture is gone.
      return [this, name, failAt] {
        // Recorded before the throw, so a service that fails still appears in `calls`.
        calls.push_back(name);
        if (name == failAt) throw std::runtime_error(name + " failed");
      };
    };
    auto startWatcher = [this, record](ModeServices::GameEndedAction action) {
      gameEnded = std::move(action);
      record("StartWatcher")();
    };
    // Filled by position, in the order of the ModeServices fields, which is not the start order:
    // StartAddonWriter stands eighth here but runs second. Reordering the fields would silently
    // swap services, as most have the same type.
    return {record("LoadBindings"),    record("StartControllers"), record("StartMapper"),
            startWatcher,              record("StopMapper"),       record("StopControllers"),
            record("StopWatcher"),     record("StartAddonWriter"), record("StopAddonWriter")};
  }
  int KeepAlive() const { return ForegroundThreads::Count() - keepAliveBefore_; }

  std::vector<std::string> calls;
  ModeServices::GameEndedAction gameEnded;

 private:
  int keepAliveBefore_ = 0;
};

// Comparing `calls` with this list also proves that no stop was recorded.
const std::vector<std::string> kStarted = {"LoadBindings", "StartAddonWriter", "StartControllers", "StartMapper",
                                           "StartWatcher"};

TEST_F(ConsoleModeTest, StartLinesReachTheConsoleAndTheLogInOrder) {
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  std::string expected;
  for (const auto line : Rozidizavedu::Banner()) expected += std::string(line) + "\r\n";
  // Each line ends with \r\n; a bare \n before that belongs to the message itself. The texts are
  // compared byte for byte.
  expected += "\n\n\r\n";
  expected += "Avalonia UI has been disabled with the command line argument -nogui\n\r\n";
  // The time is compared literally, so the tests rely on a clock fixed at this moment.
  expected += "[9:41:07 PM] Game overlay and configurations are unavailable in this mode.\r\n";
  expected += "\r\n";
  expected += "[9:41:07 PM] Tallyrig is now starting...\r\n";
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), expected);
  EXPECT_EQ(ReadFile("log.txt"), expected);
  EXPECT_TRUE(Rozidizavedu::IsRunning());
}

TEST_F(ConsoleModeTest, BannerIsNineLinesOfBlockCharacters) {
  ASSERT_EQ(Rozidizavedu::Banner().size(), 9u);
  for (const auto line : Rozidizavedu::Banner()) {
    // Counts columns, not bytes: a block character takes three bytes in UTF-8 but one column. A
    // line of 100 blocks and 16 spaces has 316 bytes and 116 columns.
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == ' ') {
        ++columns;
      } else {
        // Only the three block characters: U+2588, U+2584, U+2580.
        ASSERT_GE(line.size() - i, 3u);
        const std::string_view ch = line.substr(i, 3);
        ASSERT_TRUE(ch == "\xE2\x96\x88" || ch == "\xE2\x96\x84" || ch == "\xE2\x96\x80") << line;
        // Skips two bytes here and the third through the loop's own ++i.
        i += 2;
        ++columns;
      }
    }
    EXPECT_EQ(columns, 116u);
  }
}

TEST_F(ConsoleModeTest, UnderWineTheWineLineIsTheLastStartLine) {
  Native::Sim::SetWineVersion("8.0");
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  const std::string out = Native::Sim::TakeConsoleOutput();
  const std::string wine =
      "[9:41:07 PM] Wine environment detected. To avoid mouse and other input related issues, please try playing the "
      "game in windowed or windowed fullscreen modes.\r\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // expected line.
  ASSERT_GE(out.size(), wine.size());
  EXPECT_EQ(out.substr(out.size() - wine.size()), wine);
}

TEST_F(ConsoleModeTest, StartsTheServicesInOrderUnderTheLockAndStaysAlive) {
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  EXPECT_EQ(calls, kStarted);
  EXPECT_TRUE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_TRUE(Native::Sim::ConsoleAllocated());
  EXPECT_TRUE(Native::Sim::InstalledConsoleHandler());
  // Initialize has already returned; this one count is what holds the process open from now on.
  EXPECT_EQ(KeepAlive(), 1);
  EXPECT_TRUE(Native::Sim::MessageBoxCalls().empty());
}

TEST_F(ConsoleModeTest, TheGameEndingStopsOnlyTheWatcher) {
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  ASSERT_TRUE(gameEnded);
  // Clears any earlier request, so the check below speaks only of the game-ended action.
  Host::ResetShutdownForTesting();
  EXPECT_EQ(gameEnded(), WorldOfWarcraft::ProcessManager::AfterGame::StopWatching);
  EXPECT_FALSE(Host::ShutdownRequested());
  // The action answers through its return value alone; it calls no stop service, so mapper and
  // controllers go on running.
  EXPECT_EQ(calls, kStarted);
  EXPECT_EQ(KeepAlive(), 1);
}

TEST_F(ConsoleModeTest, ClosingTheConsoleStopsMapperControllersLockWatcherThenWriter) {
  std::vector<std::string> order;
  auto services = Recording();
  // Each entry notes whether the mutex is still held at that moment. This shows the lock being
  // released between the controllers' stop and the watcher's.
  services.StopControllers = [&] {
    order.push_back(Native::Sim::MutexOwned(SingleInstance::MutexName()) ? "controllers (locked)" : "controllers");
  };
  services.StopWatcher = [&] {
    order.push_back(Native::Sim::MutexOwned(SingleInstance::MutexName()) ? "watcher (locked)" : "watcher");
  };
  // These closures refer to the local `order`, so the mode has to be closed before the test body
  // ends, as the handler does below.
  services.StopMapper = [&] { order.push_back("mapper"); };
  services.StopAddonWriter = [&] { order.push_back("writer"); };
  Rozidizavedu::Initialize({"-nogui"}, services);

  const auto handler = Native::Sim::InstalledConsoleHandler();
  ASSERT_TRUE(handler);
  EXPECT_FALSE(handler(2));  // the system then ends the process
  EXPECT_EQ(order, (std::vector<std::string>{"mapper", "controllers (locked)", "watcher", "writer"}));
  EXPECT_EQ(KeepAlive(), 0);
  // Console mode never saves the settings.
  EXPECT_FALSE(std::filesystem::exists("settings.json"));
  // A second close event does nothing more.
  EXPECT_FALSE(handler(2));
  EXPECT_EQ(order.size(), 4u);
}

TEST_F(ConsoleModeTest, CtrlCAndCtrlBreakAreLeftToTheSystem) {
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  const auto handler = Native::Sim::InstalledConsoleHandler();
  // The handler returns false for a close event as well; what differs here is that no service is
  // stopped and the keep-alive count stays.
  EXPECT_FALSE(handler(0));
  EXPECT_FALSE(handler(1));
  EXPECT_EQ(calls, kStarted);
  EXPECT_EQ(KeepAlive(), 1);
}

TEST_F(ConsoleModeTest, TheEntryPointsWaitEndsOnlyWhenConsoleModeExits) {
  Rozidizavedu::Initialize({"-nogui"}, Recording());
  // WaitUntilNone looks at the whole process, not at the fixture's baseline, so this test needs a
  // baseline of zero. The future's destructor also waits for the thread, so a count that never
  // drops would hang the test after the ten seconds.
  auto waiting = std::async(std::launch::async, [] { ForegroundThreads::WaitUntilNone(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  // The join ensures that the callback has returned before the result is awaited.
  std::thread([] { Rozidizavedu::ConsoleEventCallback(2); }).join();  // on the system's own thread
  EXPECT_EQ(waiting.wait_for(10s), std::future_status::ready);
}

TEST_F(ConsoleModeTest, WithoutAConsoleTheLinesStillReachTheLog) {
  Rozidizavedu::Initialize({"-nogui", "-noconsole"}, Recording());
  EXPECT_FALSE(Native::Sim::ConsoleAllocated());
  EXPECT_FALSE(Native::Sim::InstalledConsoleHandler());
  EXPECT_NE(ReadFile("log.txt").find("] Tallyrig is now starting...\r\n"), std::string::npos);
  EXPECT_EQ(calls, kStarted);
  EXPECT_EQ(KeepAlive(), 1);  // runs until ended from outside
}

TEST_F(ConsoleModeTest, AnotherInstanceHoldingTheLockGetsTheBoxAndNothingStarts) {
  for (const bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "another user's lock" : "same user");
    // Both rounds share one fixture, so lock, boxes and calls are reset by hand; otherwise the
    // second round would count the first one's box too.
    Rozidizavedu::ResetForTesting();
    Native::Sim::ResetMutexes();
    Native::Sim::ResetMessageBoxes();
    calls.clear();
    Native::Sim::HoldMutexElsewhere(SingleInstance::MutexName(), otherUser);
    Rozidizavedu::Initialize({"-nogui"}, Recording());
    const auto boxes = Native::Sim::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Another instance of Tallyrig is already open");
    EXPECT_EQ(boxes[0].caption, "Already running");
    EXPECT_EQ(boxes[0].type, 0x10u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(KeepAlive(), 0);  // the process ends when the entry point returns
  }
}

TEST_F(ConsoleModeTest, IgnoreMutexTakesNoLockAndStartsBesideAnotherInstance) {
  Native::Sim::HoldMutexElsewhere(SingleInstance::MutexName());
  Rozidizavedu::Initialize({"-nogui", "--ignore-mutex"}, Recording());
  EXPECT_TRUE(Native::Sim::MessageBoxCalls().empty());
  EXPECT_EQ(calls, kStarted);
  Rozidizavedu::Exit();
  // Five starts and four stops: each of the nine services ran once, though no lock was held to
  // release.
  EXPECT_EQ(calls.size(), 9u);
}

TEST_F(ConsoleModeTest, FailureInTheStartSequenceIsLoggedAndEarlierServicesKeepRunning) {
  Rozidizavedu::Initialize({"-nogui"}, Recording("StartMapper"));
  // The sequence ends at the first failure, so StartWatcher is absent, and the exception does not
  // leave Initialize.
  EXPECT_EQ(calls, (std::vector<std::string>{"LoadBindings", "StartAddonWriter", "StartControllers", "StartMapper"}));
  const std::string log = ReadFile("log.txt");
  EXPECT_NE(log.find("] StartMapper failed\r\n[9:41:07 PM] Stacktrace: "), std::string::npos) << log;
  // A failed start does not end the process; the services already running still need it.
  EXPECT_EQ(KeepAlive(), 1);
  calls.clear();
  Rozidizavedu::Exit();
  // The mapper never finished starting: only the controller manager and the writer are stopped.
  EXPECT_EQ(calls, (std::vector<std::string>{"StopControllers", "StopAddonWriter"}));
}

TEST(SingleInstanceLock, NameIsGlobalAndAFixedLowerCaseGuid) {
  const std::string name = SingleInstance::MutexName();
  // "Global\" has 7 characters; the GUID has 32 hexadecimal digits and 4 hyphens, 36 in all. The
  // exact size makes every index in the loop below valid.
  ASSERT_EQ(name.size(), 7u + 36u);
  EXPECT_EQ(name.substr(0, 7), "Global\\");
  for (size_t i = 0; i < 36; ++i) {
    const char c = name[7 + i];
    // Hyphens follow groups of 8, 4, 4 and 4 digits: 8, then 8+1+4 = 13, 18 and 23, which leaves
    // 12 digits at the end.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(c, '-');
    else
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  }
}

}  // namespace
}  // namespace Korvalin
