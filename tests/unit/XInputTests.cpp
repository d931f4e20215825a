// The XInput loader, poller, backend and slot scanner over the simulated XInput.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "Controllers/XInputController.h"
#include "Controllers/XInputInterface.h"
#include "Controllers/XInputUniversal.h"
#include "Controllers/XboxController.h"
#include "ControllerTestSupport.h"
#include "settings/AppSettings.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimTime.h"
#include "native/sim/SimXInput.h"

namespace Korvalin::Controllers {
namespace {

using Native::Sim::XInputPad;
using Ravelbrook::XInputWrapper::XboxController;
using Ravelbrook::XInputWrapper::XInputPoller;
using Testing::ButtonRecorder;
using Testing::LogCapture;
using Testing::WaitUntil;

class XInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Native::Sim::XInputReset();
    auto& settings = AppSettings::Default();
    settings.SetXinputOverride(false);
    settings.SetXinputDll(0);
    settings.SetTriggerThresholdLeft(80);
    settings.SetTriggerThresholdRight(80);
  }
  void TearDown() override { Native::Sim::XInputReset(); }

  static XInputPad PadWith(uint16_t buttons) {
    XInputPad pad;
    pad.connected = true;
    pad.gamepad.Buttons = buttons;
    return pad;
  }
  static std::unique_ptr<XInputPoller> NewPoller() {
    return std::make_unique<XInputPoller>(std::make_unique<Xbox::XInputUniversal>());
  }
  // Waits until every loop started since the test began is asleep with nothing due: a
  // monitor woken by a new state has examined it.
  void Settle(size_t loops) { ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(idle_ + loops)); }

  const size_t idle_ = Native::Sim::WaitingThreads();
};

