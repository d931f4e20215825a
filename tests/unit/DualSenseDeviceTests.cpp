// The DualSense driver over virtual pads: discovery of both rows on both connections, set-up
// and its CRC retries, the input cycle, the Bluetooth CRC rule, the time-out thread on fake
// time, unplugging and stopping, output writes and their schedule, and a DualSense driving
// the mapper as a DualShock 4 does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "Controllers/ControllerManager.h"
#include "Controllers/DS4Interface.h"
#include "Controllers/InputMapper.h"
#include "ControllerTestSupport.h"
#include "settings/AppSettings.h"
#include "native/sim/SimInput.h"
#include "tests/unit/DualSenseTestPads.h"

using namespace Brackenfold::InputDevices;
using namespace DualSenseTest;
using Ds4Test::WaitFor;
using std::chrono_literals::operator""ms;

namespace {

// Plugs simulated DualSense pads into the HID stack, lets the driver read them, and checks the
// decoded state, the events and the exact bytes written back. Most tests let the registry find the
// pad; two build a driver by hand and have to stop it themselves. A test usually feeds one report,
// waits until the pad blocks in its next read, and only then looks at the state, so the input
// cycle is over. A requested rumble is written by that same cycle, so it needs a further report to
// appear. Tests of periods install fake time before they plug a pad.
class DualSensePad : public Ds4Test::PadTest {
 protected:
  // The pointer is borrowed from `device` and lasts only as long as that driver does. It is null
  // when discovery produced another driver type.
  static DualSenseDevice* AsDualSense(const std::shared_ptr<DS4Device>& device) {
    return dynamic_cast<DualSenseDevice*>(device.get());
  }
  // A driver outside the registry, set up on its own HID device.
  static std::shared_ptr<DualSenseDevice> MakeDriver(const Sim::VirtualPad& pad) {
    // Path, description and parent come from the virtual pad's configuration, so this device
    // reaches the same simulated hardware. It is opened before PostInit sets the driver up over
    // it. StartUpdate is left to the caller, which can then add its handlers before the first
    // read.
    auto hid = std::make_shared<HidDevice>(pad.Config().path, pad.Config().description, pad.Config().parent);
    hid->OpenDevice(false);
    auto driver = std::make_shared<DualSenseDevice>(hid, "DualSense", VidPidFeatureSet::DefaultDS4);
    driver->PostInit();
    return driver;
  }
  // Byte 8 carries the hat in its low nibble and the face buttons in its high one: 0x08 is a
  // released hat with no button, 0x28 adds Cross, 0x88 adds Triangle. With `bluetooth` set, the
  // finished USB layout is wrapped, so offsets here are USB offsets on both connections.
  static Bytes Report(uint8_t buttons0 = 0x08, bool bluetooth = false) {
    Bytes r = UsbReport();
    r[8] = buttons0;
    return bluetooth ? BtReport(r) : r;
  }
};

// The 48-byte rumble report a USB pad should receive: right motor at byte 3, left at byte 4,
// colour bytes 45 to 47 left at zero. The 0x06 at byte 39 is the new-firmware value, so this fits
// only a pad whose firmware counts as new.
Bytes ExpectedUsb(uint8_t right, uint8_t left) {
  Bytes r(48, 0);
  r[0] = 0x02;
  r[1] = 0x0F;
  r[2] = 0x55;
  r[3] = right;
  r[4] = left;
  r[39] = 0x06;
  r[42] = 0x02;
  r[43] = 0x02;
  return r;
}

// The report written when a pad stops: motor bytes stay zero and the three colour bytes are 0xFF.
// Byte 2 is 0x15 here against 0x55 in a rumble report, so the two cannot be mistaken for each
// other even when the rumble is zero.
Bytes EmptyUsb() {
  Bytes r(48, 0);
  r[0] = 0x02;
  r[1] = 0x0F;
  r[2] = 0x15;
  r[45] = r[46] = r[47] = 0xFF;
  return r;
}

}  // namespace

