// The Joy-Con driver over virtual pads whose subcommand replies are queued in the order the
// set-up asks: Bluetooth and grip set-up, calibration replies that never come, the report
// filter and the 11-report removal rule, rumble bytes, the grip's bounded USB exchange.
#include <gtest/gtest.h>

#include "devices/DS4Devices.h"
#include "devices/drivers/JoyConDevice.h"
#include "native/sim/SimTime.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Brackenfold::InputDevices;
using Ds4Test::Bytes;
using Ds4Test::WaitFor;
namespace Sim = Korvalin::Native::Sim;

namespace {

Bytes SubReply(uint8_t id, Bytes data = {}) {
  Bytes r(362, 0);
  r[0] = 0x21;
  r[14] = id;
  for (size_t i = 0; i < data.size(); ++i) r[20 + i] = data[i];
  return r;
}

// The answer to the flash read of `data.size()` bytes at `address`, which repeats both.
Bytes FlashReply(uint32_t address, const Bytes& data) {
  Bytes r = SubReply(0x10, data);
  for (size_t i = 0; i < 4; ++i) r[15 + i] = static_cast<uint8_t>(address >> (8 * i));
  r[19] = static_cast<uint8_t>(data.size());
  return r;
}

Bytes UsbReply(uint8_t command, uint8_t b3 = 0, Bytes mac = {}) {
  Bytes r(64, 0);
  r[0] = 0x81;
  r[1] = command;
  r[3] = b3;
  for (size_t i = 0; i < mac.size(); ++i) r[4 + i] = mac[i];
  return r;
}

Bytes Input30(uint8_t right = 0, uint8_t shared = 0, uint8_t left = 0) {
  Bytes r(49, 0);
  r[0] = 0x30;
  r[2] = 0x80;  // level 8: full
  r[3] = right;
  r[4] = shared;
  r[5] = left;
  // Both sticks at 0x800, 0x800.
  for (size_t at : {size_t{6}, size_t{9}}) {
    r[at] = 0x00;
    r[at + 1] = 0x08;
    r[at + 2] = 0x80;
  }
  return r;
}

// The real left Joy-Con's factory stick block and motion block.
const Bytes kFactoryLeft = Ds4Test::Hex("eb 44 46 5c b7 83 ec 74 48");
const Bytes kMotion = Ds4Test::Hex("46 ff ff fe ce 00 00 40 00 40 00 40 02 00 de ff db ff 3b 34 3b 34 3b 34");

// Replies of a left half's set-up after the connection's own steps.
void QueueSetupReplies(Sim::VirtualPad& pad, bool bluetooth, bool motionBlock = true) {
  for (uint8_t id : {0x08, 0x30, 0x40, 0x41, 0x48}) pad.FeedInput(SubReply(id));
  if (bluetooth) pad.FeedInput(SubReply(0x03));
  pad.FeedInput(FlashReply(0x8010, {0xFF, 0xFF}));  // no user calibration mark
  pad.FeedInput(FlashReply(0x603D, kFactoryLeft));
  pad.FeedInput(FlashReply(0x8026, {0xFF, 0xFF}));
  if (motionBlock) pad.FeedInput(FlashReply(0x6020, kMotion));
}

std::shared_ptr<Sim::VirtualPad> PlugJoyCon(bool bluetooth, uint16_t pid, const std::string& path) {
  Sim::VirtualPadConfig c;
  c.vendorId = 0x057E;
  c.productId = pid;
  c.path = path;
  c.caps.UsagePage = 0x01;
  c.caps.Usage = 0x05;
  c.caps.InputReportByteLength = bluetooth ? 362 : 64;
  c.caps.OutputReportByteLength = bluetooth ? 49 : 64;
  c.serialString = Sim::Utf16Serial("7cbb8a9c6731");
  return Sim::PlugPad(c);
}

std::shared_ptr<JoyConDevice> MakeDriver(const Sim::VirtualPad& pad, const char* name) {
  auto hid = std::make_shared<HidDevice>(pad.Config().path, pad.Config().description, pad.Config().parent);
  hid->OpenDevice(false);
  return std::make_shared<JoyConDevice>(hid, name, VidPidFeatureSet::DefaultDS4);
}

class JoyConPad : public Ds4Test::PadTest {
 protected:
  Sim::FakeTimeScope fakeTime;