TEST_F(XInputTest, ChoosesTheLibraryByOverrideOrByProbingInOrder) {
  struct Case {
    bool override;
    int dll;
    std::vector<std::string> present;
    int library;
    std::vector<std::string> lines;
    std::string absent;
  };
  const std::vector<Case> cases{
      {false, 0, {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}, 0,
       {"Attempting to auto-detect Xinput library...", "Found xinput1_4.dll!"}, "Found xinput1_3.dll!"},
      {false, 0, {"xinput1_3.dll"}, 1, {"Attempting to auto-detect Xinput library...", "Found xinput1_3.dll!"}, "Forcing"},
      {false, 0, {"xinput9_1_0.dll"}, 2, {"Found xinput9_1_0.dll!"}, "Unable"},
      {false, 0, {},  -1,
       {"Unable to find a compatible Xinput library on this system. Xinput will not function."}, "Found"},
      {true, 2, {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}, 2,
       {"Forcing Xinput library: xinput9_1_0.dll"}, "Attempting"},
      {true, 1, {}, 1, {"Forcing Xinput library: xinput1_3.dll"}, "Attempting"},
      // Out of range (a hand-edited file): logged, then chosen as without the override.
      {true, 7, {"xinput1_3.dll"}, 1,
       {"Forced Xinput library 7 is not one of the known libraries; choosing one automatically.",
        "Found xinput1_3.dll!"}, "Forcing"},
      {true, -1, {"xinput1_4.dll"}, 0, {"Forced Xinput library -1", "Found xinput1_4.dll!"}, "Forcing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("override " + std::to_string(c.override) + " dll " + std::to_string(c.dll) + " files " +
                 std::to_string(c.present.size()));
    Native::Sim::XInputReset();
    Native::Sim::XInputSetLibraries(c.present);
    AppSettings::Default().SetXinputOverride(c.override);
    AppSettings::Default().SetXinputDll(c.dll);
    LogCapture log;
    Xbox::XInputUniversal xinput;
    EXPECT_EQ(xinput.Library(), c.library);
    for (const auto& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(log.Contains(c.absent)) << c.absent;
    if (c.library != c.dll || !c.override) {
      // Every file is probed, also after an earlier one was found.
      for (const auto& file : c.present) EXPECT_EQ(Native::Sim::XInputLoadCount(file), 1) << file;
    }
  }
}

TEST_F(XInputTest, WithoutALibraryEveryCallFailsAndNoControllerAppears) {
  struct Case {
    bool override;
    int dll;
    std::vector<std::string> present;
  };
  for (const Case& c : {Case{false, 0, {}}, Case{true, 7, {}}, Case{true, 0, {}}}) {
    Native::Sim::XInputReset();
    Native::Sim::XInputSetLibraries(c.present);
    AppSettings::Default().SetXinputOverride(c.override);
    AppSettings::Default().SetXinputDll(c.dll);
    Native::Sim::XInputSetPad(0, PadWith(0x1000));
    Xbox::XInputUniversal xinput;
    Native::XInputState state{};
    state.PacketNumber = 77;
    EXPECT_EQ(xinput.GetState(0, state), -1);
    EXPECT_EQ(state.PacketNumber, 77u);  // untouched
    Native::XInputVibration vibration{1, 1};
    EXPECT_EQ(xinput.SetState(0, vibration), -1);
    Native::XInputBatteryInformation battery{5, 5};
    EXPECT_EQ(xinput.GetBatteryInformation(0, 0, battery), -1);
    EXPECT_EQ(battery.BatteryLevel, 5);
    EXPECT_TRUE(Native::Sim::XInputSetStateCalls().empty());
  }
  auto poller = NewPoller();
  DS4::XInputInterface discovery(poller.get());
  discovery.ScanOnce();
  EXPECT_TRUE(discovery.ControllersSnapshot().empty());
  EXPECT_FALSE(poller->Slot(0).IsConnected());
}

// The poll reads through the entry that also reports the guide button, so the guide comes
// with the published state; the legacy library has no such entry and is read through the
// plain one, without guide and battery.
TEST_F(XInputTest, TheGuideButtonComesWithThePolledStateWhereTheLibraryReportsIt) {
  struct Case {
    int dll;
    bool guide;
    uint8_t battery;
  };
  for (const Case c : {Case{0, true, 3}, Case{1, true, 3}, Case{2, false, 0}}) {
    SCOPED_TRACE("dll " + std::to_string(c.dll));
    Native::Sim::XInputReset();
    AppSettings::Default().SetXinputOverride(true);
    AppSettings::Default().SetXinputDll(c.dll);
    auto pad = PadWith(0x1000);
    pad.guide = true;
    pad.batteryLevel = 3;
    Native::Sim::XInputSetPad(0, pad);
    auto poller = NewPoller();
    EXPECT_EQ(poller->IsXInput9(), c.dll == 2);
    auto& slot = poller->Slot(0);
    EXPECT_FALSE(slot.IsGuidePressed()) << "nothing published yet: the guide is not read live";
    slot.UpdateState();
    EXPECT_TRUE(slot.IsConnected());
    EXPECT_TRUE(slot.IsAPressed());
    EXPECT_EQ(slot.IsGuidePressed(), c.guide);
    EXPECT_EQ(slot.BatteryInformationGamepad().BatteryLevel, c.battery);
    pad.guide = false;
    Native::Sim::XInputSetPad(0, pad);
    EXPECT_EQ(slot.IsGuidePressed(), c.guide) << "until the next poll";
    slot.UpdateState();
    EXPECT_FALSE(slot.IsGuidePressed());
    if (c.dll == 2) {
      Native::XInputState secret{};
      secret.PacketNumber = 9;
      EXPECT_EQ(poller->XInput().GetStateSecret(0, secret), -1);
      EXPECT_EQ(secret.PacketNumber, 0u);  // zeroed
    }
  }
}

TEST_F(XInputTest, EntriesAreBoundOnceUnderConcurrentFirstCalls) {
  Xbox::XInputUniversal xinput;
  Native::Sim::XInputSetPad(1, PadWith(0));
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      Native::XInputState state{};
      if (xinput.GetState(1, state) == 0) ++ok;
      Native::XInputState secret{};
      xinput.GetStateSecret(1, secret);
    });
  threads.clear();
  EXPECT_EQ(ok.load(), 8);
  // The probe loaded the file once, the library itself once more; two entries bound once each.
  EXPECT_EQ(Native::Sim::XInputLoadCount("xinput1_4.dll"), 2);
  EXPECT_EQ(Native::Sim::XInputBindCount("xinput1_4.dll"), 2);
}

