// The DualShock 4 input loop over virtual pads: byte-exact reports decoded into snapshots on
// USB, through the wireless adapter and over Bluetooth (with good and broken CRCs).
#include <atomic>

#include "tests/unit/Ds4TestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;

namespace {

class Ds4Input : public PadTest {};

// A report with a recognisable value in nearly every field, so that two swapped fields show up.
// ExpectFullReport holds the decoded side of these bytes; change the two together.
Bytes FullReport() {
  Bytes r = UsbReport();
  r[1] = 0x11;  // left X
  r[2] = 0x22;  // left Y
  r[3] = 0x33;  // right X
  r[4] = 0x44;  // right Y
  r[5] = 0x80 | 0x10 | 0x03;  // Triangle, Square, hat 3 (right+down)
  r[6] = 0x80 | 0x20 | 0x08 | 0x01;  // R3, Options, R2 digital, L1
  // 42 << 2 is 0xA8, and the two button bits make it 0xAB. The counter has six bits, so 63 is its
  // highest value.
  r[7] = (0x2A << 2) | 0x01 | 0x02;  // counter 42, PS, touch click
  r[8] = 0x99;  // L2
  r[9] = 0xAA;  // R2
  r[10] = 0x34;
  r[11] = 0x12;  // time stamp 0x1234
  r[30] = 0x10 | 0x05;  // cable, level 5
  r[33] = 1;
  // The number of touch packets that follow.
  r[34] = 0x07;  // touch packet counter
  r[35] = 0x05;  // contact 0: active, id 5
  // A position packs two 12-bit values into three bytes. X takes the first byte and the low half
  // of the second, 0x34 and 0x2, giving 0x234; Y takes the high half of the second and the whole
  // third, 0x1 and 0x56, giving 0x561.
  r[36] = 0x34;
  r[37] = 0x12;
  r[38] = 0x56;  // x 0x234, y 0x561
  r[39] = 0x86;  // contact 1: not touching, id 6
  return r;
}

// Holds just for the first report of a newly found pad: the snapshot number must be 1 and the
// total time must be the stamp counted from zero, 4660 * 16 / 3 = 24853 microseconds.
void ExpectFullReport(const DS4State& s) {
  EXPECT_EQ(s.LeftStickX, 0x11);
  EXPECT_EQ(s.LeftStickY, 0x22);
  EXPECT_EQ(s.RightStickX, 0x33);
  EXPECT_EQ(s.RightStickY, 0x44);
  EXPECT_TRUE(s.Triangle);
  EXPECT_TRUE(s.Square);
  EXPECT_FALSE(s.Circle);
  EXPECT_FALSE(s.Cross);
  EXPECT_FALSE(s.DpadUp);
  EXPECT_TRUE(s.DpadRight);
  EXPECT_TRUE(s.DpadDown);
  EXPECT_FALSE(s.DpadLeft);
  EXPECT_TRUE(s.R3);
  EXPECT_FALSE(s.L3);
  EXPECT_TRUE(s.Options);
  EXPECT_FALSE(s.Share);
  EXPECT_TRUE(s.R2Pressed);
  EXPECT_FALSE(s.L2Pressed);
  EXPECT_FALSE(s.R1);
  EXPECT_TRUE(s.L1);
  EXPECT_TRUE(s.PS);
  EXPECT_TRUE(s.TouchClick);
  EXPECT_TRUE(s.TouchClickCopy);
  EXPECT_EQ(s.ReportCounter, 42);
  EXPECT_EQ(s.L2, 0x99);
  EXPECT_EQ(s.L2Copy, 0x99);
  EXPECT_EQ(s.R2, 0xAA);
  EXPECT_EQ(s.R2Copy, 0xAA);
  EXPECT_EQ(s.ReportTimeStamp16, 0x1234);
  // The cable bit is set, so the level is taken out of 11, which gives 45.
  EXPECT_EQ(s.BatteryPercent, 5 * 100 / 11);
  EXPECT_EQ(s.TouchCounter, 0x07);
  EXPECT_TRUE(s.TouchActive0);
  EXPECT_FALSE(s.TouchActive1);
  EXPECT_EQ(s.TouchId0, 5);
  EXPECT_EQ(s.TouchId1, 6);
  EXPECT_TRUE(s.TouchAny);
  EXPECT_FALSE(s.TouchBoth);
  // The side comes from the X position, here 0x234 or 564.
  EXPECT_TRUE(s.TouchOnLeft);
  EXPECT_FALSE(s.TouchOnRight);
  EXPECT_EQ(s.TouchContact0, (Brackenfold::TouchContact{true, 5, 0x234, 0x561, 0x05}));
  EXPECT_EQ(s.TouchContact1.Active, false);
  EXPECT_EQ(s.TouchContact1.Id, 6);
  // Raw keeps the whole status byte. Its high bit means not touching and the other seven are the
  // id, so 0x86 is a lifted contact that still has id 6.
  EXPECT_EQ(s.TouchContact1.Raw, 0x86);
  EXPECT_EQ(s.SnapshotNumber, 1u);
  EXPECT_EQ(s.TotalMicroseconds, 0x1234u * 16 / 3);
  EXPECT_NE(s.ReadTime.ticks, 0);
}

}  // namespace

