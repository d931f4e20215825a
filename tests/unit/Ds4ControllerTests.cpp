// The DualShock backend: the button road over two snapshots, axes, battery, rumble, and
// discovery of virtual HID pads.
#include <gtest/gtest.h>

#include "Controllers/ControllerManager.h"
#include "Controllers/DS4Controller.h"
#include "Controllers/DS4Interface.h"
#include "ControllerTestSupport.h"
#include "settings/AppSettings.h"
#include "devices/DS4Devices.h"
#include "native/sim/SimHid.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"

namespace Korvalin::Controllers {
namespace {

using Brackenfold::DS4State;
using Brackenfold::InputDevices::DS4Device;
using Brackenfold::InputDevices::HidDevice;
using Brackenfold::InputDevices::InputDeviceType;
using Testing::ButtonRecorder;
using Testing::LogCapture;
using Testing::WaitUntil;

// A pad driver whose published snapshots and battery the test writes directly, as the input
// thread would between and during its cycles.
class ScriptedPad final : public DS4Device {
 public:
  ScriptedPad()
      : DS4Device(std::make_shared<Brackenfold::InputDevices::HidDevice>(std::string("\\\\?\\hid#scripted"), "scripted", ""),
                  "DualShock 4", Brackenfold::InputDevices::VidPidFeatureSet::DefaultDS4) {}
  bool IsAlive() const override { return alive.load(); }
  void Publish(const DS4State& current, const DS4State& previous) { snapshots.Publish(current, previous); }
  // A whole cycle: both snapshots agree.
  void Cycle(const DS4State& state) { Publish(state, state); }
  void SetBattery(int percent) { battery.store(percent); }
  void SetType(InputDeviceType type) { deviceType = type; }
  std::atomic<bool> alive{true};
};

class Ds4ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::Default().SetTriggerThresholdLeft(80);
    AppSettings::Default().SetTriggerThresholdRight(80);
  }
};

// On fake time, so that "nothing happened" is seen at the moment the controller's loops have
// handled everything they were woken for, not after a guessed real pause.
class Ds4ControllerFakeTimeTest : public Ds4ControllerTest {
 protected:
  Native::Sim::FakeTimeScope fakeTime;
  const size_t asleepBefore = Native::Sim::WaitingThreads();
  // True once `loops` threads more than at the start sleep with nothing due: the monitor (and
  // the rumble stopper, when it runs) has handled every published state and request.
  static bool Settled(size_t asleep) { return Native::Sim::WaitForWaitingThreads(asleep); }
  bool MonitorSettled() const { return Settled(asleepBefore + 1); }
};

TEST_F(Ds4ControllerFakeTimeTest, AButtonCountsOnlyWhenSetInBothSnapshots) {
  auto pad = std::make_shared<ScriptedPad>();
  DS4::DS4Controller controller(pad);
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  ASSERT_TRUE(MonitorSettled());

  DS4State idle, cross;
  cross.Cross = true;
  pad->Publish(cross, idle);  // a report being decoded: current set, previous clear
  ASSERT_TRUE(MonitorSettled());
  EXPECT_EQ(events.Count(), 0u);

  for (int i = 0; i < 5; ++i) pad->Cycle(cross);  // held over several reports
  ASSERT_TRUE(MonitorSettled());
  EXPECT_EQ(events.Count(), 1u);

  pad->Publish(idle, cross);  // a release shows as soon as the current copy is clear
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::RFaceDown, true},
                                                                  {GamepadButton::RFaceDown, false}}));
}

// Whoever waits for a new pad to become usable hears of it once, at the first state it
// publishes while alive: not before, and not again for every later report.
TEST_F(Ds4ControllerTest, TheFirstStatePublishedWhileAliveIsReportedOnce) {
  auto pad = std::make_shared<ScriptedPad>();
  pad->alive = false;
  int reported = 0;
  DS4::DS4Controller controller(pad, [&] { ++reported; });
  pad->Cycle(DS4State{});  // not alive yet (no valid report)
  EXPECT_EQ(reported, 0);
  pad->alive = true;
  for (int i = 0; i < 3; ++i) pad->Cycle(DS4State{});
  EXPECT_EQ(reported, 1);
  pad->alive = false;  // gone quiet and back: still the same pad, nothing more to report
  pad->Cycle(DS4State{});
  pad->alive = true;
  pad->Cycle(DS4State{});
  EXPECT_EQ(reported, 1);
}