TEST_F(XInputTest, AFailedReadPublishesAZeroedState) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(2);
  auto pad = PadWith(0x1000 | 0x0100);
  pad.gamepad.LeftTrigger = 200;
  pad.gamepad.ThumbLX = 12000;
  pad.batteryLevel = 2;
  Native::Sim::XInputSetPad(2, pad);
  slot.UpdateState();
  EXPECT_TRUE(slot.IsConnected());
  EXPECT_TRUE(slot.IsAPressed());
  EXPECT_TRUE(slot.IsLeftShoulderPressed());
  EXPECT_EQ(slot.LeftTrigger(), 200);
  EXPECT_EQ(slot.LeftThumbStick().X, 12000);
  EXPECT_EQ(slot.BatteryInformationGamepad().BatteryLevel, 2);

  Native::Sim::XInputSetPad(2, XInputPad{});  // unplugged
  slot.UpdateState();
  EXPECT_FALSE(slot.IsConnected());
  EXPECT_FALSE(slot.IsAPressed());
  EXPECT_EQ(slot.LeftTrigger(), 0);
  EXPECT_EQ(slot.LeftThumbStick().X, 0);
  EXPECT_EQ(slot.BatteryInformationGamepad().BatteryLevel, 0);
}

TEST_F(XInputTest, VibrationIsClampedScaledAndStoppedByThePollOnceItsTimePassed) {
  Native::Sim::FakeTimeScope fakeTime;
  auto poller = NewPoller();
  auto& slot = poller->Slot(0);
  Native::Sim::XInputSetPad(0, PadWith(0));
  slot.Vibrate(1.5, -0.2, std::chrono::seconds(60));
  slot.Vibrate(0.5, 0.5, XboxController::NoStop);
  auto calls = Native::Sim::XInputSetStateCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].left, 65535);
  EXPECT_EQ(calls[0].right, 0);
  EXPECT_EQ(calls[1].left, 32767);
  EXPECT_EQ(calls[1].right, 32767);

  // The 60 s stop time is still armed: polls send nothing.
  slot.UpdateState();
  EXPECT_EQ(Native::Sim::XInputSetStateCalls().size(), 2u);

  // A later vibration replaces the stop time.
  slot.Vibrate(0.1, 0.1, std::chrono::milliseconds(0));
  slot.Vibrate(0.2, 0.2, std::chrono::seconds(60));
  slot.UpdateState();
  EXPECT_EQ(Native::Sim::XInputSetStateCalls().size(), 4u);

  slot.Vibrate(0.3, 0.3, std::chrono::milliseconds(30));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(29)));
  slot.UpdateState();
  EXPECT_EQ(Native::Sim::XInputSetStateCalls().size(), 5u) << "not yet";
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(1)));
  slot.UpdateState();
  slot.UpdateState();
  calls = Native::Sim::XInputSetStateCalls();
  ASSERT_EQ(calls.size(), 6u);  // exactly one stop
  EXPECT_EQ(calls[5].left, 0);
  EXPECT_EQ(calls[5].right, 0);
}

TEST_F(XInputTest, PollingStartsWithAPassOfItsOwnThenOneLoopEvery25Ms) {
  Native::Sim::FakeTimeScope fakeTime;
  auto poller = NewPoller();
  Native::Sim::XInputSetPad(3, PadWith(0x2000));
  poller->StartPolling();
  EXPECT_TRUE(poller->Slot(3).IsBPressed()) << "the first pass has run when StartPolling returns";
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 4u);
  poller->StartPolling();  // runs already: no second pass, no second loop
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 4u);
  Settle(1);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(24)));
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 4u);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(1)));
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 8u);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(50)));
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 16u);
  poller->StopPolling();
  EXPECT_FALSE(poller->Polling());
  EXPECT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(100)));
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 16u);
  poller->StartPolling();  // a new loop after a completed stop
  EXPECT_TRUE(poller->Polling());
  EXPECT_EQ(Native::Sim::XInputGetStateCount(), 20u);
  poller->StopPolling();
}