TEST_F(DualSensePad, BothRowsAreFoundAndReadOnBothConnections) {
  struct Case {
    bool bluetooth, edge;
    const char* name;
  } cases[] = {{false, false, "DualSense"}, {false, true, "DualSense Edge"}, {true, false, "DualSense"}, {true, true, "DualSense Edge"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.bluetooth ? " BT" : " USB"));
    // The fixture clears the registry and the HID stack once per test, not once per case. Without
    // this, DiscoverOne would see the previous case's pad as well and its count of one would fail.
    DS4Devices::stopControllers();
    Sim::ResetHid();
    PadOptions o;
    if (c.bluetooth) o.Bluetooth();
    if (c.edge) o.Edge();
    auto pad = PlugDualSense(o);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    auto* ds = AsDualSense(device);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(device->DeviceType(), InputDeviceType::DualSense);
    EXPECT_EQ(device->DisplayName(), c.name);
    EXPECT_EQ(device->getConnectionType(), c.bluetooth ? ConnectionType::BT : ConnectionType::USB);
    EXPECT_EQ(device->MacAddress(), "1C:A0:B8:12:34:56");
    EXPECT_EQ(device->SerialReportID(), 9);
    EXPECT_TRUE(device->IsAlive());
    EXPECT_TRUE(device->DisconnectDongle());
    auto names = device->RunningThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "DualSense Input thread: 1C:A0:B8:12:34:56"), names.end());
    // The comparison yields a bool that must equal `c.bluetooth`, so one line checks both
    // directions: the time-out thread runs over Bluetooth and is absent over USB.
    EXPECT_EQ(std::find(names.begin(), names.end(), "DualSense Timeout thread: 1C:A0:B8:12:34:56") != names.end(),
              c.bluetooth);
    // One read each shows that a good first answer is not asked for again; the retries are counted
    // in the next test.
    EXPECT_EQ(pad->FeatureReads(0x05), 1);
    EXPECT_EQ(pad->FeatureReads(0x20), 1);
    // Over Bluetooth the initial report is the one write of set-up.
    ASSERT_EQ(pad->OutputReportCount(), c.bluetooth ? 1u : 0u);
    if (c.bluetooth) {
      Bytes initial(78, 0);
      BuildDualSenseInitialBtReport(initial);
      EXPECT_EQ(pad->OutputReports()[0], initial);
    }

    // The report is filled in USB layout for all four cases and wrapped only when it is fed, so
    // the same expectations serve both connections.
    Bytes r = UsbReport();
    r[1] = 0x11;
    r[8] = 0x28;   // Cross, hat released
    r[10] = 0x40;  // the Edge's left paddle
    // Battery level 4 of 8, which must come out as the 50 percent checked below.
    r[53] = 0x04;
    std::atomic<int> batteryEvents{0};
    device->AddBatteryChanged([&](DS4Device*) { ++batteryEvents; });
    ASSERT_TRUE(FeedAndWait(*pad, *device, c.bluetooth ? BtReport(r) : r));
    const auto s = device->getRawCurrentState();
    EXPECT_TRUE(s.Cross);
    EXPECT_TRUE(s.EdgePaddleLeft);
    EXPECT_EQ(s.LeftStickX, 0x11);
    // After a single report the previous state already equals the current one, so the cycle copies
    // it over before the next read starts. FeedAndWait returns after that copy; a check made
    // earlier could still see the old value.
    EXPECT_EQ(device->getRawPreviousState().LeftStickX, 0x11);
    EXPECT_EQ(pad->NumInputBuffers(), 3u);
    EXPECT_EQ(device->Battery(), 50);
    EXPECT_EQ(batteryEvents.load(), 1);
    ASSERT_TRUE(FeedAndWait(*pad, *device, c.bluetooth ? BtReport(r) : r));
    EXPECT_EQ(batteryEvents.load(), 1);  // unchanged: not raised again
    EXPECT_EQ(pad->OutputReportCount(), c.bluetooth ? 1u : 0u);  // nothing requested: nothing written
  }
}