TEST_F(Ds4Input, EveryFieldOfAReportOnEachConnection) {
  for (Link link : {Link::Usb, Link::Dongle, Link::Bluetooth}) {
    SCOPED_TRACE(static_cast<int>(link));
    // Each link starts from an empty registry and a reset simulation, so the pad of the previous
    // round cannot be the one discovered.
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = PlugDs4(link);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    // Discovery alone does not make a pad alive; the first decoded report does, as checked below.
    EXPECT_FALSE(device->IsAlive());
    ASSERT_TRUE(FeedAndWait(*pad, *device, link == Link::Bluetooth ? BtReport(FullReport()) : FullReport()));
    ExpectFullReport(device->getRawCurrentState());
    // After a single report the previous snapshot equals the current one, so a caller that
    // compares the two sees no change.
    ExpectFullReport(device->getRawPreviousState());
    EXPECT_TRUE(device->IsAlive());
    EXPECT_EQ(device->Battery(), 45);
    EXPECT_TRUE(device->isCharging());
  }
}

// The hat counts clockwise from up in eighth turns, so odd values set two neighbouring directions.
// 8 and above mean released.
TEST_F(Ds4Input, DpadHatValues) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  struct Case {
    uint8_t hat;
    bool up, right, down, left;
  } cases[] = {{0, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 0, 1, 0, 0}, {3, 0, 1, 1, 0}, {4, 0, 0, 1, 0}, {5, 0, 0, 1, 1},
               {6, 0, 0, 0, 1}, {7, 1, 0, 0, 1}, {8, 0, 0, 0, 0}, {9, 0, 0, 0, 0}, {15, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[5] = c.hat;
    ASSERT_TRUE(FeedAndWait(*pad, *device, r));
    const auto s = device->getRawCurrentState();
    EXPECT_EQ(s.DpadUp, c.up) << int(c.hat);
    EXPECT_EQ(s.DpadRight, c.right) << int(c.hat);
    EXPECT_EQ(s.DpadDown, c.down) << int(c.hat);
    EXPECT_EQ(s.DpadLeft, c.left) << int(c.hat);
  }
}

// The event follows the percentage, not the raw byte. From 0x08 to 0x1B and on to 0x1F the cable
// and level change but the value stays 100, so nothing is raised. From 0x04 to 0x14 the level
// stays 4, yet plugging in moves the value from 50 to 36 and does raise it.
TEST_F(Ds4Input, BatteryLevelsAndChangeEvent) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> changes{0};
  device->AddBatteryChanged([&](DS4Device*) { ++changes; });
  struct Case {
    uint8_t byte30;
    int percent;
  } cases[] = {{0x08, 100}, {0x1B, 100}, {0x1F, 100}, {0x04, 50}, {0x14, 36}, {0x00, 0}};
  int expectedChanges = 0;
  // The value before the first report is read from the device, so the first row counts as a change
  // only if it really differs.
  int last = device->Battery();
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[30] = c.byte30;
    ASSERT_TRUE(FeedAndWait(*pad, *device, r));
    EXPECT_EQ(device->Battery(), c.percent) << std::hex << int(c.byte30);
    EXPECT_EQ(device->getRawCurrentState().BatteryPercent, c.percent);
    if (c.percent != last) ++expectedChanges;
    last = c.percent;
  }
  EXPECT_EQ(changes, expectedChanges);
}

