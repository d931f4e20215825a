// Output reports: rumble and light bar over USB, the adapter and Bluetooth, compared byte for
// byte (CRC included), change detection, keep-alive and the haptic value types.
#include "tests/unit/Ds4TestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;

namespace {

// Plugs virtual pads into the simulated HID stack and compares each report they receive with one
// built here by hand. A request such as setRumble is followed by FeedAndWait, which runs one input
// cycle, and the pad's write count and bytes are read after that. Set-up already writes one
// report, so index 0 is that one and rumble starts at index 1. The last two tests look at the
// haptic value types and at two threads working at once.
class Ds4Output : public PadTest {};

// The USB report the pad must receive for these motors (32 bytes: the device's output length).
Bytes ExpectedUsb(uint8_t right, uint8_t left) {
  // Bytes left at zero are compared too, so a stray value anywhere in the 32 bytes fails the test.
  Bytes r(32, 0);
  r[0] = 0x05;
  r[1] = 0x07;
  r[2] = 0x04;
  r[4] = right;
  r[5] = left;
  return r;
}

// The Bluetooth report: 78 bytes with the CRC over 0xA2 and bytes 0-73, in a 334-byte buffer.
Bytes ExpectedBt(uint8_t right, uint8_t left) {
  Bytes r(334, 0);
  r[0] = 0x11;
  r[1] = 0xC0;
  r[3] = 0x07;
  r[4] = 0x04;
  r[6] = right;
  r[7] = left;
  // The CRC comes last because it covers the motor bytes 6 and 7. It fills bytes 74-77, and the
  // remaining 256 bytes of the buffer stay zero.
  PutLe32(r, 74, ZlibCrc(0xA2, r.data(), 74));
  return r;
}

}  // namespace

TEST_F(Ds4Output, SetUpSendsTheFirstReportForced) {
  auto usb = PlugDs4(Link::Usb);
  // PadOptions gives both pads the same MAC by default, so the second one needs its own to count
  // as a separate pad.
  auto bt = PlugDs4(PadOptions(Link::Bluetooth).Mac("AA:BB:CC:DD:EE:03"));
  DS4Devices::findControllers();
  ASSERT_EQ(usb->OutputReportCount(), 1u);
  ASSERT_EQ(bt->OutputReportCount(), 1u);
  EXPECT_EQ(usb->OutputReports()[0], ExpectedUsb(0, 0));
  EXPECT_EQ(bt->OutputReports()[0], ExpectedBt(0, 0));
  const Bytes sent = bt->OutputReports()[0];
  EXPECT_EQ(Le32(sent, 74), ZlibCrc(0xA2, sent.data(), 74));
}

TEST_F(Ds4Output, BluetoothRumbleIsWrittenOnceWhenItChanges) {
  auto pad = PlugDs4(Link::Bluetooth);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(UsbReport())));
  const size_t before = pad->OutputReportCount();  // nothing changed: nothing written
  EXPECT_EQ(before, 1u);
  // The light motor comes first: 200 must land in byte 6 and 55 in byte 7.
  device->setRumble(200, 55);
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(UsbReport())));
  ASSERT_EQ(pad->OutputReportCount(), 2u);
  EXPECT_EQ(pad->OutputReports()[1], ExpectedBt(200, 55));
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(UsbReport())));
  EXPECT_EQ(pad->OutputReportCount(), 2u);  // the cycle after writes nothing
  device->setRumble(0, 0);
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(UsbReport())));
  ASSERT_EQ(pad->OutputReportCount(), 3u);
  EXPECT_EQ(pad->OutputReports()[2], ExpectedBt(0, 0));
}

