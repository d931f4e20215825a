// The Switch Pro driver on virtual pads that answer its subcommands: set-up over each
// connection, replies that never come, the removal rule for reports of another kind, rumble,
// detach, and a pad driving the registry end to end.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "devices/DS4Devices.h"
#include "devices/drivers/SwitchProDevice.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;
namespace Sim = Korvalin::Native::Sim;

namespace {

struct ProPadOptions {
  bool bluetooth = true;
  std::set<uint32_t> silentFlash;  // flash addresses never answered
  std::map<uint32_t, Bytes> flash;  // answers of flash reads (default: all 0xFF, no user mark)
  int inputBeforeReply = 0;        // 0x30 reports the pad sends before each reply
};

ProPadOptions Opts(bool bluetooth, std::set<uint32_t> silent = {}, std::map<uint32_t, Bytes> flash = {},
                   int inputBeforeReply = 0) {
  ProPadOptions o;
  o.bluetooth = bluetooth;
  o.silentFlash = std::move(silent);
  o.flash = std::move(flash);
  o.inputBeforeReply = inputBeforeReply;
  return o;
}

Bytes Report30(uint8_t right = 0, uint8_t shared = 0, uint8_t left = 0) {
  Bytes r(49, 0);
  r[0] = 0x30;
  r[2] = 0x80;
  r[3] = right;
  r[4] = shared;
  r[5] = left;
  // Both sticks at 2048.
  for (size_t at : {6u, 9u}) {
    r[at] = 0x00;
    r[at + 1] = 0x08;
    r[at + 2] = 0x80;
  }
  return r;
}

// Factory stick data: above 1500, centre 2000, below 1500 on both axes.
Bytes FactoryStick(bool left) {
  const Bytes above{0xDC, 0xC5, 0x5D}, centre{0xD0, 0x07, 0x7D};
  Bytes d;
  const auto& first = left ? above : centre;
  const auto& second = left ? centre : above;
  d.insert(d.end(), first.begin(), first.end());
  d.insert(d.end(), second.begin(), second.end());
  d.insert(d.end(), above.begin(), above.end());
  return d;
}

std::shared_ptr<Sim::VirtualPad> PlugPro(const ProPadOptions& o) {
  Sim::VirtualPadConfig c;
  c.vendorId = 0x057E;
  c.productId = 0x2009;
  c.caps.InputReportByteLength = 362;
  c.caps.OutputReportByteLength = 49;
  c.caps.FeatureReportByteLength = 64;
  c.caps.UsagePage = 1;
  c.caps.Usage = 5;
  if (o.bluetooth) {
    c.path = "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002057e_pid&2009#9&1a2b3c4d5e6f&0&0000";
  } else {
    c.path = "\\\\?\\hid#vid_057e&pid_2009#7&1a2b3c4d5e6f&0&0000";
  }
  c.serialString = Sim::Utf16Serial("1a2b3c4d5e6f");
  auto pad = Sim::PlugPad(c);
  auto flash = o.flash;
  flash.try_emplace(0x603D, FactoryStick(true));
  flash.try_emplace(0x6046, FactoryStick(false));
  pad->SetOutputResponder([o, flash](const Bytes& out) {
    std::vector<Bytes> replies;
    if (out.empty() || out[0] != 0x01) return replies;
    const uint8_t id = out[10];
    Bytes reply(64, 0);
    reply[0] = 0x21;
    reply[14] = id;
    if (id == 0x10) {
      const uint32_t address = out[11] | (out[12] << 8);
      if (o.silentFlash.count(address)) return replies;
      auto it = flash.find(address);
      for (size_t i = 0; i < out[15]; ++i) reply[20 + i] = it != flash.end() && i < it->second.size() ? it->second[i] : 0xFF;
    }
    for (int i = 0; i < o.inputBeforeReply; ++i) replies.push_back(Report30());
    replies.push_back(reply);
    return replies;
  });
  return pad;
}

std::vector<uint8_t> SubcommandIds(const Sim::VirtualPad& pad) {
  std::vector<uint8_t> ids;
  for (const auto& r : pad.OutputReports())
    if (r.size() > 10 && r[0] == 0x01) ids.push_back(r[10]);
  return ids;
}

class SwitchProTest : public PadTest {};

TEST_F(SwitchProTest, SetUpOverEachConnection) {
  for (const bool bluetooth : {true, false}) {
    Sim::ResetHid();
    auto pad = PlugPro(Opts(bluetooth, {}, {}, 2));
    auto device = DiscoverOne();
    ASSERT_TRUE(device) << bluetooth;
    auto* pro = dynamic_cast<SwitchProDevice*>(device.get());
    ASSERT_TRUE(pro);
    EXPECT_TRUE(pro->Operational());
    EXPECT_EQ(pro->getConnectionType(), bluetooth ? ConnectionType::BT : ConnectionType::USB);
    const auto ids = SubcommandIds(*pad);
    std::vector<uint8_t> expected = {0x08, 0x38, 0x30, 0x40, 0x41, 0x48, 0x03, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    if (!bluetooth) expected.insert(expected.begin(), 0x03);
    EXPECT_EQ(ids, expected);
    if (!bluetooth) {
      const auto outs = pad->OutputReports();
      EXPECT_EQ(outs[0][11], 0x3F);
      std::vector<int> usb;
      for (const auto& r : outs)
        if (r[0] == 0x80) usb.push_back(r[1]);
      EXPECT_EQ(usb, (std::vector<int>{1, 2, 3, 2, 4}));
    }
    const auto range = pro->LeftStickRange();
    EXPECT_EQ(range.XMax, 3360);
    EXPECT_EQ(range.XMin, 520);
    EXPECT_EQ(range.XCentre, 1940);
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
  EXPECT_EQ(std::tuple(r.XMin, r.XCentre, r.XMax), std::tuple(1118, 2246, 3433));
}

TEST_F(SwitchProTest, ButtonsSticksAndRumble) {
  Sim::FakeTimeScope fakeTime;
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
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
  EXPECT_EQ(Bytes(rumble.begin() + 2, rumble.begin() + 10), (Bytes{0x00, 0xB3, 0xE0, 0x6C, 0x00, 0x01, 0x60, 0x40}));
}

TEST_F(SwitchProTest, ElevenReportsOfAnotherKindRemoveThePad) {
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  ASSERT_TRUE(pad->WaitForBlockedRead(std::chrono::seconds(10)));
  Bytes other(49, 0);
  other[0] = 0x21;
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
  const size_t before = SubcommandIds(*pad).size();
  pro.Detach();
  EXPECT_FALSE(pro.Operational());
  const auto ids = SubcommandIds(*pad);
  EXPECT_EQ(std::vector<uint8_t>(ids.begin() + static_cast<std::ptrdiff_t>(before), ids.end()),
            (std::vector<uint8_t>{0x40, 0x48, 0x08}));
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
  Sim::SetBluetoothRadios(false, 0);
  auto pad = PlugPro(Opts(true));
  auto device = DiscoverOne();
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->DisconnectBT(true));
  EXPECT_FALSE(device->IsDisconnecting());
  EXPECT_EQ(DS4Devices::getDS4Controllers().size(), 1u);
}

}  // namespace