TEST_F(Ds4ControllerFakeTimeTest, EverySnapshotButtonAndTheTriggersMapToTheirButtons) {
  struct Case {
    bool DS4State::*field;
    GamepadButton button;
  };
  const std::vector<Case> cases{
      {&DS4State::Triangle, GamepadButton::RFaceUp},     {&DS4State::Cross, GamepadButton::RFaceDown},
      {&DS4State::Square, GamepadButton::RFaceLeft},     {&DS4State::Circle, GamepadButton::RFaceRight},
      {&DS4State::DpadUp, GamepadButton::LFaceUp},       {&DS4State::DpadDown, GamepadButton::LFaceDown},
      {&DS4State::DpadLeft, GamepadButton::LFaceLeft},   {&DS4State::DpadRight, GamepadButton::LFaceRight},
      {&DS4State::Share, GamepadButton::CenterLeft},     {&DS4State::Options, GamepadButton::CenterRight},
      {&DS4State::PS, GamepadButton::CenterMiddle},      {&DS4State::L1, GamepadButton::ShoulderLeft},
      {&DS4State::R1, GamepadButton::ShoulderRight},     {&DS4State::L3, GamepadButton::LeftStick},
      {&DS4State::R3, GamepadButton::RightStick},
  };
  auto pad = std::make_shared<ScriptedPad>();
  DS4::DS4Controller controller(pad);
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());
  size_t expected = 0;
  for (const auto& c : cases) {
    DS4State state;
    state.*c.field = true;
    pad->Cycle(state);
    ASSERT_TRUE(events.WaitForCount(++expected));
    pad->Cycle(DS4State{});
    ASSERT_TRUE(events.WaitForCount(++expected));
    EXPECT_EQ(events.Entries()[expected - 2], (ButtonRecorder::Entry{c.button, true}));
  }
  // Bits that raise nothing: the trigger digital bits, the touchpad click, extra buttons.
  DS4State extras;
  extras.L2Pressed = extras.R2Pressed = extras.TouchClick = extras.Mute = extras.Capture = true;
  pad->Cycle(extras);
  ASSERT_TRUE(MonitorSettled());
  EXPECT_EQ(events.Count(), expected);

  // Triggers: judged on the current copy alone, strictly above the threshold.
  DS4State trigger;
  trigger.L2 = 80;
  trigger.R2 = 80;
  pad->Cycle(trigger);
  ASSERT_TRUE(MonitorSettled());
  EXPECT_EQ(events.Count(), expected);
  DS4State pulled = trigger;
  pulled.L2 = 81;
  pad->Publish(pulled, trigger);
  ASSERT_TRUE(events.WaitForCount(expected + 1));
  EXPECT_EQ(events.Entries().back(), (ButtonRecorder::Entry{GamepadButton::TriggerLeft, true}));
}