  static bool Feed(Sim::VirtualPad& pad, DS4Device& device, const Bytes& report) {
    Sim::AdvanceTime(std::chrono::milliseconds(10));  // past the 5 ms drop window
    return FeedAndWait(pad, device, report);
  }
};

}  // namespace

TEST_F(JoyConPad, BluetoothLeftHalfSetsUpReadsItsButtonsAndRumbles) {
  auto pad = PlugJoyCon(true, 0x2006, "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002057e_pid&2006#1");
  QueueSetupReplies(*pad, true);
  auto driver = MakeDriver(*pad, "JoyCon (L)");
  driver->PostInit();
  ASSERT_TRUE(driver->Operational());
  EXPECT_FALSE(driver->ExitOutputThread());
  EXPECT_EQ(driver->Side(), JoyConSide::Left);
  EXPECT_EQ(driver->DeviceType(), InputDeviceType::JoyConL);
  EXPECT_FALSE(driver->LeftUserCalibration());
  EXPECT_EQ(driver->GyroOrigin(), (std::array<int16_t, 3>{-37, -34, 2}));

  // Subcommands in order, counters running on; the right half's extras are not sent.
  std::vector<uint8_t> ids;
  const auto outputs = pad->OutputReports();
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i][1], i & 0x0F);
    if (outputs[i][0] == 0x01) ids.push_back(outputs[i][10]);
  }
  EXPECT_EQ(ids, (std::vector<uint8_t>{0x08, 0x30, 0x40, 0x41, 0x48, 0x03, 0x10, 0x10, 0x10, 0x10}));

  driver->StartUpdate();
  ASSERT_TRUE(Feed(*pad, *driver, Input30(0xFF, 0x01, 0x80)));
  auto state = driver->getRawCurrentState();
  EXPECT_TRUE(state.Share);
  EXPECT_TRUE(state.L2Pressed);
  EXPECT_EQ(state.L2, 255);
  EXPECT_FALSE(state.Circle);  // the right half's byte is not read
  EXPECT_EQ(state.RightStickX, 128);
  EXPECT_EQ(driver->Battery(), 100);

  const size_t before = pad->OutputReportCount();
  driver->setRumble(0, 255);
  ASSERT_TRUE(Feed(*pad, *driver, Input30()));
  ASSERT_TRUE(pad->WaitForOutputReports(before + 1, std::chrono::seconds(5)));
  const Bytes rumble = pad->OutputReports().back();
  EXPECT_EQ(rumble.size(), 49u);
  EXPECT_EQ(rumble[0], 0x10);
  EXPECT_EQ(Bytes(rumble.begin() + 2, rumble.begin() + 10), Ds4Test::Hex("00 75 60 5d 00 00 00 00"));
  driver->StopUpdate();
}

TEST_F(JoyConPad, TheEleventhReportOfAnotherIdRemovesABluetoothHalf) {
  auto pad = PlugJoyCon(true, 0x2006, "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002057e_pid&2006#2");
  QueueSetupReplies(*pad, true);
  auto driver = MakeDriver(*pad, "JoyCon (L)");
  driver->PostInit();
  ASSERT_TRUE(driver->Operational());
  std::atomic<int> removals{0};
  driver->AddRemoval([&](DS4Device*) { ++removals; });
  driver->StartUpdate();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Feed(*pad, *driver, SubReply(0x01)));
  ASSERT_TRUE(Feed(*pad, *driver, Input30()));  // resets the count
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Feed(*pad, *driver, SubReply(0x01)));
  EXPECT_EQ(removals.load(), 0);
  EXPECT_FALSE(driver->IsDisconnecting());
  ASSERT_TRUE(Feed(*pad, *driver, SubReply(0x01)));
  EXPECT_TRUE(WaitFor([&] { return removals.load() == 1; }));
  EXPECT_TRUE(driver->IsDisconnecting());
  EXPECT_FALSE(driver->Operational());
  driver->StopUpdate();
}