TEST_F(Ds4Input, PadWithoutBatteryReadingReports99AndNoEvent) {
  auto pad = PlugDs4(PadOptions().Mac("AA:BB:CC:DD:EE:01").Ids(0x0F0D, 0x00EE).NoCalibration());  // Hori PS4 Mini
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> changes{0};
  device->AddBatteryChanged([&](DS4Device*) { ++changes; });
  Bytes r = UsbReport();
  // Read as a level, this byte would give 37 percent; the fixed 99 shows that it is not used.
  r[30] = 0x03;
  ASSERT_TRUE(FeedAndWait(*pad, *device, r));
  EXPECT_EQ(device->Battery(), 99);
  EXPECT_EQ(device->getRawCurrentState().BatteryPercent, 99);
  EXPECT_TRUE(device->IsAlive());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(pad->OutputReportCount(), 0u);  // no output data either
}

TEST_F(Ds4Input, TimeStampWrapAndRepeat) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  Bytes r = UsbReport();
  r[10] = 0xFA;
  r[11] = 0xFF;  // 65530
  ASSERT_TRUE(FeedAndWait(*pad, *device, r));
  // The total after the first report is kept because that report already counted 65530 units from
  // zero. Only the difference to the next one shows the wrap.
  const auto first = device->getRawCurrentState().TotalMicroseconds;
  r[10] = 4;
  r[11] = 0;
  ASSERT_TRUE(FeedAndWait(*pad, *device, r));
  const auto s = device->getRawCurrentState();
  EXPECT_EQ(s.TotalMicroseconds - first, 53u);  // 10 counts
  EXPECT_DOUBLE_EQ(s.ElapsedSeconds, 53 * 0.000001);
  ASSERT_TRUE(FeedAndWait(*pad, *device, r));  // same stamp: measured cycle time instead
  const auto repeat = device->getRawCurrentState();
  // The measured time depends on the machine running the test, so just a wide range is checked.
  EXPECT_GE(repeat.ElapsedSeconds, 0.0);
  EXPECT_LT(repeat.ElapsedSeconds, 10.0);
  EXPECT_EQ(repeat.SnapshotNumber, 3u);
}

TEST_F(Ds4Input, TouchPacketCountIsClampedToTheReport) {
  // A USB report holds three touch packets; the Bluetooth report four before its CRC. A larger
  // count must neither read past the report nor decode the padding after it as touches.
  struct LinkCase {
    Link link;
    int fit;
  } links[] = {{Link::Usb, 3}, {Link::Bluetooth, 4}};
  for (const auto& l : links) {
    SCOPED_TRACE(static_cast<int>(l.link));
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = PlugDs4(l.link);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    for (uint8_t count : {0, 1, 3, 4, 5, 255}) {
      Bytes r = UsbReport();
      r.resize(static_cast<size_t>(34 + 9 * l.fit - 1), 0);  // the USB-layout bytes before any CRC
      r[33] = count;
      // Each packet gets its own counter value, so the snapshot tells which packet was read last.
      // The contacts are all lifted, so the position alone decides the side flags.
      for (int k = 0; k < l.fit; ++k) {
        r[static_cast<size_t>(34 + 9 * k)] = static_cast<uint8_t>(0xA0 + k);
        r[static_cast<size_t>(35 + 9 * k)] = 0x80;
        r[static_cast<size_t>(39 + 9 * k)] = 0x80;
      }
      r[static_cast<size_t>(37 + 9 * (l.fit - 1))] = 0x03;  // last packet's first contact at x 768: on the right
      if (l.link == Link::Usb) r.resize(64);
      // The index of the packet that must win. Count 0 still reads the first one, giving 0; count
      // 255 gives 2 on USB and 3 over Bluetooth.
      const int last = std::min<int>(std::max<int>(count, 1), l.fit) - 1;
      ASSERT_TRUE(FeedAndWait(*pad, *device, l.link == Link::Bluetooth ? BtReport(r) : r));
      const auto s = device->getRawCurrentState();
      EXPECT_EQ(s.TouchCounter, 0xA0 + last) << int(count);
      EXPECT_FALSE(s.TouchActive0) << int(count);
      EXPECT_EQ(s.TouchOnRight, last == l.fit - 1) << int(count);
      // Exactly one side is set, even though no finger is down.
      EXPECT_NE(s.TouchOnLeft, s.TouchOnRight);
    }
    // A count that is too large is cut down and is not treated as a failed read.
    EXPECT_FALSE(device->IsDisconnecting());
  }
}

