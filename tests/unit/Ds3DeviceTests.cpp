// The DualShock 3 driver over virtual pads on fake time: discovery of its row over USB and
// the PlayStation 3 Bluetooth bus, the 1 ms feature-report poll, the snapshots it publishes,
// the output reports it writes and when, its battery listeners, its disconnect paths, and a
// pad driving the mapper end to end as a DualShock 4 does.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "Controllers/ControllerManager.h"
#include "Controllers/DS4Controller.h"
#include "Controllers/DS4Interface.h"
#include "Controllers/HapticFeedback.h"
#include "Controllers/InputMapper.h"
#include "settings/AppSettings.h"
#include "devices/drivers/DS3Device.h"
#include "native/sim/SimInput.h"
#include "tests/unit/Ds3TestPads.h"

namespace {

using namespace Brackenfold::InputDevices;
using Ds3Test::Bus;
using Ds3Test::Bytes;
using Ds3Test::NeutralFeature;
using Ds3Test::PlugDs3;
namespace L = Ds3Layout::In;
namespace Sim = Korvalin::Native::Sim;
using std::chrono::milliseconds;

// The report a pad writes for these motors (and the empty report for none).
Bytes OutputFor(uint8_t right, uint8_t left) {
  Bytes r(49, 0);
  BuildDs3OutputReport(r, {right, left, 0});
  return r;
}

class Ds3DeviceTest : public Ds4Test::PadTest {
 protected:
  void SetUp() override {
    Ds4Test::PadTest::SetUp();
    fake.emplace();
    asleep = Sim::WaitingThreads();
  }
  void TearDown() override {
    Ds4Test::PadTest::TearDown();
    fake.reset();
  }

  // Discovers the one pad plugged and waits until its poll sleeps.
  std::shared_ptr<DS4Device> Discover() {
    auto device = DiscoverOne();
    EXPECT_TRUE(Sim::WaitForWaitingThreads(asleep + 1));
    return device;
  }
  // Lets `n` poll periods pass, one at a time.
  static void Polls(int n) {
    for (int i = 0; i < n; ++i) Sim::AdvanceTime(milliseconds(1));
  }

  std::optional<Sim::FakeTimeScope> fake;
  size_t asleep = 0;
};

TEST_F(Ds3DeviceTest, TheRowIsDrivenOverUsbAndOverThePs3BluetoothBus) {
  for (Bus bus : {Bus::Usb, Bus::Bluetooth}) {
    SCOPED_TRACE(bus == Bus::Usb ? "USB" : "Bluetooth");
    auto pad = PlugDs3(bus);
    auto device = Discover();
    ASSERT_TRUE(device);
    EXPECT_NE(dynamic_cast<DS3Device*>(device.get()), nullptr);
    EXPECT_EQ(device->getConnectionType(), bus == Bus::Usb ? ConnectionType::USB : ConnectionType::BT);
    EXPECT_EQ(device->DeviceType(), InputDeviceType::DS3);
    EXPECT_EQ(device->DisplayName(), "DualShock 3 (SXS)");
    const std::string mac = device->HidDevice().GenerateFakeHwSerial();
    EXPECT_EQ(device->MacAddress(), mac);
    EXPECT_EQ(mac, "1A:2B:3C:4D:00:00");
    EXPECT_EQ(device->RunningThreadNames(), std::vector<std::string>{"DS3 Input thread: " + mac});
    EXPECT_TRUE(device->IsAlive());

    // No report at set-up, and no poll before the first period has passed.
    EXPECT_EQ(pad->OutputReportCount(), 0u);
    EXPECT_EQ(pad->FeatureReads(0x00), 0);
    Polls(1);
    EXPECT_EQ(pad->FeatureReads(0x00), 1);
    EXPECT_EQ(pad->NumInputBuffers(), 3u);
    Polls(5);
    EXPECT_EQ(pad->FeatureReads(0x00), 6);

    // Started twice: the console says so and nothing more runs.
    Sim::TakeConsoleOutput();
    device->StartUpdate();
    EXPECT_NE(Sim::TakeConsoleOutput().find("Thread already running for DS4: " + mac), std::string::npos);
    EXPECT_EQ(device->RunningThreadNames().size(), 1u);

    // The program never disconnects a DualShock 3.
    EXPECT_FALSE(device->DisconnectBT(true));
    EXPECT_FALSE(device->DisconnectWireless(true));
    EXPECT_FALSE(device->DisconnectDongle(true));
    Polls(1);
    EXPECT_EQ(pad->FeatureReads(0x00), 7);
    EXPECT_FALSE(device->IsDisconnecting());
    EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);

    // Stopped: the poll is joined and the pad gets the empty report.
    const size_t written = pad->OutputReportCount();
    DS4Devices::stopControllers();
    EXPECT_TRUE(device->RunningThreadNames().empty());
    ASSERT_EQ(pad->OutputReportCount(), written + 1);
    EXPECT_EQ(pad->OutputReports().back(), OutputFor(0, 0));
    Sim::AdvanceTime(milliseconds(10));
    EXPECT_EQ(pad->FeatureReads(0x00), 7);
    Sim::ResetHid();
  }
}