TEST_F(XInputTest, WithNoSlotConnectedThePollerWaitsForADeviceChangeOrTwoSeconds) {
  using std::chrono::milliseconds;
  Native::Sim::FakeTimeScope fakeTime;
  auto reads = [] { return Native::Sim::XInputGetStateCount(); };
  // Moves the clock in 25 ms steps, as a polling loop sees it.
  auto advance = [](milliseconds total) {
    for (milliseconds done{0}; done < total; done += milliseconds(25))
      ASSERT_TRUE(Native::Sim::AdvanceTime(milliseconds(25)));
  };
  auto poller = NewPoller();
  poller->StartPolling();
  EXPECT_EQ(reads(), 4u);
  Settle(1);
  advance(milliseconds(25));  // the loop's first pass: nothing connected
  EXPECT_EQ(reads(), 8u);
  advance(milliseconds(1950));
  EXPECT_EQ(reads(), 8u) << "no poll every 25 ms while nothing is connected";
  advance(milliseconds(50));
  EXPECT_EQ(reads(), 12u) << "the fallback poll two seconds after the last";

  // Another device comes: polled at once, then on the period for a second, then idle again.
  Native::Sim::SignalDeviceChange();
  Settle(1);
  EXPECT_EQ(reads(), 16u);
  advance(milliseconds(100));
  EXPECT_EQ(reads(), 32u);
  advance(milliseconds(1000));
  const uint64_t settled = reads();
  advance(milliseconds(1500));
  EXPECT_EQ(reads(), settled);

  // A pad that connects is polled at once and every 25 ms while it stays.
  Native::Sim::XInputSetPad(2, PadWith(0x1000));
  Settle(1);
  EXPECT_TRUE(poller->Slot(2).IsAPressed());
  const uint64_t connected = reads();
  advance(milliseconds(2000));
  EXPECT_EQ(reads(), connected + 4u * 80u);
  poller->StopPolling();
  EXPECT_EQ(Native::Sim::DeviceChangeWatches(), 0) << "the poller's watch ends with its loop";
}

TEST_F(XInputTest, TheIdlePollerKeepsAPendingVibrationStopAndPollsOnItsPeriodWithoutNotifications) {
  using std::chrono::milliseconds;
  Native::Sim::FakeTimeScope fakeTime;
  auto advance = [](milliseconds total) {
    for (milliseconds done{0}; done < total; done += milliseconds(25))
      ASSERT_TRUE(Native::Sim::AdvanceTime(milliseconds(25)));
  };
  {
    // A stop due in 300 ms on a slot that is not connected is still sent on time.
    auto poller = NewPoller();
    poller->Slot(1).Vibrate(0.5, 0.5, milliseconds(300));
    poller->StartPolling();
    Settle(1);
    advance(milliseconds(275));
    EXPECT_EQ(Native::Sim::XInputSetStateCalls().size(), 1u);
    advance(milliseconds(25));
    ASSERT_EQ(Native::Sim::XInputSetStateCalls().size(), 2u);
    EXPECT_EQ(Native::Sim::XInputSetStateCalls()[1].left, 0);
    poller->StopPolling();
  }
  {
    // Where device changes cannot be told, nothing connected is still polled every 25 ms.
    Native::Sim::SetDeviceNotifications(false);
    auto poller = NewPoller();
    poller->StartPolling();
    const uint64_t started = Native::Sim::XInputGetStateCount();
    Settle(1);
    advance(milliseconds(500));
    EXPECT_EQ(Native::Sim::XInputGetStateCount(), started + 4u * 20u);
    poller->StopPolling();
    Native::Sim::SetDeviceNotifications(true);
  }
}