TEST_F(Ds4ControllerTest, AxesBatteryNameAndDeviceName) {
  auto pad = std::make_shared<ScriptedPad>();
  DS4::DS4Controller controller(pad);
  DS4State state;  // sticks at raw 128
  state.LeftStickY = 0;
  state.RightStickX = 255;
  state.L2 = 7;
  state.R2 = 255;
  pad->Cycle(state);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::LeftStickX), 1);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::LeftStickY), -127);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::RightStickX), 128);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::RightStickY), 1);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::TriggerLeft), 7);
  EXPECT_EQ(controller.GetAxis(GamepadAxis::TriggerRight), 255);
  EXPECT_EQ(controller.GetAxis(static_cast<GamepadAxis>(9)), 0);
  EXPECT_EQ(controller.Type(), GamepadType::PlayStation);
  EXPECT_EQ(controller.Name(), pad->MacAddress());

  pad->SetBattery(105);
  EXPECT_TRUE(WaitUntil([&] { return controller.BatteryLevel() == 100; }));
  pad->SetBattery(42);
  EXPECT_TRUE(WaitUntil([&] { return controller.BatteryLevel() == 42; }));

  pad->alive = false;  // a dead pad reads 0, not a stale value
  EXPECT_FALSE(controller.IsAlive());
  EXPECT_EQ(controller.GetAxis(GamepadAxis::LeftStickY), 0);
  pad->alive = true;
  pad->setIsDisconnecting(true);
  EXPECT_FALSE(controller.IsAlive());

  const std::vector<std::pair<InputDeviceType, std::string>> names{
      {InputDeviceType::DS4, "DualShock 4"},        {InputDeviceType::SwitchPro, "Switch Pro"},
      {InputDeviceType::JoyConL, "JoyCon Left"},     {InputDeviceType::JoyConR, "JoyCon Right"},
      {InputDeviceType::JoyConGrip, "JoyCon Grip"},  {InputDeviceType::DualSense, "DualSense"},
      {InputDeviceType::DS3, "DualShock 3"},         {static_cast<InputDeviceType>(42), "DualShock 4"},
  };
  for (const auto& [type, name] : names) EXPECT_EQ(DS4::DS4Controller::DeviceNameOf(type), name);
  pad->SetType(InputDeviceType::JoyConGrip);
  EXPECT_EQ(controller.GetDeviceName(), "JoyCon Grip");
}

TEST_F(Ds4ControllerFakeTimeTest, RumbleStopsAfterItsDurationAndALaterRumbleIsNotCutShort) {
  auto pad = std::make_shared<ScriptedPad>();
  DS4::DS4Controller controller(pad);
  controller.SendRumble(200, 100, 40);
  auto rumble = pad->RequestedHaptics().Rumble;
  EXPECT_EQ(rumble.RightLightFastMotor, 200);
  EXPECT_EQ(rumble.LeftHeavySlowMotor, 100);
  ASSERT_TRUE(Settled(asleepBefore + 2));  // the monitor and the rumble stopper
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(39)));
  EXPECT_EQ(pad->RequestedHaptics().Rumble.RightLightFastMotor, 200);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(1)));
  EXPECT_EQ(pad->RequestedHaptics().Rumble.RightLightFastMotor, 0);
  EXPECT_EQ(pad->RequestedHaptics().Rumble.LeftHeavySlowMotor, 0);

  controller.SendRumble(10, 20, 30);
  controller.SendRumble(30, 40, 60000);  // replaces the first one's stop time
  ASSERT_TRUE(Settled(asleepBefore + 2));
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(100)));
  EXPECT_EQ(pad->RequestedHaptics().Rumble.RightLightFastMotor, 30);
  ASSERT_TRUE(Native::Sim::AdvanceTime(std::chrono::milliseconds(59'900)));
  EXPECT_EQ(pad->RequestedHaptics().Rumble.RightLightFastMotor, 0);

  controller.Stop();  // stops the motors of the report being sent
  EXPECT_EQ(pad->OutputHaptics().Rumble.RightLightFastMotor, 0);
  EXPECT_EQ(pad->OutputHaptics().Rumble.LeftHeavySlowMotor, 0);
  EXPECT_FALSE(controller.IsAlive());
}

TEST_F(Ds4ControllerTest, ButtonNamesAndImagesInThePlayStationStyle) {
  EXPECT_EQ(DS4::DS4Data::GetButtonName(GamepadButton::RFaceUp), "Triangle");
  EXPECT_EQ(DS4::DS4Data::GetButtonName(GamepadButton::LeftStickUp), "Move Forward");
  EXPECT_EQ(DS4::DS4Data::GetButtonImage(GamepadButton::TouchpadClick),
            "avares://Korvalin/Controllers/DS4/Buttons/CP_R_UP.png");
  EXPECT_EQ(DS4::DS4Data::GetButtonName(GamepadButton::TriggerLeft2), "");
}

// --- The active pad's touchpad, through the controller manager.

class Ds4TouchpadTest : public Ds4ControllerTest {
 protected:
  void SetUp() override {
    Ds4ControllerTest::SetUp();
    Native::Sim::ResetInput();
    Native::Sim::SetCursorPosition(100, 100);
    auto& s = AppSettings::Default();
    s.SetEnableTouchpad(true);
    s.SetTouchpadMode(0);
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    ControllerManager::SetController(controller);
    Native::Sim::ClearJournal();
  }
  void TearDown() override { ControllerManager::SetController(nullptr); }

  // Raises one touchpad event of the pad, as its input thread would.
  void Click(bool down, int x) {
    Brackenfold::Touch touch(x, 300, 1, nullptr);
    Brackenfold::TouchpadEventArgs args(DateTime{0, DateTimeKind::Utc}, down, true, &touch, nullptr);
    auto& touchpad = pad->Touchpad();
    (down ? touchpad.TouchButtonDown : touchpad.TouchButtonUp).Raise(&touchpad, args);
  }
  void Move(const std::shared_ptr<ScriptedPad>& which, int dx, int dy) {
    Brackenfold::Touch previous(500, 300, 1, nullptr);
    Brackenfold::Touch touch(500 + dx, 300 + dy, 1, &previous);
    Brackenfold::TouchpadEventArgs args(DateTime{0, DateTimeKind::Utc}, false, true, &touch, nullptr);
    which->Touchpad().TouchesMoved.Raise(&which->Touchpad(), args);
  }
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& e : Native::Sim::Journal()) {
      if (e.kind == Native::Sim::SinkEvent::Kind::CursorSet)
        out.push_back("cursor " + std::to_string(e.cursor.x) + "," + std::to_string(e.cursor.y));
      else if (e.input.type == Native::InputType::Keyboard)
        out.push_back(std::string((e.input.ki.dwFlags & Native::KeyEventKeyUp) ? "up " : "down ") +
                      std::to_string(e.input.ki.wVk));
      else
        out.push_back("mouse " + std::to_string(e.input.mi.dwFlags));
    }
    return out;
  }

  std::shared_ptr<ScriptedPad> pad = std::make_shared<ScriptedPad>();
  std::shared_ptr<DS4::DS4Controller> controller = std::make_shared<DS4::DS4Controller>(pad);
};
using Lines = std::vector<std::string>;