TEST_F(Ds3DeviceTest, TheConnectionProbeReadsOnlyTheStartOfTheParentId) {
  const std::vector<std::pair<std::string, ConnectionType>> cases{
      {"BTHPS3BUS\\", ConnectionType::BT},
      {"BTHPS3BUS\\{53F88889-1AAF-4353-A047-556B69EC6DA6}&DEV", ConnectionType::BT},
      {"USB\\VID_054C&PID_0268\\5&1", ConnectionType::USB},
      {"USB\\BTHPS3BUS\\1", ConnectionType::USB},
      {"BTHPS3BUS", ConnectionType::USB},
      {"", ConnectionType::USB},
  };
  for (const auto& [parent, expected] : cases) {
    HidDevice device(std::string("\\\\?\\hid#nothing"), "", parent);
    EXPECT_EQ(DS3Device::DetermineConnectionType(device), expected) << parent;
  }
}

TEST_F(Ds3DeviceTest, EachPollPublishesTheReportItRead) {
  auto pad = PlugDs3(Bus::Usb);
  auto device = Discover();
  ASSERT_TRUE(device);
  std::atomic<int> motion{0};
  device->getSixAxis().SixAxisUpdated.Add([&](Brackenfold::DS4SixAxis*, const Brackenfold::SixAxisEventArgs&) { ++motion; });
  Polls(1);
  Brackenfold::DS4State s = device->getRawCurrentState();
  EXPECT_EQ(s.SnapshotNumber, 1u);
  EXPECT_EQ(s.ElapsedSeconds, 0.0);  // the first poll: no time since a previous one
  EXPECT_EQ(s.BatteryPercent, 100);
  EXPECT_FALSE(s.Cross);

  Bytes f = NeutralFeature(0x03);
  f[L::Buttons1] = L::Cross | L::L2;
  f[L::PressureCross] = 0x80;
  f[L::PressureL2] = 200;
  f[L::LeftStickX] = 0xFF;
  f[L::RightStickY] = 0x00;
  pad->SetFeatureReport(0x00, f);
  Polls(1);
  Brackenfold::DS4State previous;
  device->getRawStates(s, previous);
  EXPECT_TRUE(s.Cross && previous.Cross);
  EXPECT_EQ(s.L2, 200);
  EXPECT_TRUE(s.L2Pressed);
  EXPECT_EQ(s.LeftStickX, 0xFF);
  EXPECT_EQ(s.RightStickY, 0x00);
  EXPECT_EQ(s.BatteryPercent, 50);
  EXPECT_EQ(device->Battery(), 50);
  EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 0.001);
  EXPECT_EQ(s.TotalMicroseconds, 1000u);
  EXPECT_EQ(s.SnapshotNumber, 2u);
  EXPECT_EQ(motion.load(), 2);
  EXPECT_TRUE(s.MotionSample);

  // Charging, then charged.
  pad->SetFeatureReport(0x00, NeutralFeature(0xEE));
  Polls(1);
  EXPECT_TRUE(device->isCharging());
  EXPECT_EQ(device->Battery(), 50);
  pad->SetFeatureReport(0x00, NeutralFeature(0xEF));
  Polls(1);
  EXPECT_FALSE(device->isCharging());
  EXPECT_EQ(device->Battery(), 100);
}