TEST_F(DualSensePad, FirmwareVersionAndTheFeatureCrcRetries) {
  const Bytes badFirmware = [] {
    Bytes b = FirmwareFeature(0x0214, true);
    // Byte 61 lies in the CRC, the last four bytes (60 to 63) of the 64-byte report. XOR with 0xFF
    // changes the byte whatever it held, so the report is certain to be bad.
    b[61] ^= 0xFF;
    return b;
  }();
  const Bytes badCalibration = [] {
    Bytes b = CalibrationFeature(true);
    // The same for the 41-byte calibration report, whose CRC occupies bytes 37 to 40.
    b[38] ^= 0xFF;
    return b;
  }();
  struct Case {
    const char* name;
    bool bluetooth;
    std::vector<Bytes> firmware;
    std::vector<Bytes> calibration;
    bool newFirmware;
    uint16_t version;
    // The expected read counts include the successful read: four bad firmware reports and a good
    // one make 5, two bad calibrations and a good one make 3. In the last case the single bad
    // report answers all five attempts. Set-up then gives up on the version, leaves it at 0 and
    // treats the firmware as new. The pair 0x0214 and 0x0215 pins the boundary between old and
    // new.
    int firmwareReads, calibrationReads;
  } cases[] = {
      {"USB old", false, {FirmwareFeature(0x0214, false)}, {CalibrationFeature(false)}, false, 0x0214, 1, 1},
      {"USB new", false, {FirmwareFeature(0x0215, false)}, {CalibrationFeature(false)}, true, 0x0215, 1, 1},
      {"BT good after four bad", true, {badFirmware, badFirmware, badFirmware, badFirmware, FirmwareFeature(0x0214, true)},
       {badCalibration, badCalibration, CalibrationFeature(true)}, false, 0x0214, 5, 3},
      {"BT never good", true, {badFirmware}, {badCalibration}, true, 0, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    PadOptions o;
    if (c.bluetooth) o.Bluetooth();
    // The pad is plugged without feature reports and given this case's own. That has to happen
    // before DiscoverOne, because the driver reads them during set-up.
    auto pad = PlugDualSense(o.NoFeatures());
    pad->SetFeatureReports(0x20, c.firmware);
    pad->SetFeatureReports(0x05, c.calibration);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    auto* ds = AsDualSense(device);
    EXPECT_EQ(ds->NewFirmware(), c.newFirmware);
    EXPECT_EQ(ds->FirmwareUpdateVersion(), c.version);
    EXPECT_EQ(pad->FeatureReads(0x20), c.firmwareReads);
    EXPECT_EQ(pad->FeatureReads(0x05), c.calibrationReads);
  }
  EXPECT_EQ(DualSenseDevice::DSFeatureVersion(2, 21), 0x0215);
  // Each part is cut to its low byte before joining: 0x102 gives 0x02 and 0x133 gives 0x33, hence
  // 0x0233. The line above shows the plain case, 2 and 21 giving 0x0215.
  EXPECT_EQ(DualSenseDevice::DSFeatureVersion(0x102, 0x133), 0x0233);
}

TEST_F(DualSensePad, TenBadCrcsAreDroppedAndTheEleventhRemovesThePad) {
  auto pad = PlugDualSense(PadOptions().Bluetooth());
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));
  // The bad report has Cross pressed while the good one before it has not, so decoding it by
  // mistake would show in the state.
  const Bytes bad = BtReport(Report(0x28), false);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, bad));
  EXPECT_FALSE(device->getRawCurrentState().Cross);  // dropped undecoded
  EXPECT_FALSE(device->IsDisconnecting());
  // A good report resets the count; a report of another id after a good CRC is skipped.
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));
  // This one has a valid CRC but report id 0x01, and it too has Cross pressed. The check below
  // proves that a good CRC alone is not enough for a report to be decoded.
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(Report(0x28), true, 0x01)));
  EXPECT_FALSE(device->getRawCurrentState().Cross);
  // Ten more bad reports make twenty in the test, yet the pad stays: the limit counts bad reports
  // in a row, not in total.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, bad));
  EXPECT_FALSE(device->IsDisconnecting());
  const size_t writesBefore = pad->OutputReportCount();
  pad->FeedInput(bad);  // the eleventh in a row
  // The eleventh is fed without FeedAndWait, since the end to wait for is the pad leaving the
  // registry. The output is checked straight afterwards, so the farewell report has to be written
  // before the pad is removed.
  ASSERT_TRUE(WaitFor([&] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_TRUE(device->IsDisconnecting());
  ASSERT_EQ(pad->OutputReportCount(), writesBefore + 1);
  Bytes empty(78, 0);
  BuildDualSenseEmptyReport(empty, true);
  EXPECT_EQ(pad->OutputReports().back(), empty);
}

TEST_F(DualSensePad, UnpluggedMidReadItWritesItsLineAndRemovesItself) {
  auto pad = PlugDualSense();
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> removals{0};
  device->AddRemoval([&](DS4Device*) { ++removals; });
  // The unplugging must hit a read that is already pending; otherwise the test would exercise a
  // read started on a missing pad instead.
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // Empties what discovery printed, so that the prefix check below applies to the disconnect line.
  Sim::TakeConsoleOutput();
  Sim::UnplugPad(pad);
  ASSERT_TRUE(WaitFor([&] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_TRUE(device->IsDisconnecting());
  EXPECT_EQ(removals.load(), 1);
  const std::string console = Sim::TakeConsoleOutput();
  // With a start position of 0, rfind can match only at the very beginning, so this demands that
  // the text starts with the pad's address.
  EXPECT_EQ(console.rfind("1C:A0:B8:12:34:56 ", 0), 0u) << console;
  EXPECT_NE(console.find("Z> disconnect due to read failure: "), std::string::npos) << console;
}

TEST_F(DualSensePad, StoppingARunningPadEndsItThroughTheReadFailurePathOnce) {
  auto pad = PlugDualSense();
  // The driver is built outside the registry so that the test calls StartUpdate and StopUpdate
  // itself and can count what each one does.
  auto driver = MakeDriver(*pad);
  std::atomic<int> removals{0};
  driver->AddRemoval([&](DS4Device*) { ++removals; });
  driver->StartUpdate();
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  Sim::TakeConsoleOutput();
  // A second start on a running driver only prints the line checked next; it must not create a
  // second input thread on the same device.
  driver->StartUpdate();
  EXPECT_EQ(Sim::TakeConsoleOutput(), "Thread already running for DS4: 1C:A0:B8:12:34:56\n");

  driver->StopUpdate();
  // Checked with no wait: StopUpdate returns only after the driver's threads have ended. The stop
  // makes the pending read fail, so the removal event and the disconnect line appear just as they
  // do for an unplugged pad.
  EXPECT_TRUE(driver->RunningThreadNames().empty());
  EXPECT_EQ(removals.load(), 1);
  EXPECT_NE(Sim::TakeConsoleOutput().find("> disconnect due to read failure: "), std::string::npos);
  // The failure path's empty report, then the stopper's.
  EXPECT_EQ(pad->OutputReports(), (std::vector<Bytes>{EmptyUsb(), EmptyUsb()}));
  driver->StopUpdate();  // a second stop: nothing more
  driver.reset();
  // Neither the second stop nor letting go of the driver adds an empty report, so the total stays
  // at the two of the first stop.
  EXPECT_EQ(pad->OutputReportCount(), 2u);
  EXPECT_EQ(removals.load(), 1);
}

TEST_F(DualSensePad, ABlankBluetoothMacIsNotAliveButStillReadsSticksAndButtons) {
  auto pad = PlugDualSense(PadOptions().Bluetooth().Mac("00:00:00:00:00:00"));
  auto driver = MakeDriver(*pad);
  EXPECT_FALSE(driver->IsAlive());
  std::atomic<int> motion{0};
  // Counts motion events. A pad that is not alive must raise none, although its sticks and buttons
  // are still decoded from the same report.
  driver->getSixAxis().SixAxisUpdated.Add([&](Brackenfold::DS4SixAxis*, const Brackenfold::SixAxisEventArgs&) { ++motion; });
  driver->StartUpdate();
  Bytes r = UsbReport();
  r[3] = 0x33;
  r[8] = 0x88;
  r[33] = 0x01;  // touching
  ASSERT_TRUE(FeedAndWait(*pad, *driver, BtReport(r)));
  EXPECT_EQ(driver->getRawCurrentState().RightStickX, 0x33);
  EXPECT_TRUE(driver->getRawCurrentState().Triangle);
  EXPECT_EQ(motion.load(), 0);
  // The fixture's registry clean-up does not know this driver. Its handler also holds a reference
  // to the local `motion`, which is destroyed before `driver`, so the input thread has to end
  // here.
  driver->StopUpdate();
}

TEST_F(DualSensePad, AShortUsbOutputReportRefusesOutputForThatPad) {
  Korvalin::Testing::LogCapture log;
  // A USB output report takes 48 bytes, and this pad accepts 32. The driver refuses output
  // altogether instead of sending a truncated report, so neither the rumble nor the empty report
  // of the stop may arrive.
  auto pad = PlugDualSense(PadOptions().OutputLength(32));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  EXPECT_TRUE(AsDualSense(device)->OutputRefused());
  device->setRumble(200, 200);
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report()));
  DS4Devices::stopControllers();
  EXPECT_EQ(pad->OutputReportCount(), 0u);
}

TEST_F(DualSensePad, RumbleIsWrittenOnRequestOnChangeAndEvery4000MsWhileAMotorRuns) {
  // Has to exist before the pad is discovered, so that the driver's output schedule starts on fake
  // time. The 4000 ms period then moves only through AdvanceTime.
  Sim::FakeTimeScope fake;
  auto pad = PlugDualSense();
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  auto feed = [&] { return FeedAndWait(*pad, *device, Report()); };
  ASSERT_TRUE(feed());
  EXPECT_EQ(pad->OutputReportCount(), 0u);

  device->setRumble(0x80, 0xFF);
  device->setRumble(0x80, 0xFF);  // repeated before the cycle: one write
  ASSERT_TRUE(feed());
  ASSERT_EQ(pad->OutputReportCount(), 1u);
  EXPECT_EQ(pad->OutputReports()[0], ExpectedUsb(0x80, 0xFF));
  ASSERT_TRUE(feed());
  EXPECT_EQ(pad->OutputReportCount(), 1u);
  device->setRumble(0x80, 0xFF);  // the same strengths requested again: written again
  ASSERT_TRUE(feed());
  EXPECT_EQ(pad->OutputReportCount(), 2u);

  // Both rumble writes happened at fake time 0, so 3999 ms is the last moment without a resend and
  // the added millisecond reaches exactly 4000.
  Sim::AdvanceTime(3999ms);
  ASSERT_TRUE(feed());
  EXPECT_EQ(pad->OutputReportCount(), 2u);
  Sim::AdvanceTime(1ms);
  ASSERT_TRUE(feed());
  ASSERT_EQ(pad->OutputReportCount(), 3u);  // the resend
  EXPECT_EQ(pad->OutputReports()[2], ExpectedUsb(0x80, 0xFF));

  device->setRumble(0, 0);
  ASSERT_TRUE(feed());
  ASSERT_EQ(pad->OutputReportCount(), 4u);
  EXPECT_EQ(pad->OutputReports()[3], ExpectedUsb(0, 0));
  Sim::AdvanceTime(9000ms);
  ASSERT_TRUE(feed());
  EXPECT_EQ(pad->OutputReportCount(), 4u);  // off: no resends

  // A lost write is not taken as written: the motor-off that failed goes out next cycle.
  device->setRumble(50, 60);
  ASSERT_TRUE(feed());
  device->setRumble(0, 0);
  // The attempt in this cycle fails and is not counted as an output report. The driver must still
  // remember 50 and 60 as last written; had it recorded the zeros, the motors would keep running
  // and the next cycle would see nothing to send.
  pad->FailWrites(true);
  ASSERT_TRUE(feed());
  pad->FailWrites(false);
  ASSERT_TRUE(feed());
  ASSERT_EQ(pad->OutputReportCount(), 6u);
  EXPECT_EQ(pad->OutputReports()[4], ExpectedUsb(50, 60));
  EXPECT_EQ(pad->OutputReports()[5], ExpectedUsb(0, 0));

  // After a stop nothing is written but the empty report.
  device->setRumble(9, 9);
  DS4Devices::stopControllers();
  Sim::AdvanceTime(5000ms);
  const auto all = pad->OutputReports();
  ASSERT_GE(all.size(), 7u);
  // Indexes 0 to 5 are the six writes checked above. A stop may leave more than one empty report,
  // so the number is open while the content is not.
  for (size_t i = 6; i < all.size(); ++i) EXPECT_EQ(all[i], EmptyUsb());
}

// Over Bluetooth every output report has the length the pad's capabilities give (Windows
// takes no shorter one): the report in front, its CRC over its own 74 bytes, zeros after it.
TEST_F(DualSensePad, BluetoothOutputReportsHaveTheCapabilitiesLength) {
  // At 78 there is no tail and the zero check below runs over an empty range; at 547 it covers the
  // 469 bytes after the report. The registry is already empty at each pass because the loop body
  // ends with a stop.
  for (const int16_t length : {int16_t{78}, int16_t{547}}) {
    SCOPED_TRACE(length);
    Sim::ResetHid();
    auto pad = PlugDualSense(PadOptions().Bluetooth().BtOutputLength(length));
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    device->setRumble(1, 2);
    ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));
    DS4Devices::stopControllers();
    const auto all = pad->OutputReports();
    ASSERT_GE(all.size(), 3u);  // the first report, the rumble, the empty report of the stop
    for (const auto& sent : all) {
      ASSERT_EQ(sent.size(), static_cast<size_t>(length));
      EXPECT_EQ(sent[0], 0x31);
      EXPECT_EQ(Ds4Test::Le32(sent, 74), ZlibCrc(0xA2, sent.data(), 74));
      EXPECT_TRUE(std::all_of(sent.begin() + 78, sent.end(), [](uint8_t b) { return b == 0; }));
    }
    // Index 1 is the rumble, since the initial report of set-up comes first. The motors sit at
    // bytes 4 and 5, one further than in the USB layout.
    EXPECT_EQ(all[1][4], 1);
    EXPECT_EQ(all[1][5], 2);
  }
}