TEST_F(XInputTest, ControllerReadsAxesBatteryAndNameFromItsSlot) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(2);
  Xbox::XInputController controller(slot);
  EXPECT_EQ(controller.Name(), "XInput 2");
  EXPECT_EQ(controller.Type(), GamepadType::Xbox);
  EXPECT_EQ(controller.UnderlyingController(), &slot);

  struct AxisCase {
    int16_t lx, ly, rx, ry;
    uint8_t lt, rt;
    std::array<int, 6> expected;
  };
  const std::vector<AxisCase> cases{
      {0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
      {-32768, 32767, 32767, -32768, 255, 1, {-128, -127, 127, 128, 255, 1}},
      {255, -255, 256, -256, 80, 81, {0, 0, 1, 1, 80, 81}},
      {-257, 257, -1, 1, 0, 0, {-1, -1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto pad = PadWith(0);
    pad.gamepad.ThumbLX = c.lx;
    pad.gamepad.ThumbLY = c.ly;
    pad.gamepad.ThumbRX = c.rx;
    pad.gamepad.ThumbRY = c.ry;
    pad.gamepad.LeftTrigger = c.lt;
    pad.gamepad.RightTrigger = c.rt;
    Native::Sim::XInputSetPad(2, pad);
    slot.UpdateState();
    for (int axis = 0; axis < 6; ++axis)
      EXPECT_EQ(controller.GetAxis(static_cast<GamepadAxis>(axis)), c.expected[static_cast<size_t>(axis)])
          << "axis " << axis << " lx " << c.lx;
    EXPECT_EQ(controller.GetAxis(static_cast<GamepadAxis>(6)), 0);
    EXPECT_EQ(controller.GetAxis(static_cast<GamepadAxis>(-1)), 0);
  }
  // Levels beyond full (3) read full rather than wrapping round (8 once read 10 %), and are
  // logged once.
  struct BatteryCase {
    uint8_t level;
    int percent;
  };
  LogCapture log;
  for (const BatteryCase b : {BatteryCase{0, 0}, BatteryCase{1, 33}, BatteryCase{2, 66}, BatteryCase{3, 100},
                              BatteryCase{4, 100}, BatteryCase{8, 100}, BatteryCase{8, 100}, BatteryCase{255, 100}}) {
    auto pad = PadWith(0);
    pad.batteryLevel = b.level;
    Native::Sim::XInputSetPad(2, pad);
    slot.UpdateState();
    EXPECT_EQ(controller.BatteryLevel(), b.percent) << int(b.level);
  }
  const std::string line = "XInput slot 2 reports battery level 8, beyond full (3): read as full.";
  EXPECT_TRUE(log.Contains(line)) << log.Text();
  EXPECT_EQ(log.Text().find(line), log.Text().rfind(line)) << "once while it stays";
  controller.SendRumble(255, 128, 300);
  const auto calls = Native::Sim::XInputSetStateCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().left, 65535);
  EXPECT_EQ(calls.back().right, 32896);
}

TEST_F(XInputTest, ButtonsBecomeOnePressAndOneReleaseInTheFixedOrder) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(0);
  Native::Sim::XInputSetPad(0, PadWith(0));
  slot.UpdateState();
  Xbox::XInputController controller(slot);
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  Settle(1);

  // Y, A, D-pad up, Back, guide (ordinal 100 only), right shoulder, left stick.
  auto pad = PadWith(0x8000 | 0x1000 | 0x0001 | 0x0020 | 0x0200 | 0x0040);
  pad.guide = true;
  Native::Sim::XInputSetPad(0, pad);
  slot.UpdateState();
  ASSERT_TRUE(events.WaitForCount(7));
  using B = GamepadButton;
  using Entries = std::vector<ButtonRecorder::Entry>;
  // The monitor examines one whole published state, guide included, in the fixed order.
  EXPECT_EQ(events.Entries(), (Entries{{B::RFaceUp, true},
                                       {B::RFaceDown, true},
                                       {B::LFaceUp, true},
                                       {B::CenterLeft, true},
                                       {B::CenterMiddle, true},
                                       {B::ShoulderRight, true},
                                       {B::LeftStick, true}}));
  Native::Sim::XInputSetPad(0, PadWith(0x1000));
  slot.UpdateState();
  ASSERT_TRUE(events.WaitForCount(13));
  slot.UpdateState();  // the same packet again: the monitor is not woken
  Settle(1);
  EXPECT_EQ(events.Count(), 13u);  // held A raises nothing more
  const auto all = events.Entries();
  EXPECT_EQ(Entries(all.begin() + 7, all.end()),
            (Entries{{B::RFaceUp, false},
                     {B::LFaceUp, false},
                     {B::CenterLeft, false},
                     {B::CenterMiddle, false},
                     {B::ShoulderRight, false},
                     {B::LeftStick, false}}));
}

// The monitor wakes only when the slot publishes a new packet or a change of connection: a
// pad state the poller has not published yet raises nothing, however long it stays.
TEST_F(XInputTest, TheMonitorWakesOnANewPacketOrAConnectionChangeOnly) {
  Native::Sim::FakeTimeScope fakeTime;
  auto poller = NewPoller();
  auto& slot = poller->Slot(1);
  Xbox::XInputController controller(slot);
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  Settle(1);
  Native::Sim::XInputSetPad(1, PadWith(0x1000));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::seconds(1)));
  EXPECT_EQ(events.Count(), 0u) << "no poll, no event: the monitor does not look by itself";
  slot.UpdateState();  // connected, with A
  ASSERT_TRUE(events.WaitForCount(1));
  Native::Sim::XInputSetPad(1, XInputPad{});
  slot.UpdateState();  // gone: the zeroed state releases A
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::RFaceDown, true},
                                                                  {GamepadButton::RFaceDown, false}}));
}