TEST_F(Ds3DeviceTest, ReportsAreWrittenForARequestAChangeABatteryChangeAndEvery4000MsWhileAMotorRuns) {
  auto pad = PlugDs3(Bus::Bluetooth);
  auto device = Discover();
  ASSERT_TRUE(device);
  std::atomic<int> batteryChanges{0};
  const auto token = device->AddBatteryChanged([&](DS4Device*) { ++batteryChanges; });

  // The first poll moves the battery from 0 to 100: one report, motors off.
  Polls(1);
  EXPECT_EQ(batteryChanges.load(), 1);
  ASSERT_EQ(pad->OutputReportCount(), 1u);
  EXPECT_EQ(pad->OutputReports()[0], OutputFor(0, 0));
  Polls(20);
  EXPECT_EQ(pad->OutputReportCount(), 1u);

  device->setRumble(0x40, 0xC8);
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), 2u);
  EXPECT_EQ(pad->OutputReports()[1], OutputFor(0x40, 0xC8));
  device->setRumble(0x40, 0xC8);  // the same request again: written again
  Polls(1);
  EXPECT_EQ(pad->OutputReportCount(), 3u);

  // The motors run: the report goes again 4000 ms after it was last written.
  Sim::AdvanceTime(milliseconds(3998));
  Polls(1);
  EXPECT_EQ(pad->OutputReportCount(), 3u);
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), 4u);
  EXPECT_EQ(pad->OutputReports()[3], OutputFor(0x40, 0xC8));

  // Off: one report, and nothing more however long the pad stays on.
  device->setRumble(0, 0);
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), 5u);
  EXPECT_EQ(pad->OutputReports()[4], OutputFor(0, 0));
  Sim::AdvanceTime(milliseconds(4500));
  Polls(3);
  EXPECT_EQ(pad->OutputReportCount(), 5u);

  // A battery change writes once; its listeners hear it once; a removed listener does not.
  pad->SetFeatureReport(0x00, NeutralFeature(0x02));
  Polls(3);
  EXPECT_EQ(batteryChanges.load(), 2);
  EXPECT_EQ(pad->OutputReportCount(), 6u);
  device->RemoveBatteryChanged(token);
  pad->SetFeatureReport(0x00, NeutralFeature(0x04));
  Polls(1);
  EXPECT_EQ(batteryChanges.load(), 2);
  EXPECT_EQ(device->Battery(), 75);
}

TEST_F(Ds3DeviceTest, AFailedWriteIsRetriedUntilThePadTakesIt) {
  auto pad = PlugDs3(Bus::Usb);
  auto device = Discover();
  ASSERT_TRUE(device);
  Polls(1);
  device->setRumble(0, 0xC8);
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), 2u);
  Sim::TakeConsoleOutput();

  // The motor-off report is lost twice; it goes at the next poll after that.
  pad->FailWrites(true);
  device->setRumble(0, 0);
  Polls(2);
  EXPECT_EQ(pad->OutputReportCount(), 2u);
  const std::string log = Sim::TakeConsoleOutput();
  EXPECT_NE(log.find("an output report could not be written; retrying"), std::string::npos);
  pad->FailWrites(false);
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), 3u);
  EXPECT_EQ(pad->OutputReports()[2], OutputFor(0, 0));
  Polls(5);
  EXPECT_EQ(pad->OutputReportCount(), 3u);
}

TEST_F(Ds3DeviceTest, AnUnpluggedPadRaisesRemovalOnceAndLeavesTheRegistry) {
  auto pad = PlugDs3(Bus::Usb);
  auto device = Discover();
  ASSERT_TRUE(device);
  std::atomic<int> removals{0};
  device->AddRemoval([&](DS4Device*) { ++removals; });
  Polls(2);
  Sim::UnplugPad(pad);
  Sim::AdvanceTime(milliseconds(1), milliseconds(200));  // the poll that fails ends its loop
  ASSERT_TRUE(Ds4Test::WaitFor([&] { return device->RunningThreadNames().empty(); }));
  EXPECT_EQ(removals.load(), 1);
  EXPECT_TRUE(device->IsDisconnecting());
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  EXPECT_EQ(DS4Devices::RetiredCount(), 1u);
  // A second removal of the same pad changes nothing in the registry.
  device->RunRemoval();
  EXPECT_EQ(DS4Devices::RetiredCount(), 1u);
  EXPECT_TRUE(DS4Devices::RegisteredPaths().empty());
  // The next pass joins it; the pad plugged again is a new driver.
  auto again = PlugDs3(Bus::Usb);
  auto replugged = DiscoverOne();
  EXPECT_EQ(DS4Devices::RetiredCount(), 0u);
  EXPECT_NE(replugged.get(), device.get());
}