TEST_F(Ds4TouchpadTest, ClicksTakeTheirSideFromTheTouchAndReleaseWhatWentDown) {
  Click(true, 959);
  Click(false, 959);
  Click(true, 960);
  Click(false, 960);
  EXPECT_EQ(Sent(), (Lines{"mouse 2", "mouse 4", "mouse 8", "mouse 16"}));
  // Pressed on the left half, released on the right: the left button is let go.
  Native::Sim::ClearJournal();
  Click(true, 100);
  Click(false, 1800);
  EXPECT_EQ(Sent(), (Lines{"mouse 2", "mouse 4"}));
  // Key mode: the keys bound to the centre buttons (F5 and F6).
  AppSettings::Default().SetTouchpadMode(1);
  Native::Sim::ClearJournal();
  Click(true, 10);
  Click(false, 10);
  Click(true, 1000);
  Click(false, 1000);
  EXPECT_EQ(Sent(), (Lines{"down 116", "up 116", "down 117", "up 117"}));
  AppSettings::Default().SetTouchpadMode(2);
  Native::Sim::ClearJournal();
  Click(true, 10);
  Click(false, 10);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Ds4TouchpadTest, MovementsMoveTheCursorOnceAndOnlyForTheActivePad) {
  ControllerManager::SetController(controller);  // selected twice: one set of handlers
  Move(pad, 5, -3);
  EXPECT_EQ(Sent(), (Lines{"cursor 105,97"}));
  AppSettings::Default().SetEnableTouchpad(false);
  Move(pad, 5, 5);
  EXPECT_EQ(Sent().size(), 1u);
  AppSettings::Default().SetEnableTouchpad(true);

  auto other = std::make_shared<ScriptedPad>();
  ControllerManager::SetController(std::make_shared<DS4::DS4Controller>(other));
  Native::Sim::ClearJournal();
  Move(pad, 5, 5);  // no longer active
  EXPECT_TRUE(Sent().empty());
  Move(other, 1, 1);
  EXPECT_EQ(Sent(), (Lines{"cursor 106,98"}));
}