TEST_F(JoyConPad, ACalibrationBlockThatNeverComesFailsSetUp) {
  auto pad = PlugJoyCon(true, 0x2006, "\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002057e_pid&2006#3");
  QueueSetupReplies(*pad, true, false);
  // A hundred input reports and no reply: the wait gives up, it never decodes one of them.
  for (int i = 0; i < 100; ++i) pad->FeedInput(Input30());
  auto driver = MakeDriver(*pad, "JoyCon (L)");
  driver->PostInit();
  EXPECT_FALSE(driver->Operational());
  EXPECT_TRUE(driver->ExitOutputThread());
}

TEST_F(JoyConPad, AGripHalfTakesItsNameFamilyAndMacFromTheHandshake) {
  auto pad = PlugJoyCon(false, 0x200E, "\\\\?\\hid#vid_057e&pid_200e&mi_00#1");
  pad->FeedInput(UsbReply(0x01, 2, {1, 2, 3, 4, 5, 6}));
  {
    auto hid = std::make_shared<HidDevice>(pad->Config().path, "", "");
    hid->OpenDevice(false);
    EXPECT_EQ(JoyConDevice::ReadUSBSerial(*hid), "06:05:04:03:02:01");
  }
  pad->FeedInput(UsbReply(0x01, 0));  // the side is not known yet
  pad->FeedInput(UsbReply(0x01, 2, {1, 2, 3, 4, 5, 6}));
  for (uint8_t c : {0x02, 0x03, 0x02}) pad->FeedInput(UsbReply(c));
  pad->FeedInput(SubReply(0x03));  // report mode over USB
  for (uint8_t id : {0x08, 0x38, 0x30, 0x40, 0x41, 0x48, 0x22}) pad->FeedInput(SubReply(id));
  pad->FeedInput(FlashReply(0x801B, {0xFF, 0xFF}));  // the right half's stick blocks
  pad->FeedInput(FlashReply(0x6046, kFactoryLeft));
  pad->FeedInput(FlashReply(0x8026, {0xFF, 0xFF}));
  pad->FeedInput(FlashReply(0x6020, kMotion));
  auto driver = MakeDriver(*pad, "JoyCon (Grip)");
  // The right half pauses after its MCU reset; the clock is moved while set-up waits.
  std::thread setup([&] { driver->PostInit(); });
  ASSERT_TRUE(Sim::WaitForWaitingThreads(1));
  // The set-up thread leaves the timing layer once woken: no settling to wait for.
  Sim::AdvanceTime(std::chrono::milliseconds(1000), std::chrono::milliseconds(10));
  setup.join();
  EXPECT_TRUE(driver->Operational());
  EXPECT_EQ(driver->DisplayName(), "JoyCon (R)");
  EXPECT_EQ(driver->DeviceType(), InputDeviceType::JoyConR);
  EXPECT_EQ(driver->MacAddress(), "06:05:04:03:02:01");
  std::vector<uint8_t> commands;
  for (const auto& out : pad->OutputReports())
    if (out[0] == 0x80) commands.push_back(out[1]);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x03, 0x02, 0x04}));
}

TEST_F(JoyConPad, AGripHalfPulledMidHandshakeFailsAtOnce) {
  auto pad = PlugJoyCon(false, 0x200E, "\\\\?\\hid#vid_057e&pid_200e&mi_00#2");
  pad->FeedInput(UsbReply(0x01, 1, {1, 2, 3, 4, 5, 6}));
  auto driver = MakeDriver(*pad, "JoyCon (Grip)");
  std::thread pull([&] {
    pad->WaitForOutputReports(2, std::chrono::seconds(5));  // the handshake command went out
    Sim::UnplugPad(pad);
  });
  driver->PostInit();
  pull.join();
  EXPECT_FALSE(driver->Operational());
  EXPECT_TRUE(driver->ExitOutputThread());
}