TEST_F(DualSensePad, BluetoothRumbleCarriesItsCrcAndTheOldFirmwareFlag) {
  // Version 0x0100 lies below the boundary, so byte 40 (USB byte 39, moved by one) must be 0x02
  // where new firmware gets 0x06.
  auto pad = PlugDualSense(PadOptions().Bluetooth().Firmware(0x0100));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  device->setRumble(1, 2);
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));
  ASSERT_EQ(pad->OutputReportCount(), 2u);
  const Bytes sent = pad->OutputReports()[1];
  ASSERT_EQ(sent.size(), 78u);
  EXPECT_EQ(sent[0], 0x31);
  EXPECT_EQ(sent[1], 0x02);
  EXPECT_EQ(sent[4], 1);
  EXPECT_EQ(sent[5], 2);
  EXPECT_EQ(sent[40], 0x02);
  EXPECT_EQ(Ds4Test::Le32(sent, 74), ZlibCrc(0xA2, sent.data(), 74));
}

TEST_F(DualSensePad, TheTimeOutFiresAfterAWholeSilentPeriodAndAStopInterruptsItsSleep) {
  Sim::FakeTimeScope fake;
  // The number of threads already waiting on fake time is the baseline; later checks compare
  // against it, so other sleepers do not disturb them.
  const size_t waiting = Sim::WaitingThreads();
  auto pad = PlugDualSense(PadOptions().Bluetooth());
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> timeouts{0};
  device->AddTimedOut([&](DS4Device*) { ++timeouts; });
  // The thread has to be asleep before the clock moves. Otherwise it would start its period from
  // the later time and the 3000 ms steps would no longer line up with it.
  ASSERT_TRUE(Sim::WaitForWaitingThreads(waiting + 1));  // the time-out thread sleeps
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));  // disarms it
  Sim::AdvanceTime(3000ms);
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_FALSE(device->IsSilent());
  // A whole period without a report: the thread fires and ends (so it never settles back).
  Sim::AdvanceTime(3000ms, 50ms);
  ASSERT_TRUE(WaitFor([&] { return timeouts.load() == 1; }));
  EXPECT_TRUE(device->IsSilent());
  EXPECT_EQ(pad->FeatureReads(0x09), 1);
  // A silent pad is still being read: the next report clears the flag, and the pad stays in the
  // registry, as the count of two below confirms.
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report(0x08, true)));
  EXPECT_FALSE(device->IsSilent());

  // A second pad whose time-out thread sleeps: the stop does not wait for the period.
  auto other = PlugDualSense(PadOptions().Bluetooth().Mac("1C:A0:B8:00:00:02"));
  DS4Devices::findControllers();
  ASSERT_EQ(DS4Devices::getDS4Controllers().size(), 2u);
  // Still only one above the baseline with two pads, because the first pad's time-out thread ended
  // when it fired.
  ASSERT_TRUE(Sim::WaitForWaitingThreads(waiting + 1));
  // Fake time stands still here, so a stop that waited for the sleeping thread's period would
  // never return. The final count proves that the thread was woken and has gone.
  DS4Devices::stopControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
  EXPECT_EQ(Sim::WaitingThreads(), waiting);
}