TEST_F(Ds3DeviceTest, APadWhoseReportsAreTooShortIsRefusedOrWritesNoOutput) {
  // A feature report too short for its fields: no poll could be read; the pad is not taken.
  auto shortFeature = PlugDs3(Bus::Usb, "0000aaaa", Ds3Test::Ds3Caps(49, 49));
  Sim::TakeConsoleOutput();
  DS4Devices::findControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  EXPECT_EQ(shortFeature->OpenHandles(), 0);
  EXPECT_NE(Sim::TakeConsoleOutput().find("its feature report holds 49 bytes, fewer than the 50 it must; not used"),
            std::string::npos);
  // The refusal is remembered while the pad stays: later passes neither open it nor log it
  // again, and they do not ask for more passes on its account.
  const int opens = shortFeature->ReadWriteOpens();
  for (int pass = 0; pass < 3; ++pass) DS4Devices::findControllers();
  EXPECT_EQ(shortFeature->ReadWriteOpens(), opens);
  EXPECT_EQ(Sim::TakeConsoleOutput().find("not used"), std::string::npos);
  EXPECT_FALSE(DS4Devices::findControllersIfChanged(Sim::DeviceChangeGeneration()) &&
               DS4Devices::findControllersIfChanged(Sim::DeviceChangeGeneration()));
  // Gone and back: it is looked at (and refused) again.
  Sim::UnplugPad(shortFeature);
  DS4Devices::findControllers();
  shortFeature = PlugDs3(Bus::Usb, "0000aaaa", Ds3Test::Ds3Caps(49, 49));
  DS4Devices::findControllers();
  EXPECT_NE(Sim::TakeConsoleOutput().find("fewer than the 50 it must; not used"), std::string::npos);
  Sim::ResetHid();

  // An output report too short for the report: input as usual, never a write.
  auto shortOutput = PlugDs3(Bus::Usb, "0000bbbb", Ds3Test::Ds3Caps(33, 50));
  auto device = Discover();
  ASSERT_TRUE(device);
  EXPECT_NE(Sim::TakeConsoleOutput().find("its output report holds 33 bytes, fewer than the 34 it must; no rumble"),
            std::string::npos);
  device->setRumble(0xFF, 0xFF);
  Bytes f = NeutralFeature();
  f[L::Buttons2] = L::PS;
  shortOutput->SetFeatureReport(0x00, f);
  Polls(3);
  EXPECT_TRUE(device->getRawCurrentState().PS);
  DS4Devices::stopControllers();
  EXPECT_EQ(shortOutput->OutputReportCount(), 0u);
}

// --- End to end: the controller backend and the mapper, exactly as with a DualShock 4.

using namespace Korvalin;

class Ds3MapperTest : public Ds3DeviceTest {
 protected:
  void SetUp() override {
    Ds3DeviceTest::SetUp();
    Native::Sim::ResetInput();
    auto& s = AppSettings::Default();
    s.SetCustomBindings(false);
    s.SetModifierStyle(0);
    s.SetInputHardwareMouse(false);
    s.SetSwapSticks(false);
    s.SetTriggerThresholdLeft(80);
    s.SetTriggerThresholdRight(80);
    Controllers::InputMapper::Initialize();
    Controllers::InputMapper::ReleaseAll();
    // The first set-up of the process starts the rumble feedback loop (later ones find it
    // stopped by the last tear-down), after the count of sleeping loops was taken. Stopped
    // and counted again, so that count holds every loop: "two more asleep" then means the
    // pad's poll and the controller's monitor, not the feedback loop and one of them.
    Controllers::HapticFeedback::Stop();
    asleep = Sim::WaitingThreads();
  }
  void TearDown() override {
    Controllers::InputMapper::Stop();
    Controllers::ControllerManager::SetController(nullptr);
    Ds3DeviceTest::TearDown();
  }
  static std::vector<std::string> Keys() {
    std::vector<std::string> out;
    char text[16];
    for (const auto& e : Native::Sim::Journal()) {
      if (e.kind != Native::Sim::SinkEvent::Kind::Input || e.input.type != Native::InputType::Keyboard) continue;
      std::snprintf(text, sizeof text, "%s %02X", (e.input.ki.dwFlags & Native::KeyEventKeyUp) ? "up" : "down", e.input.ki.wVk);
      out.emplace_back(text);
    }
    return out;
  }
};
using Lines = std::vector<std::string>;

