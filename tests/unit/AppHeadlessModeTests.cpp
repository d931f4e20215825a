#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/HeadlessMode.h"
#include "app/Host.h"
#include "app/SingleInstance.h"

namespace Korvalin {
namespace {

using namespace std::chrono_literals;

class HeadlessModeTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    Host::ResetShutdownForTesting();
  }
  void TearDown() override {
    Host::ResetShutdownForTesting();
    WorkingFolderTest::TearDown();
  }
  ModeServices Recording() {
    auto record = [this](std::string name) {
      return [this, name] {
        std::lock_guard guard(lock);
        calls.push_back(name);
      };
    };
    auto startWatcher = [this, record](ModeServices::GameEndedAction action) {
      {
        std::lock_guard guard(lock);
        gameEnded = std::move(action);
      }
      record("StartWatcher")();
    };
    return {record("LoadBindings"),    record("StartControllers"), record("StartMapper"),
            startWatcher,              record("StopMapper"),       record("StopControllers"),
            record("StopWatcher"),     record("StartAddonWriter"), record("StopAddonWriter")};
  }
  // Waits until the mode has made `count` calls.
  bool WaitForCalls(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Calls().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return Calls().size() >= count;
  }
  ModeServices::GameEndedAction HandedAction() {
    std::lock_guard guard(lock);
    return gameEnded;
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock);
    return calls;
  }
  std::mutex lock;
  std::vector<std::string> calls;
  ModeServices::GameEndedAction gameEnded;
};

const std::vector<std::string> kStarted = {"LoadBindings", "StartAddonWriter", "StartWatcher", "StartControllers",
                                           "StartMapper"};
const std::vector<std::string> kStartedAndStopped = {"LoadBindings",    "StartAddonWriter", "StartWatcher",
                                                     "StartControllers", "StartMapper",     "StopWatcher",
                                                     "StopMapper",       "StopControllers", "StopAddonWriter"};

TEST_F(HeadlessModeTest, RunsTheDesktopOrderUntilShutdownThenStopsSavesAndReleases) {
  auto run = std::async(std::launch::async, [&] { HeadlessMode::Run({}, Recording()); });
  // Started in the desktop mode's order: the writer, then the watcher.
  ASSERT_TRUE(WaitForCalls(kStarted.size()));
  EXPECT_EQ(Calls(), kStarted);
  EXPECT_TRUE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_EQ(run.wait_for(50ms), std::future_status::timeout);

  Host::RequestShutdown();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(Calls(), kStartedAndStopped);
  EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_TRUE(std::filesystem::exists("settings.json"));
  EXPECT_TRUE(Native::Sim::MessageBoxCalls().empty());
}

TEST_F(HeadlessModeTest, TheGameEndingAsksForTheShutdownAndTheStopStepsEndTheWatcher) {
  auto run = std::async(std::launch::async, [&] { HeadlessMode::Run({}, Recording()); });
  ASSERT_TRUE(WaitForCalls(kStarted.size()));
  const auto gameEnded = HandedAction();
  ASSERT_TRUE(gameEnded);
  // Called on the watcher's thread: the watcher goes on until the mode's stop steps end it.
  const auto after = std::async(std::launch::async, gameEnded).get();
  EXPECT_EQ(after, WorldOfWarcraft::ProcessManager::AfterGame::KeepWatching);
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(Calls(), kStartedAndStopped);
}

TEST_F(HeadlessModeTest, AnotherInstanceGetsTheBoxAndNothingStartsOrIsSaved) {
  Native::Sim::HoldMutexElsewhere(SingleInstance::MutexName());
  HeadlessMode::Run({}, Recording());
  const auto boxes = Native::Sim::MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, SingleInstance::AlreadyRunningText);
  EXPECT_EQ(boxes[0].caption, SingleInstance::AlreadyRunningCaption);
  EXPECT_EQ(boxes[0].type, 0u);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(std::filesystem::exists("settings.json"));
}

}  // namespace
}  // namespace Korvalin