namespace {

// Reduces the input journal to its keyboard events, in order, as texts such as "down 7A". Events
// of other kinds are skipped, so they do not disturb the counts the test waits on.
std::vector<std::string> KeysSent() {
  std::vector<std::string> out;
  char text[32];
  for (const auto& e : Korvalin::Native::Sim::Journal()) {
    if (e.kind != Korvalin::Native::Sim::SinkEvent::Kind::Input || e.input.type != Korvalin::Native::InputType::Keyboard)
      continue;
    std::snprintf(text, sizeof text, "%s %02X", (e.input.ki.dwFlags & Korvalin::Native::KeyEventKeyUp) ? "up" : "down",
                  e.input.ki.wVk);
    out.emplace_back(text);
  }
  return out;
}

}  // namespace

TEST_F(DualSensePad, ADualSenseDrivesTheMapperLikeADualShock4) {
  using namespace Korvalin::Controllers;
  auto& settings = Korvalin::AppSettings::Default();
  // These settings are shared by the process, so the test sets the ones it depends on instead of
  // trusting what ran before it.
  settings.SetCustomBindings(false);
  settings.SetModifierStyle(0);
  Korvalin::Native::Sim::ResetInput();
  InputMapper::Initialize();
  InputMapper::ReleaseAll();
  // The destructor also runs when an ASSERT leaves the test early. Being declared before the pad
  // and the discovery object, it is destroyed after them, so the mapper is stopped last.
  struct LeaveClean {
    ~LeaveClean() {
      InputMapper::Stop();
      ControllerManager::SetController(nullptr);
    }
  } leaveClean;

  auto pad = PlugDualSense();
  DS4::DS4Interface discovery;
  auto controllers = discovery.ControllersSnapshot();
  ASSERT_EQ(controllers.size(), 1u);
  ControllerManager::SetController(controllers[0]);
  // Drops any input recorded during set-up, so the list compared below starts with the first
  // press.
  Korvalin::Native::Sim::ClearJournal();

  pad->FeedInput(Report(0x28));  // Cross, held over two reports
  pad->FeedInput(Report(0x28));
  // The release is fed only after the press has been journalled. The exact comparison below then
  // also shows that the second report with Cross held produced no second key-down.
  ASSERT_TRUE(WaitFor([] { return KeysSent().size() >= 1; }));
  pad->FeedInput(Report());
  ASSERT_TRUE(WaitFor([] { return KeysSent().size() >= 2; }));
  EXPECT_EQ(KeysSent(), (std::vector<std::string>{"down 7A", "up 7A"}));  // the default binding of Cross

  // Rumble from the backend reaches the pad's output report.
  controllers[0]->SendRumble(0x40, 0x20, 1000);
  // The request alone writes nothing; this report gives the driver the cycle in which it goes out.
  pad->FeedInput(Report());
  ASSERT_TRUE(pad->WaitForOutputReports(1, std::chrono::seconds(10)));
  const Bytes sent = pad->OutputReports()[0];
  // Only a running motor is required, so the test does not depend on how the backend scales the
  // two strengths.
  EXPECT_TRUE(sent[3] != 0 || sent[4] != 0);
  discovery.Shutdown();
}