TEST_F(Ds4Input, DongleLinkFollowsBitTwoOfByte31) {
  auto pad = PlugDs4(Link::Dongle);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->isSynced());  // the adapter answered with a valid MAC
  std::atomic<int> syncChanges{0};
  device->SyncChange.Add([&](DS4Device*) { ++syncChanges; });
  struct Case {
    uint8_t byte31;
    bool linked;
  } cases[] = {{0x00, true}, {0x01, true}, {0x02, true}, {0x04, false}, {0x07, false}, {0x03, true}};
  // Matches the state checked above, before any report. The rows then change it twice, at the
  // first 0x04 and at the final 0x03; 0x07 after 0x04 is still unlinked and must not raise the
  // event again.
  bool wasLinked = true;
  int expected = 0;
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[31] = c.byte31;
    ASSERT_TRUE(FeedAndWait(*pad, *device, r));
    EXPECT_EQ(device->isSynced(), c.linked) << int(c.byte31);
    if (c.linked != wasLinked) ++expected;
    wasLinked = c.linked;
  }
  EXPECT_EQ(syncChanges, expected);
}

TEST_F(Ds4Input, BluetoothCrcFailuresDisconnectOnlyAtTheEleventh) {
  auto pad = PlugDs4(Link::Bluetooth);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> removals{0};
  device->AddRemoval([&](DS4Device*) { ++removals; });
  Bytes good = UsbReport();
  good[1] = 0x10;
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(good)));
  Bytes changed = UsbReport();
  changed[1] = 0xF0;
  // Two rounds make twenty bad reports in total, more than the limit, but never more than ten in a
  // row. The pad stays connected only because the good report between them clears the count.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(changed, false)));
    EXPECT_FALSE(device->IsDisconnecting());
    EXPECT_EQ(device->getRawCurrentState().LeftStickX, 0x10);  // nothing decoded
    ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(good)));  // one good report resets the count
  }
  // A valid CRC with another report id is ignored.
  ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(changed, true, 0x01)));
  EXPECT_EQ(device->getRawCurrentState().LeftStickX, 0x10);
  // Only the three good reports were numbered: the one before the loop and one at the end of each
  // round. Neither a broken CRC nor another report id makes a snapshot.
  EXPECT_EQ(device->getRawCurrentState().SnapshotNumber, 3u);

  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, BtReport(changed, false)));
  EXPECT_FALSE(device->IsDisconnecting());
  // The eleventh failure in a row ends the connection, so the test waits for the disconnect and
  // for the registry to empty, not for another finished cycle.
  pad->FeedInput(BtReport(changed, false));
  ASSERT_TRUE(WaitFor([&] { return device->IsDisconnecting(); }));
  ASSERT_TRUE(WaitFor([&] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_EQ(removals, 1);
  EXPECT_FALSE(device->HidDevice().IsOpen());
}

TEST_F(Ds4Input, BluetoothRowReadInUsbLayoutWithoutCrc) {
  // Razer Raiju TE BT: input in the USB layout over Bluetooth.
  auto pad = PlugDs4(PadOptions(Link::Bluetooth).Mac("AA:BB:CC:DD:EE:02").Ids(0x1532, 0x100A).NoCalibration());
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  Bytes r = UsbReport();
  r[1] = 0x42;
  // The report goes in bare, without the BtReport wrapping or a CRC. A decoder that expected the
  // Bluetooth layout would not find 0x42 at byte 1.
  ASSERT_TRUE(FeedAndWait(*pad, *device, r));
  EXPECT_EQ(device->getRawCurrentState().LeftStickX, 0x42);
  EXPECT_EQ(device->getRawCurrentState().BatteryPercent, 99);
}

TEST_F(Ds4Input, UnplugMidReadRemovesThePad) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> removals{0};
  device->AddRemoval([&](DS4Device*) { ++removals; });
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  // The pad is pulled only once its input thread is waiting in a read, so the failure comes from a
  // read in progress.
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(5)));
  Sim::UnplugPad(pad);
  // The registry's own removal handler runs before this test's, on the pad's input thread:
  // wait for both.
  ASSERT_TRUE(WaitFor([&] { return DS4Devices::getDS4Controllers().empty() && removals.load() > 0; }));
  EXPECT_TRUE(device->IsDisconnecting());
  EXPECT_NE(Sim::TakeConsoleOutput().find("> disconnect due to read failure: 1167"), std::string::npos);
  // The next pass joins the pad's threads from this thread.
  DS4Devices::findControllers();
  EXPECT_TRUE(device->RunningThreadNames().empty());
  EXPECT_EQ(removals.load(), 1);  // once, now that no thread of the pad is left to raise it
  // Once its threads are joined, the pad must also leave the registry's list of retired devices.
  EXPECT_EQ(DS4Devices::RetiredCount(), 0u);
}