TEST_F(Ds4Output, UsbWritesEveryCycleWhileAMotorRuns) {
  for (Link link : {Link::Usb, Link::Dongle}) {
    SCOPED_TRACE(static_cast<int>(link));
    // SetUp runs once per test, not once per link, so the second pass has to empty the registry
    // and the HID stack itself.
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = PlugDs4(link);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
    EXPECT_EQ(pad->OutputReportCount(), 1u);
    device->setRumble(0x80, 0xFF);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
    // One set-up report plus one for each of the three cycles, although the strengths did not
    // change in between. Over Bluetooth the same repeat writes nothing.
    ASSERT_EQ(pad->OutputReportCount(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(pad->OutputReports()[i], ExpectedUsb(0x80, 0xFF));
    device->setRumble(0, 0);
    ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
    ASSERT_EQ(pad->OutputReportCount(), 5u);  // the change itself is written
    EXPECT_EQ(pad->OutputReports()[4], ExpectedUsb(0, 0));
    ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
    EXPECT_EQ(pad->OutputReportCount(), 5u);  // back to the baseline: nothing written
  }
}

TEST_F(Ds4Output, PadWithoutOutputDataNeverWrites) {
  // The capabilities are those of an ordinary USB pad, yet even the set-up report is missing here:
  // the count stays 0, not 1.
  auto pad = PlugDs4(PadOptions().Ids(0x0F0D, 0x00EE).NoCalibration());
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  device->setRumble(10, 10);
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  EXPECT_EQ(pad->OutputReportCount(), 0u);
}

TEST_F(Ds4Output, FailedWriteStopsTheOutputSide) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->ExitOutputThread());
  // Writes start to fail only now, so the set-up report has gone through and the rumble write is
  // the first to be lost.
  pad->FailWrites(true);
  device->setRumble(1, 2);
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  EXPECT_TRUE(device->ExitOutputThread());
  const auto names = device->RunningThreadNames();
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("DS4 Arr Copy"); }), 0);
  EXPECT_FALSE(device->IsDisconnecting());  // the input side goes on
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  // Two reports were fed, one of them after the failed write, and both were counted.
  EXPECT_EQ(device->getRawCurrentState().SnapshotNumber, 2u);
}

TEST_F(Ds4Output, HapticStateMergeAndEquality) {
  DS4HapticState a, b;
  b.RumbleChanged = true;
  // RumbleChanged takes no part in equality; the motor strengths do.
  EXPECT_EQ(a, b);
  b.Rumble.LeftHeavySlowMotor = 1;
  EXPECT_NE(a, b);
  EXPECT_TRUE(b.IsRumbleSet());
  DS4LightbarState light;
  EXPECT_FALSE(light.IsLightBarSet());
  light.ForcedOff = true;
  EXPECT_TRUE(light.IsLightBarSet());

  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  // Zero strengths are an explicit request to stop, marked by MotorsForcedOff. MergeStates uses
  // the mark up: it is clear on both sides afterwards, and only RumbleChanged remains.
  device->setRumble(0, 0);
  EXPECT_TRUE(device->RequestedHaptics().Rumble.MotorsForcedOff);
  device->MergeStates();
  EXPECT_FALSE(device->RequestedHaptics().Rumble.MotorsForcedOff);
  EXPECT_FALSE(device->OutputHaptics().Rumble.MotorsForcedOff);
  EXPECT_TRUE(device->OutputHaptics().RumbleChanged);
  device->RightLightFastRumble(9);  // later merges copy nothing until setRumble again
  device->MergeStates();
  EXPECT_EQ(device->OutputHaptics().Rumble.RightLightFastMotor, 9);
  EXPECT_FALSE(device->OutputHaptics().RumbleChanged);
}

TEST_F(Ds4Output, TimeOutAndInputThreadSendersDoNotCollide) {
  // Rumble set from another thread while reports stream in: every written report is whole.
  auto pad = PlugDs4(Link::Bluetooth);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<bool> stop{false};
  std::thread rumbler([&] {
    for (uint8_t v = 0; !stop; ++v) device->setRumble(v, static_cast<uint8_t>(255 - v));
  });
  for (int i = 0; i < 200; ++i) pad->FeedInput(BtReport(UsbReport()));
  ASSERT_TRUE(pad->WaitForReportsDelivered(200, std::chrono::seconds(20)));
  // Delivery only means that the last read completed. The blocked read shows that its cycle, with
  // any write, is over too.
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  stop = true;
  rumbler.join();
  // Which strengths a report carries depends on timing, so only its size and CRC are checked. A
  // motor byte changed after the CRC was computed would show up here.
  for (const auto& report : pad->OutputReports()) {
    ASSERT_EQ(report.size(), 334u);
    EXPECT_EQ(Le32(report, 74), ZlibCrc(0xA2, report.data(), 74));
  }
}