TEST_F(Ds4TouchpadTest, AClickHeldWhenTheActivePadChangesIsLetGo) {
  Click(true, 100);
  ControllerManager::SetController(nullptr);
  EXPECT_EQ(Sent(), (Lines{"mouse 2", "mouse 4"}));
  Click(false, 100);  // the late release sends nothing more
  EXPECT_EQ(Sent().size(), 2u);
}

// --- Discovery over virtual HID pads.

using Native::Sim::Bytes;

std::shared_ptr<Native::Sim::VirtualPad> PlugDs4(const std::string& path, uint8_t last) {
  Native::Sim::VirtualPadConfig config;
  config.path = path;
  config.description = "Wireless Controller";
  config.caps = Native::Sim::Ds4UsbCaps();
  auto pad = Native::Sim::PlugPad(config);
  Bytes mac(64, 0);
  mac[0] = 0x12;
  mac[1] = last, mac[2] = 0x55, mac[3] = 0x44, mac[4] = 0x33, mac[5] = 0x22, mac[6] = 0x11;
  pad->SetFeatureReport(0x12, mac);
  Bytes calibration(41, 0);
  calibration[0] = 0x02;
  pad->SetFeatureReport(0x02, calibration);
  return pad;
}

// A USB input report: sticks centred, D-pad released, the given button bytes, full battery.
Bytes UsbReport(uint8_t buttons5 = 0x08, uint8_t buttons6 = 0, uint8_t buttons7 = 0) {
  Bytes r(64, 0);
  r[0] = 0x01;
  r[1] = r[2] = r[3] = r[4] = 128;
  r[5] = buttons5;
  r[6] = buttons6;
  r[7] = buttons7;
  r[30] = 0x1B;  // cable, level 11
  return r;
}

TEST_F(Ds4ControllerTest, ScanWrapsRegisteredPadsAndDropsUnpluggedOnes) {
  Native::Sim::ResetHid();
  LogCapture log;
  auto virtualPad = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#1", 0x66);
  DS4::DS4Interface discovery;
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_TRUE(log.Contains("DS4 device 11:22:33:44:55:66 was connected."));
  auto& controller = *controllers[0];
  ButtonRecorder events;
  events.Attach(controller.ButtonStateChanged());

  virtualPad->FeedInput(UsbReport(0x28));  // Cross
  virtualPad->FeedInput(UsbReport(0x28));
  ASSERT_TRUE(events.WaitForCount(1));
  EXPECT_TRUE(controller.IsAlive());
  virtualPad->FeedInput(UsbReport());
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::RFaceDown, true},
                                                                  {GamepadButton::RFaceDown, false}}));
  discovery.Scan();
  EXPECT_EQ(discovery.ControllersSnapshot().size(), 1u);

  Native::Sim::UnplugPad(virtualPad);
  ASSERT_TRUE(WaitUntil([&] { return !controller.IsAlive(); }));
  discovery.Scan();
  EXPECT_TRUE(log.Contains("DS4 device 11:22:33:44:55:66 was disconnected."));
  EXPECT_TRUE(discovery.ControllersSnapshot().empty());

  // The registry lets go of the path once the pad's input thread has reported the removal.
  ASSERT_TRUE(WaitUntil([] { return Brackenfold::InputDevices::DS4Devices::getDS4Controllers().empty(); }));
  auto again = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#1", 0x66);
  discovery.Scan();
  auto replugged = discovery.ControllersSnapshot();
  ASSERT_EQ(replugged.size(), 1u);
  EXPECT_NE(replugged[0].get(), controllers[0].get());  // a new driver, a new controller

  LogCapture shutdownLog;
  discovery.Shutdown();
  EXPECT_TRUE(shutdownLog.Contains("Shutting down DS4 controllers..."));
  EXPECT_EQ(discovery.ControllersSnapshot().size(), 1u);  // the list keeps its entries
  auto third = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#2", 0x77);
  discovery.Scan();  // no pad is opened again after shutdown
  EXPECT_EQ(discovery.ControllersSnapshot().size(), 1u);
  EXPECT_EQ(third->OpenHandles(), 0);
  Native::Sim::ResetHid();
}