// The active controller checks each published packet against the stick watch: a stick
// inside its rest radius wakes nobody, the first packet beyond it wakes the watcher once.
TEST_F(XInputTest, APacketWithAStickBeyondItsRestRadiusWakesTheStickWatchOnce) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(0);
  Xbox::XInputController controller(slot);
  int wakes = 0;
  StickWatch watch;
  watch.SetWake([&] { ++wakes; });
  EXPECT_TRUE(controller.WatchSticks(&watch));
  watch.Arm(40, 20);
  struct Step {
    int16_t leftX, rightY;
    int wakes;
  };
  const std::vector<Step> steps{
      {40 * 256, 0, 0},   // on the movement radius
      {0, -20 * 256, 0},  // on the cursor radius (reads +20)
      {0, -21 * 256, 1},  // beyond it
      {0, -100 * 256, 1}, // disarmed now
  };
  for (const auto& step : steps) {
    auto pad = PadWith(0);
    pad.gamepad.ThumbLX = step.leftX;
    pad.gamepad.ThumbRY = step.rightY;
    Native::Sim::XInputSetPad(0, pad);
    slot.UpdateState();
    EXPECT_EQ(wakes, step.wakes) << step.leftX << "," << step.rightY;
  }
  controller.WatchSticks(nullptr);
  watch.Arm(0, 0);
  auto pad = PadWith(0);
  pad.gamepad.ThumbLX = 100 * 256;
  Native::Sim::XInputSetPad(0, pad);
  slot.UpdateState();
  EXPECT_EQ(wakes, 1) << "a controller no longer active checks nothing";
}

TEST_F(XInputTest, TriggersPressOnlyAboveTheirThresholds) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(0);
  Xbox::XInputController controller(slot);
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  AppSettings::Default().SetTriggerThresholdRight(100);
  auto pad = PadWith(0);
  pad.gamepad.LeftTrigger = 80;
  pad.gamepad.RightTrigger = 100;
  Native::Sim::XInputSetPad(0, pad);
  slot.UpdateState();
  Settle(1);
  EXPECT_EQ(events.Count(), 0u);
  pad.gamepad.LeftTrigger = 81;
  Native::Sim::XInputSetPad(0, pad);
  slot.UpdateState();
  ASSERT_TRUE(events.WaitForCount(1));
  pad.gamepad.RightTrigger = 101;
  Native::Sim::XInputSetPad(0, pad);
  slot.UpdateState();
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::TriggerLeft, true},
                                                                  {GamepadButton::TriggerRight, true}}));
}

TEST_F(XInputTest, AThrowingHandlerDoesNotEndTheMonitorAndStopLeavesAPressLast) {
  auto poller = NewPoller();
  auto& slot = poller->Slot(0);
  Xbox::XInputController controller(slot);
  std::atomic<int> calls{0};
  controller.ButtonStateChanged().Add([&](GamepadButton, bool) {
    if (++calls == 1) throw std::runtime_error("handler failed");
  });
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  Native::Sim::XInputSetPad(0, PadWith(0x1000));
  slot.UpdateState();
  ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 1; }));
  Native::Sim::XInputSetPad(0, PadWith(0x2000));
  slot.UpdateState();
  // The failed raise left A held; the thread goes on: A's release and B's press follow.
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries().back(), (ButtonRecorder::Entry{GamepadButton::RFaceRight, true}));
  controller.Stop();
  Native::Sim::XInputSetPad(0, PadWith(0));
  slot.UpdateState();
  Settle(0);
  EXPECT_EQ(events.Entries().back(), (ButtonRecorder::Entry{GamepadButton::RFaceRight, true}));
}

// The slot scanner and the controller manager's watcher each stop a controller whose pad
// has gone, on their own threads and possibly at the same moment.
TEST_F(XInputTest, TwoThreadsStoppingOneControllerAtOnceBothReturn) {
  auto poller = NewPoller();
  for (int round = 0; round < 50; ++round) {
    Xbox::XInputController controller(poller->Slot(0));
    std::atomic<int> ready{0};
    auto stopper = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      controller.Stop();
    };
    std::thread scanner(stopper), watcher(stopper);
    scanner.join();
    watcher.join();
    EXPECT_FALSE(controller.IsAlive());
  }
}

