// The Switch Pro driver on virtual pads that answer its subcommands: set-up over each
// connection, replies that never come, the removal rule for reports of another kind, rumble,
// detach, and a pad driving the registry end to end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <set>

#include "devices/DS4Devices.h"
#include "devices/drivers/SwitchProDevice.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"
#include "tests/unit/SwitchTestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

namespace {

using SwitchTest::Report30;
using SwitchTest::SubcommandIds;

struct ProPadOptions {
  bool bluetooth = true;
  SwitchTest::AnswerOptions answers;
};

// Builds the options for one virtual pad. Flash reads at the addresses in silent get no reply,
// flash supplies the bytes stored at given addresses, and inputBeforeReply puts input reports
// ahead of the replies.
ProPadOptions Opts(bool bluetooth, std::set<uint32_t> silent = {}, std::map<uint32_t, Bytes> flash = {},
                   int inputBeforeReply = 0) {
  ProPadOptions o;
  o.bluetooth = bluetooth;
  o.answers.silentFlash = std::move(silent);
  o.answers.flash = std::move(flash);
  o.answers.inputBeforeReply = inputBeforeReply;
  return o;
}

std::shared_ptr<Sim::VirtualPad> PlugPro(const ProPadOptions& o) { return SwitchTest::PlugPro(o.bluetooth, o.answers); }

class SwitchProTest : public PadTest {};

TEST_F(SwitchProTest, SetUpOverEachConnection) {
  for (const bool bluetooth : {true, false}) {
    Sim::ResetHid();
    // The two input reports ahead of a reply make set-up read past them, instead of taking the
    // first report that arrives as the answer.
    auto pad = PlugPro(Opts(bluetooth, {}, {}, 2));
    auto device = DiscoverOne();
    ASSERT_TRUE(device) << bluetooth;
    auto* pro = dynamic_cast<SwitchProDevice*>(device.get());
    ASSERT_TRUE(pro);
    EXPECT_TRUE(pro->Operational());
    EXPECT_EQ(pro->getConnectionType(), bluetooth ? ConnectionType::BT : ConnectionType::USB);
    const auto ids = SubcommandIds(*pad);
    // The order is part of the check. The six 0x10 at the end are the flash reads, and USB puts
    // one more 0x03 in front.
    std::vector<uint8_t> expected = {0x08, 0x38, 0x30, 0x40, 0x41, 0x48, 0x03, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    if (!bluetooth) expected.insert(expected.begin(), 0x03);
    EXPECT_EQ(ids, expected);
    if (!bluetooth) {
      const auto outs = pad->OutputReports();
      // Byte 10 of a subcommand report is its id and byte 11 the first payload byte, so the extra
      // 0x03 goes out with 0x3F before any other output report.
      EXPECT_EQ(outs[0][11], 0x3F);
      std::vector<int> usb;
      for (const auto& r : outs)
        if (r[0] == 0x80) usb.push_back(r[1]);
      EXPECT_EQ(usb, (std::vector<int>{1, 2, 3, 2, 4}));
    }
    const auto range = pro->LeftStickRange();
    EXPECT_EQ(range.XMax, 3360);
    EXPECT_EQ(range.XMin, 520);
    // The centre is the midpoint of the range: (3360 - 520) / 2 + 520 = 1940.
    EXPECT_EQ(range.XCentre, 1940);
    // Stops the device before the next pass resets the HID layer and plugs in another pad.
    DS4Devices::stopControllers();
  }
}

TEST_F(SwitchProTest, MissingCalibrationReplies) {
  // A mark that never comes: factory calibration. A data block that never comes: not registered.
  {
    auto pad = PlugPro(Opts(true, {0x8010}));
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    EXPECT_EQ(dynamic_cast<SwitchProDevice&>(*device).LeftStickRange().XMax, 3360);
    DS4Devices::stopControllers();
  }
  Sim::ResetHid();
  // With no reply for this block set-up fails, so the test calls findControllers and expects an
  // empty registry instead of using DiscoverOne.
  auto pad = PlugPro(Opts(true, {0x6046}));
  DS4Devices::findControllers();
  EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
}

TEST_F(SwitchProTest, UserCalibrationIsUsedWhenMarked) {
  // The right stick's user data of a real dump.
  auto pad = PlugPro(Opts(true, {}, {{0x801B, {0xB2, 0xA1}}, {0x801D, {0xC6, 0xF8, 0x71, 0x68, 0x84, 0x42, 0xA3, 0x54, 0x42}}}));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  const auto r = dynamic_cast<SwitchProDevice&>(*device).RightStickRange();
  // The data holds 12-bit pairs: C6 F8 gives the centre 0x8C6 = 2246, 68 84 the distance below
  // 0x468 = 1128, A3 54 the distance above 0x4A3 = 1187. So the ends are 2246 - 1128 = 1118 and
  // 2246 + 1187 = 3433, with no factory factor applied.
  EXPECT_EQ(std::tuple(r.XMin, r.XCentre, r.XMax), std::tuple(1118, 2246, 3433));
}

TEST_F(SwitchProTest, ButtonsSticksAndRumble) {
  Sim::FakeTimeScope fakeTime;
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // The arguments are the right, shared and left button bytes: Circle and R2, then PS, then D-pad
  // up and L2. The triggers are plain buttons here, so a pressed R2 reads as 255.
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report30(0x08 | 0x80, 0x10, 0x02 | 0x80)));
  const auto s = device->getRawCurrentState();
  EXPECT_TRUE(s.Circle && s.R2Pressed && s.PS && s.DpadUp && s.L2Pressed);
  EXPECT_FALSE(s.Cross || s.Square || s.L1);
  EXPECT_EQ(s.R2, 255);
  EXPECT_EQ(s.BatteryPercent, 100);