// A pad that goes away lets go of what it held at once: not when the watcher drops it, and
// a silent Bluetooth pad not never.
TEST_F(Ds4ControllerTest, AnUnpluggedPadReleasesItsHeldButtonsAtItsRemoval) {
  Native::Sim::ResetHid();
  auto virtualPad = PlugDs4("\\\\?\\hid#vid_054c&pid_05c4#3", 0x68);
  DS4::DS4Interface discovery;
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u);
  ButtonRecorder events;
  events.Attach(controllers[0]->ButtonStateChanged());
  virtualPad->FeedInput(UsbReport(0x28, 0x01));  // Cross and L1
  virtualPad->FeedInput(UsbReport(0x28, 0x01));
  ASSERT_TRUE(events.WaitForCount(2));
  Native::Sim::UnplugPad(virtualPad);  // no scan follows: the removal itself releases
  ASSERT_TRUE(events.WaitForCount(4));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::RFaceDown, true},
                                                                  {GamepadButton::ShoulderLeft, true},
                                                                  {GamepadButton::RFaceDown, false},
                                                                  {GamepadButton::ShoulderLeft, false}}));
  EXPECT_FALSE(controllers[0]->IsAlive());
  discovery.Shutdown();
  Native::Sim::ResetHid();
}

TEST_F(Ds4ControllerTest, ASilentBluetoothPadReleasesItsHeldButtonsWhenItsTimeOutFires) {
  Native::Sim::ResetHid();
  std::optional<Native::Sim::FakeTimeScope> fake(std::in_place);
  LogCapture log;
  const size_t waiting = Native::Sim::WaitingThreads();
  auto virtualPad = Ds4Test::PlugDs4(Ds4Test::Link::Bluetooth);
  DS4::DS4Interface discovery;
  // The pad's time-out thread and the controller's monitor sleep.
  ASSERT_TRUE(Native::Sim::WaitForWaitingThreads(waiting + 2));
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u);
  ButtonRecorder events;
  events.Attach(controllers[0]->ButtonStateChanged());
  const Bytes cross = Ds4Test::BtReport(UsbReport(0x28));
  virtualPad->FeedInput(cross);
  virtualPad->FeedInput(cross);
  ASSERT_TRUE(events.WaitForCount(1));
  ASSERT_TRUE(virtualPad->WaitForBlockedRead(std::chrono::seconds(10)));

  // The pad goes quiet without a read failure: within two time-out periods it lets go.
  const auto took = Ds4Test::AdvanceUntil([&] { return events.Count() >= 2; }, std::chrono::milliseconds(250),
                                          std::chrono::milliseconds(10000));
  EXPECT_GE(took.count(), 3000);
  EXPECT_LE(took.count(), 6250);
  ASSERT_TRUE(events.WaitForCount(2));
  EXPECT_EQ(events.Entries(), (std::vector<ButtonRecorder::Entry>{{GamepadButton::RFaceDown, true},
                                                                  {GamepadButton::RFaceDown, false}}));
  EXPECT_FALSE(controllers[0]->IsAlive());
  discovery.Scan();  // dropped, and not wrapped again while silent
  EXPECT_TRUE(log.Contains("DS4 device 1C:A0:B8:12:34:56 was disconnected."));
  EXPECT_TRUE(discovery.ControllersSnapshot().empty());

  virtualPad->FeedInput(Ds4Test::BtReport(UsbReport()));  // back in range
  ASSERT_TRUE(virtualPad->WaitForReportsDelivered(3, std::chrono::seconds(10)));
  auto device = Brackenfold::InputDevices::DS4Devices::getDS4Controllers().at(0);
  ASSERT_TRUE(WaitUntil([&] { return !device->IsSilent(); }));
  discovery.Scan();
  ASSERT_EQ(discovery.ControllersSnapshot().size(), 1u);
  EXPECT_TRUE(discovery.ControllersSnapshot()[0]->IsAlive());
  fake.reset();
  discovery.Shutdown();
  Native::Sim::ResetHid();
}

}  // namespace
}  // namespace Korvalin::Controllers