// A second thread copies snapshots while the input thread replaces them. Each report writes one
// value into fields that are compared in pairs, so a copy mixing two reports shows up as an
// unequal pair.
TEST_F(Ds4Input, SnapshotCopiesAreNeverTorn) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      const auto s = device->getRawCurrentState();
      if (s.LeftStickX != s.RightStickX || s.L2 != s.R2 || s.L2 != s.L2Copy || s.TouchClick != s.TouchClickCopy) ++torn;
    }
  });
  for (int i = 0; i < 300; ++i) {
    Bytes r = UsbReport();
    // The value wraps after 255, which does no harm: the reader compares fields within one copy
    // and not one copy with another.
    const auto v = static_cast<uint8_t>(i);
    r[1] = r[3] = r[8] = r[9] = v;
    // The click flips with every report, so its two copies differ if they come from neighbouring
    // reports.
    r[7] = (i & 1) ? 0x02 : 0x00;
    pad->FeedInput(r);
  }
  ASSERT_TRUE(pad->WaitForReportsDelivered(300, std::chrono::seconds(20)));
  // Delivery of the last report does not mean it is decoded. The input thread being back in a read
  // shows that the work on it is done, so the count of 300 below is final.
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // The reader loops until this is set, so it has to come before the join.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(device->getRawCurrentState().SnapshotNumber, 300u);
}

TEST_F(Ds4Input, QueuedActionsRunOnTheInputThreadAtTheEndOfACycle) {
  auto pad = PlugDs4(Link::Usb);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  std::atomic<int> ran{0};
  std::atomic<bool> onInputThread{false};
  device->queueEvent([&] {
    ++ran;
    const auto names = device->RunningThreadNames();
    // Set when the pad has at least one running thread while the action runs.
    onInputThread = !names.empty();
  });
  // Queuing does not run the action on the spot. With no report fed, no cycle has ended, so it is
  // still waiting.
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(FeedAndWait(*pad, *device, UsbReport()));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(onInputThread);
}

// The calibration is read at most five times. Four bad answers leave the fifth read for the good
// one; after seven the attempts run out before it is reached, and the values of a bad answer are
// used.
TEST_F(Ds4Input, BluetoothCalibrationIsRetriedUntilItsCrcHolds) {
  struct Case {
    int badAnswers;
    int expectedReads;
    bool fromGoodAnswer;
  } cases[] = {{0, 1, true}, {4, 5, true}, {7, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.badAnswers);
    DS4Devices::stopControllers();
    Sim::ResetHid();
    auto pad = PlugDs4(PadOptions(Link::Bluetooth).NoCalibration());
    Bytes good = CalibrationReport(0x05);
    Bytes bad = good;
    // The bias is little-endian and this is its low byte, so the bad answer decodes to 0x7F where
    // the good one gives 30. The bias therefore shows which answer was used.
    bad[1] = 0x7F;  // another pitch bias, CRC left as it was
    std::vector<Bytes> answers(static_cast<size_t>(c.badAnswers), bad);
    answers.push_back(good);
    pad->SetFeatureReports(0x05, answers);
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    EXPECT_EQ(pad->FeatureReads(0x05), c.expectedReads);
    EXPECT_EQ(device->getSixAxis().Calibration()[Brackenfold::DS4SixAxis::Pitch].Bias, c.fromGoodAnswer ? 30 : 0x7F);
    // Read in the Bluetooth order these bytes give an inverted yaw range, which the fix-up of
    // the DualShock 4 v.1 turns around.
    EXPECT_GT(device->getSixAxis().Calibration()[Brackenfold::DS4SixAxis::Yaw].Denominator, 0);
  }
  // The v.2 keeps its table as read.
  DS4Devices::stopControllers();
  Sim::ResetHid();
  PlugDs4(PadOptions(Link::Bluetooth).Ids(0x054C, 0x09CC));
  auto v2 = DiscoverOne();
  ASSERT_TRUE(v2);
  // The same kind of table with the other product id: the yaw range stays negative, so the sign
  // change must depend on the model and not on the Bluetooth link.
  EXPECT_LT(v2->getSixAxis().Calibration()[Brackenfold::DS4SixAxis::Yaw].Denominator, 0);
}