TEST_F(Ds3MapperTest, ButtonsSticksTriggersAndRumbleGoThroughTheMapper) {
  auto pad = PlugDs3(Bus::Usb);
  Controllers::DS4::DS4Interface discovery;
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u);
  // The pad's poll and the controller's monitor sleep.
  ASSERT_TRUE(Sim::WaitForWaitingThreads(asleep + 2));
  auto controller = std::dynamic_pointer_cast<Controllers::DS4::DS4Controller>(controllers[0]);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->GetDeviceName(), "DualShock 3");
  EXPECT_EQ(controller->Type(), Controllers::GamepadType::PlayStation);
  Controllers::ControllerManager::SetController(controller);
  Polls(1);
  EXPECT_TRUE(controller->IsAlive());
  EXPECT_EQ(controller->BatteryLevel(), 100);
  Native::Sim::ClearJournal();

  // Cross (F11) and L2 past its threshold (LeftCtrl), pressed and released.
  Bytes f = NeutralFeature();
  f[L::Buttons1] = L::Cross | L::L2;
  f[L::PressureCross] = 0x80;
  f[L::PressureL2] = 200;
  pad->SetFeatureReport(0x00, f);
  Polls(2);
  // The monitor runs when the poll has published; the keys follow on its thread.
  ASSERT_TRUE(Ds4Test::WaitFor([] { return Keys().size() >= 2; }));
  auto pressed = Keys();
  std::sort(pressed.begin(), pressed.end());
  EXPECT_EQ(pressed, (Lines{"down 7A", "down A2"}));
  pad->SetFeatureReport(0x00, NeutralFeature());
  Polls(2);
  ASSERT_TRUE(Ds4Test::WaitFor([] { return Keys().size() >= 4; }));
  auto all = Keys();
  ASSERT_EQ(all.size(), 4u);
  std::sort(all.begin() + 2, all.end());
  EXPECT_EQ(Lines(all.begin() + 2, all.end()), (Lines{"up 7A", "up A2"}));

  // The movement stick holds its direction key.
  f = NeutralFeature();
  f[L::LeftStickX] = 0xFF;
  pad->SetFeatureReport(0x00, f);
  Polls(1);
  EXPECT_EQ(controller->GetAxis(Controllers::GamepadAxis::LeftStickX), 128);
  Native::Sim::ClearJournal();
  Controllers::InputMapper::MapperPass();
  EXPECT_EQ(Keys(), (Lines{"down 44"}));

  // Rumble from the backend reaches the pad's motors and stops after its time.
  const size_t before = pad->OutputReportCount();
  const size_t sleeping = Sim::WaitingThreads();
  controller->SendRumble(0x40, 0xC8, 100);
  ASSERT_TRUE(Sim::WaitForWaitingThreads(sleeping + 1));  // the rumble stopper, just started
  Polls(1);
  ASSERT_EQ(pad->OutputReportCount(), before + 1);
  EXPECT_EQ(pad->OutputReports().back(), OutputFor(0x40, 0xC8));
  // The stopper and the poll wake in the same step; the poll after the stop writes it.
  Sim::AdvanceTime(milliseconds(98));
  EXPECT_EQ(pad->OutputReportCount(), before + 1);
  const auto took = Ds4Test::AdvanceUntil([&] { return pad->OutputReportCount() == before + 2; }, milliseconds(1),
                                          milliseconds(5));
  EXPECT_GE(took.count(), 1);
  EXPECT_LE(took.count(), 2);
  ASSERT_EQ(pad->OutputReportCount(), before + 2);
  EXPECT_EQ(pad->OutputReports().back(), OutputFor(0, 0));
  discovery.Shutdown();
}

}  // namespace