  const size_t before = pad->OutputReportCount();
  device->setRumble(0, 255);
  // Far enough behind the last report not to be dropped.
  Sim::AdvanceTime(std::chrono::milliseconds(10));
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report30()));
  ASSERT_GT(pad->OutputReportCount(), before);
  const auto rumble = pad->OutputReports().back();
  EXPECT_EQ(rumble[0], 0x10);
  // The second setRumble argument drives the first four bytes, here at full strength. The side at
  // 0 gets the block for zero strength, 00 01 60 40, which differs from the neutral block in its
  // third byte.
  EXPECT_EQ(Bytes(rumble.begin() + 2, rumble.begin() + 10), (Bytes{0x00, 0xB3, 0xE0, 0x6C, 0x00, 0x01, 0x60, 0x40}));
}

// The two Switch pads over Bluetooth, for the rules their drivers share.
struct Kind {
  const char* what;
  std::function<std::shared_ptr<Sim::VirtualPad>()> plug;
};
const std::vector<Kind>& BluetoothKinds() {
  static const std::vector<Kind> kinds{{"Switch Pro", [] { return PlugPro(Opts(true)); }},
                                       {"Joy-Con (L)", [] { return SwitchTest::PlugJoyCon(0x2006); }}};
  return kinds;
}

// Every Switch pad: a pad reporting faster than the 5 ms gap still has its reports read, one
// in each gap, not only its first.
TEST_F(SwitchProTest, APadReportingEveryFourMillisecondsIsStillRead) {
  for (const auto& kind : BluetoothKinds()) {
    SCOPED_TRACE(kind.what);
    Sim::ResetHid();
    Sim::FakeTimeScope fakeTime;
    auto pad = kind.plug();
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
    ASSERT_TRUE(FeedAndWait(*pad, *device, Report30()));
    const uint64_t first = device->getRawCurrentState().SnapshotNumber;
    for (int i = 0; i < 250; ++i) {
      Sim::AdvanceTime(std::chrono::milliseconds(4));
      ASSERT_TRUE(FeedAndWait(*pad, *device, Report30(0, 0, 0x02)));  // the D-pad's up held
    }
    const auto s = device->getRawCurrentState();
    EXPECT_TRUE(s.DpadUp);
    EXPECT_EQ(s.SnapshotNumber - first, 125u);  // every second report: 8 ms behind the last one read
    DS4Devices::stopControllers();
  }
}