TEST_F(XInputTest, ScannerWrapsConnectedSlotsAndDropsGoneOnesReleasingHeldButtons) {
  Native::Sim::FakeTimeScope fakeTime;
  constexpr auto kPoll = std::chrono::milliseconds(XboxController::UpdateFrequency);
  auto poller = NewPoller();
  Native::Sim::XInputSetPad(1, PadWith(0));  // connected at start
  LogCapture log;
  DS4::XInputInterface discovery(poller.get());
  EXPECT_TRUE(log.Contains("XInput interface starting up"));
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u) << "the first scan sees a pad connected at start";
  EXPECT_TRUE(log.Contains("XInput device XInput 1 was connected."));
  discovery.ScanOnce();
  EXPECT_EQ(discovery.ControllersSnapshot().size(), 1u);  // same slot: not wrapped twice
  Settle(3);  // the poller, the scan and the monitor

  ButtonRecorder events;
  events.Attach(controllers[0]->ButtonStateChanged());
  Native::Sim::XInputSetPad(1, PadWith(0x1000));
  ASSERT_TRUE(Native::Sim::AdvanceTime(kPoll));
  ASSERT_TRUE(events.WaitForCount(1));
  // Unplugged with A held: the poll that sees it wakes the scan, which drops the controller
  // at once; A is released first.
  Native::Sim::XInputSetPad(1, XInputPad{});
  Native::Sim::AdvanceTime(kPoll, std::chrono::milliseconds(10));  // the monitor's loop ends: no settling
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries()[1], (ButtonRecorder::Entry{GamepadButton::RFaceDown, false}));
  EXPECT_TRUE(WaitUntil([&] { return discovery.ControllersSnapshot().empty(); }));
  EXPECT_FALSE(controllers[0]->IsAlive());
  EXPECT_TRUE(log.Contains("XInput device XInput 1 was disconnected."));
  EXPECT_EQ(events.Count(), 2u);

  // A pad plugged in later is wrapped after the poll that sees it, not at the next 2 s scan.
  Native::Sim::XInputSetPad(2, PadWith(0));
  Native::Sim::AdvanceTime(kPoll);
  ASSERT_TRUE(WaitUntil([&] { return discovery.ControllersSnapshot().size() == 1; }));
  auto stale = discovery.ControllersSnapshot();
  // A controller stopped elsewhere (the manager drops a pad it saw gone) whose pad is back
  // before the next scan: it is not alive, and the scan wraps the slot anew.
  stale[0]->Stop();
  EXPECT_FALSE(stale[0]->IsAlive());
  discovery.ScanOnce();
  auto fresh = discovery.ControllersSnapshot();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0], stale[0]);
  EXPECT_TRUE(fresh[0]->IsAlive());
  ButtonRecorder freshEvents;
  freshEvents.Attach(fresh[0]->ButtonStateChanged());
  Native::Sim::XInputSetPad(2, PadWith(0x2000));
  Native::Sim::AdvanceTime(kPoll, std::chrono::milliseconds(200));
  ASSERT_TRUE(freshEvents.WaitForCount(1));
  EXPECT_EQ(freshEvents.Entries()[0], (ButtonRecorder::Entry{GamepadButton::RFaceRight, true}));

  LogCapture shutdownLog;
  discovery.Shutdown();
  EXPECT_TRUE(shutdownLog.Contains("Shutting down XInput controllers..."));
  EXPECT_FALSE(poller->Polling());
  Native::Sim::XInputSetPad(0, PadWith(0));
  poller->Slot(0).UpdateState();
  discovery.ScanOnce();  // no controller joins after shutdown; the list keeps its entries
  EXPECT_EQ(discovery.ControllersSnapshot(), fresh);
}

}  // namespace
}  // namespace Korvalin::Controllers

namespace Korvalin::Controllers {
namespace {

// At the program's end the process-wide poller goes before a controller the manager still
// holds: the controller's end must not reach into the slot that went with it.
TEST(XInputLifetime, AControllerMayOutliveItsPoller) {
  Native::Sim::XInputReset();
  Native::Sim::XInputPad pad;
  pad.connected = true;
  Native::Sim::XInputSetPad(0, pad);
  auto poller = std::make_unique<Ravelbrook::XInputWrapper::XInputPoller>(std::make_unique<Xbox::XInputUniversal>());
  poller->Slot(0).UpdateState();
  auto controller = std::make_shared<Xbox::XInputController>(poller->Slot(0));
  controller->Stop();
  poller.reset();
  controller.reset();  // under the address sanitizer, a use of the freed slot fails here
  Native::Sim::XInputReset();
}

}  // namespace
}  // namespace Korvalin::Controllers
