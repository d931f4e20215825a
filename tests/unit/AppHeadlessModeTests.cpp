#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "AppTestSupport.h"
#include "app/AppSettings.h"
#include "app/HeadlessMode.h"
#include "app/SingleInstance.h"
#include "ui/App.h"

namespace Korvalin {
namespace {

using namespace std::chrono_literals;

class HeadlessModeTest : public Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    App::ResetShutdownForTesting();
  }
  void TearDown() override {
    App::ResetShutdownForTesting();
    WorkingFolderTest::TearDown();
  }
  ModeServices Recording() {
    auto record = [this](std::string name) {
      return [this, name] {
        std::lock_guard guard(lock);
        calls.push_back(name);
      };
    };
    return {record("LoadBindings"), record("StartControllers"), record("StartMapper"), record("StartWatcher"),
            record("StopMapper"),   record("StopControllers"),  record("StopWatcher")};
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock);
    return calls;
  }
  std::mutex lock;
  std::vector<std::string> calls;
};

TEST_F(HeadlessModeTest, RunsTheDesktopOrderUntilShutdownThenStopsSavesAndReleases) {
  auto run = std::async(std::launch::async, [&] { HeadlessMode::Run({}, Recording()); });
  // Started in the desktop mode's order: watcher first.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (Calls().size() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoadBindings", "StartWatcher", "StartControllers", "StartMapper"}));
  EXPECT_TRUE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_EQ(run.wait_for(50ms), std::future_status::timeout);

  App::Shutdown();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoadBindings", "StartWatcher", "StartControllers", "StartMapper",
                                               "StopWatcher", "StopMapper", "StopControllers"}));
  EXPECT_FALSE(Native::Sim::MutexOwned(SingleInstance::MutexName()));
  EXPECT_TRUE(std::filesystem::exists("settings.json"));
  EXPECT_TRUE(Native::Sim::MessageBoxCalls().empty());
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
