#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <limits>
#include <thread>

#include "Controllers/HapticFeedback.h"
#include "Controllers/ControllerManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimTime.h"
#include "tests/unit/BindWriterTestSupport.h"
#include "tests/unit/WoWReaderFixture.h"

namespace Korvalin::Controllers {
namespace {

struct Step {
  int64_t health, maximum;
  std::optional<Rumble> expected;
};

void Feed(HealthRumble& rule, const std::vector<Step>& steps, bool damage = true, bool healing = true) {
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(rule.Next(steps[i].health, steps[i].maximum, damage, healing), steps[i].expected) << "step " << i;
}

TEST(HapticFeedback, WorkedValues) {
  struct Case {
    int64_t from, to, maximum;
    Rumble expected;
  };
  const Case cases[] = {
      {1000, 900, 1000, {75, 75, 750}},   {1000, 999, 1000, {55, 55, 502}}, {1000, 500, 1000, {155, 155, 1750}},
      {1000, 0, 1000, {255, 255, 3000}},  {500, 550, 1000, {24, 39, 560}},  // heal 50 capped at 40
      {500, 510, 1000, {21, 36, 515}},    {10, 20, 20, {20, 35, 500}},      // cap 0
  };
  for (const auto& c : cases) {
    HealthRumble rule;
    EXPECT_EQ(rule.Next(c.from, c.maximum, true, true), std::nullopt);  // first reading: previous is 0
    EXPECT_EQ(rule.Next(c.to, c.maximum, true, true), c.expected) << c.from << " -> " << c.to;
  }
}

TEST(HapticFeedback, SequenceOfReadings) {
  HealthRumble rule;
  Feed(rule, {
                {1000, 1000, std::nullopt},           // first reading
                {1000, 1000, std::nullopt},           // unchanged
                {900, 1000, Rumble{75, 75, 750}},     // hit
                {800, 1000, Rumble{77, 77, 777}},     // hit again, r = 100/900
                {800, 1200, std::nullopt},            // maximum rose, same health
                {700, 1300, std::nullopt},            // drop while the maximum rises
                {700, 0, std::nullopt},               // maximum 0
                {600, 0, std::nullopt},               // drop with a maximum of 0
            });
  EXPECT_EQ(rule.PreviousHealth(), 600);
  EXPECT_EQ(rule.PreviousMaxHealth(), 0);
  // A rise with maximum 0 divides 0 by 0: not a number converts to 0.
  EXPECT_EQ(rule.Next(650, 0, true, true), (Rumble{0, 0, 0}));
}

TEST(HapticFeedback, SwitchesOffStillFollowTheHealth) {
  HealthRumble rule;
  Feed(rule, {{1000, 1000, std::nullopt}, {500, 1000, std::nullopt}, {600, 1000, std::nullopt}}, false, false);
  EXPECT_EQ(rule.PreviousHealth(), 600);
  Feed(rule, {{500, 1000, Rumble{88, 88, 916}}}, true, false);  // r = 100/600
  Feed(rule, {{520, 1000, std::nullopt}}, true, false);
}

TEST(HapticFeedback, GarbageHealthIsClampedNotWrapped) {
  HealthRumble rule;
  rule.Next(1000, 1000, true, true);
  // A garbage current health far below zero: the strength saturates at 255 instead of wrapping
  // round to a weak rumble.
  const auto hit = rule.Next(std::numeric_limits<int32_t>::min(), 1000, true, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->First, 255);
  EXPECT_EQ(hit->Second, 255);
  // A garbage previous health below zero gives a negative ratio: strength 0, not 256 - n.
  HealthRumble negative;
  negative.Next(-50, 1000, true, true);
  const auto odd = negative.Next(-100, 1000, true, true);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->First, 0);
}

}  // namespace
}  // namespace Korvalin::Controllers

// The loop's pass against a virtual game and a recording controller.

namespace Korvalin::Controllers {
namespace {

TEST(HapticFeedbackPass, RumblesThroughTheActiveControllerOnlyInTheWorld) {
  // The input mapper's process-wide loop, when an earlier test started it, would rumble the
  // same active pad.
  HapticFeedback::Stop();
  Testing::ResetGameWorld();
  Testing::GameImage game;
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWInfoReader::WoWReader::IsAttached());
  auto pad = std::make_shared<Testing::RecordingController>(GamepadType::Xbox);
  HapticFeedback feedback(false);

  game.SetHealth(1000, 1000);
  feedback.Pass();  // not in the world: nothing read
  game.SetGameState(1);
  game.SetHealth(900, 1000);
  feedback.Pass();  // no active controller: nothing read
  ControllerManager::SetController(pad);
  feedback.Pass();  // first reading: previous 0
  game.SetHealth(800, 1000);
  Native::Sim::TakeConsoleOutput();
  feedback.Pass();
  EXPECT_EQ(pad->Rumbles(), (std::vector<Rumble>{{77, 77, 777}}));
  EXPECT_NE(Native::Sim::TakeConsoleOutput().find("Rumble 77 77 777\n"), std::string::npos);