// A late answer to another flash block (its address and length are not the ones asked for)
// is passed over: the calibration comes from the reply to the block read.
TEST_F(SwitchProTest, AFlashReplyCountsOnlyWhenItRepeatsTheAddressAndLengthAsked) {
  auto o = Opts(true);
  o.answers.lateFlashReplyFirst = true;
  auto pad = PlugPro(o);
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  auto* pro = dynamic_cast<SwitchProDevice*>(device.get());
  ASSERT_TRUE(pro && pro->Operational());
  const auto range = pro->LeftStickRange();  // from the factory block, not the late 0x5A bytes
  EXPECT_EQ(range.XMax, 3360);
  EXPECT_EQ(range.XMin, 520);
  EXPECT_EQ(range.XCentre, 1940);
}

// A pad that stops taking output reports during set-up (which runs with the registry's lock
// held) is given up after one write's time-out, not after one for every step.
TEST_F(SwitchProTest, SetUpGivesUpOnAPadThatDoesNotTakeItsReports) {
  for (const auto& kind : BluetoothKinds()) {
    SCOPED_TRACE(kind.what);
    Sim::ResetHid();
    Sim::FakeTimeScope fakeTime;
    auto pad = kind.plug();
    pad->StallWrites(true);
    std::atomic<bool> done{false};
    std::thread discovery([&] {
      DS4Devices::findControllers();
      done = true;
    });
    // Each write waits for its whole time-out on the fake clock; discovery ends after the first.
    ASSERT_TRUE(WaitFor([&] { return pad->StalledWrites() == 1; }));
    const auto took = AdvanceUntil([&] { return done.load(); }, std::chrono::milliseconds(500), std::chrono::milliseconds(30000));
    if (took.count() < 0) pad->StallWrites(false);  // let a stuck discovery end
    discovery.join();
    EXPECT_GE(took.count(), 3000);
    EXPECT_LE(took.count(), 3500);
    EXPECT_EQ(pad->TimedOutWrites(), 1u);
    EXPECT_TRUE(DS4Devices::getDS4Controllers().empty());
    DS4Devices::stopControllers();
  }
}

TEST_F(SwitchProTest, ElevenReportsOfAnotherKindRemoveThePad) {
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  Bytes other(49, 0);
  other[0] = 0x21;
  // Ten in a row are tolerated and the eleventh removes the pad. Ten, one 0x30 and ten more
  // therefore leave it connected, which a running total would not.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, other));
  EXPECT_FALSE(device->IsDisconnecting());
  ASSERT_TRUE(FeedAndWait(*pad, *device, Report30()));  // a 0x30 starts the count again
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FeedAndWait(*pad, *device, other));
  EXPECT_FALSE(device->IsDisconnecting());
  pad->FeedInput(other);
  ASSERT_TRUE(WaitFor([&] { return DS4Devices::getDS4Controllers().empty(); }));
  EXPECT_TRUE(device->IsDisconnecting());
}

TEST_F(SwitchProTest, DetachOverUsbStopsTheReaderAndSendsTheControlCommands) {
  auto pad = PlugPro(Opts(false));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  auto& pro = dynamic_cast<SwitchProDevice&>(*device);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  // Set-up has already sent subcommands, so only those after this count belong to Detach.
  const size_t before = SubcommandIds(*pad).size();
  pro.Detach();
  EXPECT_FALSE(pro.Operational());
  const auto ids = SubcommandIds(*pad);
  EXPECT_EQ(std::vector<uint8_t>(ids.begin() + static_cast<std::ptrdiff_t>(before), ids.end()),
            (std::vector<uint8_t>{0x40, 0x48, 0x08}));
  // The last two USB commands travel as control output reports, apart from the ordinary output
  // reports, with the command number in byte 1.
  const auto control = pad->ControlOutputReports();
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0][1], 0x05);
  EXPECT_EQ(control[1][1], 0x06);
  // The replies went to the detach, none counted toward removal.
  EXPECT_FALSE(device->IsDisconnecting());
  pro.Detach();  // not operational: sends nothing more
  EXPECT_EQ(pad->ControlOutputReports().size(), 2u);
}

TEST_F(SwitchProTest, FailedBluetoothDisconnectKeepsThePad) {
  // Sets the simulated radios so that the disconnect request fails. The pad must then stay
  // registered and not be marked as disconnecting.
  Sim::SetBluetoothRadios(false, 0);
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->DisconnectBT(true));
  EXPECT_FALSE(device->IsDisconnecting());
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
}

}  // namespace