  AppSettings::Default().SetEnableMemoryReading(false);  // the reader counts as detached at once
  game.SetHealth(100, 1000);
  feedback.Pass();
  EXPECT_EQ(pad->Rumbles().size(), 1u);
  ControllerManager::SetController(nullptr);
  Testing::ResetGameWorld();
}

TEST(HapticFeedbackPass, AHealthNotKnownIsNoHit) {
  HapticFeedback::Stop();
  Testing::ResetGameWorld();
  Testing::GameImage game;
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWInfoReader::WoWReader::IsAttached());
  auto pad = std::make_shared<Testing::RecordingController>(GamepadType::Xbox);
  ControllerManager::SetController(pad);
  HapticFeedback feedback(false);
  game.SetGameState(1);
  game.SetHealth(1000, 1000);
  feedback.Pass();
  // The player chain breaks (its end unreadable): not a fall to 0 health.
  Native::Sim::WriteU32(game.pid, Testing::GameImage::Node1 + 0x34, 0);
  feedback.Pass();
  // The game ends with the reader still attached: every read fails.
  Native::Sim::WriteU32(game.pid, Testing::GameImage::Node1 + 0x34, Testing::GameImage::Node2);
  Native::Sim::EndProcess(game.pid);
  feedback.Pass();
  EXPECT_TRUE(pad->Rumbles().empty());
  ControllerManager::SetController(nullptr);
  Testing::ResetGameWorld();
}

TEST(HapticFeedbackPass, NoRumbleAfterAbort) {
  // The input mapper's process-wide loop, when an earlier test started it, would rumble the
  // same active pad.
  HapticFeedback::Stop();
  Native::Sim::FakeTimeScope fakeTime;
  Testing::ResetGameWorld();
  Testing::GameImage game;
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));
  game.SetGameState(1);
  game.SetHealth(1000, 1000);
  auto pad = std::make_shared<Testing::RecordingController>(GamepadType::Xbox);
  ControllerManager::SetController(pad);
  {
    HapticFeedback feedback;
    feedback.Abort();
  }  // joined
  game.SetHealth(10, 1000);
  EXPECT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(30)));
  EXPECT_TRUE(pad->Rumbles().empty());
  ControllerManager::SetController(nullptr);
  Testing::ResetGameWorld();
}

// Start runs one loop however often it is called, and Stop ends it for good.
TEST(HapticFeedbackPass, TheProcessWideLoopIsOneAndStopEndsIt) {
  HapticFeedback::Stop();
  Native::Sim::FakeTimeScope fakeTime;
  Testing::ResetGameWorld();
  Testing::GameImage game;
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWInfoReader::WoWReader::IsAttached());
  game.SetGameState(1);
  game.SetHealth(1000, 1000);
  auto pad = std::make_shared<Testing::RecordingController>(GamepadType::Xbox);
  ControllerManager::SetController(pad);
  const size_t asleep = Native::Sim::WaitingThreads() + 1;
  HapticFeedback::Start();
  HapticFeedback::Start();  // already running: the same loop
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(10)));  // the first reading
  game.SetHealth(800, 1000);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(10)));
  // One loop, one rumble: a fifth of the health lost is 0.2 * 200 + 55 = 95 on both motors
  // for 0.2 * 2500 + 500 = 1000 ms.
  EXPECT_EQ(pad->Rumbles(), (std::vector<Rumble>{{95, 95, 1000}}));

  HapticFeedback::Stop();
  HapticFeedback::Stop();  // nothing left to stop
  EXPECT_EQ(Native::Sim::WaitingThreads(), asleep - 1);  // its thread joined
  game.SetHealth(100, 1000);
  EXPECT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(30)));
  EXPECT_EQ(pad->Rumbles().size(), 1u);
  ControllerManager::SetController(nullptr);
  Testing::ResetGameWorld();
}

// The loop on fake time: it reads every 5 ms only while the reader is attached and a
// controller is active, and is woken when either comes.
TEST(HapticFeedbackPass, TheLoopReadsWhileAttachedWithAControllerAndIsWokenWhenTheyCome) {
  HapticFeedback::Stop();
  Native::Sim::FakeTimeScope fakeTime;
  Testing::ResetGameWorld();
  Testing::GameImage game;
  game.SetGameState(1);
  game.SetHealth(1000, 1000);
  auto pad = std::make_shared<Testing::RecordingController>(GamepadType::Xbox);
  // Every loop of the process asleep and not due: the woken passes have run.
  const size_t asleep = Native::Sim::WaitingThreads() + 1;
  HapticFeedback feedback;
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  EXPECT_FALSE(HapticFeedback::HasWork());

  ControllerManager::SetController(pad);  // a controller, but no reader: still nothing to read
  EXPECT_FALSE(HapticFeedback::HasWork());
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));  // wakes the loop
  EXPECT_TRUE(HapticFeedback::HasWork());
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(asleep));
  game.SetHealth(900, 1000);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(5)));
  EXPECT_EQ(pad->Rumbles(), (std::vector<Rumble>{{75, 75, 750}})) << "the first reading was taken when woken";

  ControllerManager::SetController(nullptr);
  EXPECT_FALSE(HapticFeedback::HasWork());
  ControllerManager::SetController(pad);
  EXPECT_TRUE(HapticFeedback::HasWork());
  WoWInfoReader::WoWReader::Close();
  EXPECT_FALSE(HapticFeedback::HasWork());
  ControllerManager::SetController(nullptr);
  Testing::ResetGameWorld();
}

}  // namespace
}  // namespace Korvalin::Controllers
