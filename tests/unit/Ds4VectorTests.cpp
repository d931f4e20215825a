// External truth: DualShock 4 reports that other public projects captured or assert in their
// tests (tests/fixtures/vectors), decoded and rebuilt by this system. Offsets, masks, byte
// order and CRC must agree; battery and flag bytes follow this system's own rules.
#include <fstream>
#include <nlohmann/json.hpp>

#include "devices/Crc32.h"
#include "devices/DS4SixAxis.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Ds4Test;
using namespace Brackenfold::InputDevices;
using nlohmann::json;

namespace {

// Checks this system against DualShock 4 reports from other projects, kept as hex text in JSON
// fixtures. Input reports go through a virtual pad and the whole driver, and the resulting state
// is compared with the kernel's reading stored beside the bytes. Calibration and MAC reports go
// straight to the code that parses them. For output the driver writes its own rumble reports, and
// selected bytes are compared with those of other builders. A fixture that cannot be opened makes
// the parse throw, which fails the test that loads it.
json Load(const char* file) {
  std::ifstream in(std::string(KORVALIN_VECTORS) + "/" + file);
  return json::parse(in);
}

class Ds4Vectors : public PadTest {
 protected:
  // A key such as "x,y,rx,ry" is one JSON key whose value is an array in that order, so the index
  // follows the position of the name. The keys must exist, since a const json cannot add a missing
  // one.
  static void ExpectKernelDecode(const Brackenfold::DS4State& s, const json& k) {
    const auto sticks = k["x,y,rx,ry"];
    EXPECT_EQ(s.LeftStickX, sticks[0].get<int>());
    EXPECT_EQ(s.LeftStickY, sticks[1].get<int>());
    EXPECT_EQ(s.RightStickX, sticks[2].get<int>());
    EXPECT_EQ(s.RightStickY, sticks[3].get<int>());
    // The next line hard-codes down and left, so this first makes sure that the fixture still
    // holds that direction.
    EXPECT_EQ(k["hat"].get<std::string>(), "down+left");
    EXPECT_TRUE(s.DpadDown && s.DpadLeft && !s.DpadUp && !s.DpadRight);
    const auto face = k["square,cross,circle,triangle"];
    EXPECT_EQ(s.Square, face[0].get<bool>());
    EXPECT_EQ(s.Cross, face[1].get<bool>());
    EXPECT_EQ(s.Circle, face[2].get<bool>());
    EXPECT_EQ(s.Triangle, face[3].get<bool>());
    const auto b = k["L1,R1,L2,R2,share,options,L3,R3"];
    EXPECT_EQ(s.L1, b[0].get<bool>());
    EXPECT_EQ(s.R1, b[1].get<bool>());
    EXPECT_EQ(s.L2Pressed, b[2].get<bool>());
    EXPECT_EQ(s.R2Pressed, b[3].get<bool>());
    EXPECT_EQ(s.Share, b[4].get<bool>());
    EXPECT_EQ(s.Options, b[5].get<bool>());
    EXPECT_EQ(s.L3, b[6].get<bool>());
    EXPECT_EQ(s.R3, b[7].get<bool>());
    EXPECT_EQ(s.PS, k["PS,touchclick"][0].get<bool>());
    EXPECT_EQ(s.TouchClick, k["PS,touchclick"][1].get<bool>());
    EXPECT_EQ(s.ReportCounter, k["counter"].get<int>());
    EXPECT_EQ(s.L2, k["z,rz"][0].get<int>());
    EXPECT_EQ(s.R2, k["z,rz"][1].get<int>());
    EXPECT_EQ(s.ReportTimeStamp16, k["sensor_timestamp"].get<int>());
    const auto& t0 = k["touch_points"][0];
    EXPECT_EQ(s.TouchContact0.Active, t0["active"].get<bool>());
    EXPECT_EQ(s.TouchContact0.Id, t0["id"].get<int>());
    EXPECT_EQ(s.TouchContact0.X, t0["x"].get<int>());
    EXPECT_EQ(s.TouchContact0.Y, t0["y"].get<int>());
    EXPECT_EQ(s.TouchContact1.Active, k["touch_points"][1]["active"].get<bool>());
  }

  // Decodes one report through a pad of the given link with a motion listener attached, and
  // checks the raw motion values against the kernel's reading.
  void DecodeThrough(Link link, const json& vector) {
    auto pad = PlugDs4(PadOptions(link).NoCalibration());
    auto device = DiscoverOne();
    ASSERT_TRUE(device);
    std::shared_ptr<Brackenfold::SixAxis> sample;
    // The listener has to be attached before the report is fed, as the sample is handed out during
    // that cycle. It keeps the shared sample, which stays null if no motion was raised.
    device->getSixAxis().SixAxisUpdated.Add(
        [&](Brackenfold::DS4SixAxis*, const Brackenfold::SixAxisEventArgs& e) { sample = e.Sample; });
    ASSERT_TRUE(FeedAndWait(*pad, *device, Hex(vector["hex"])));
    const auto s = device->getRawCurrentState();
    ExpectKernelDecode(s, vector["kernel_decode"]);
    // Battery: this system's rule, not the kernel's (level 4: 36 % on cable, 50 % without).
    EXPECT_EQ(s.BatteryPercent, link == Link::Bluetooth ? 50 : 36);
    ASSERT_TRUE(sample);
    const auto gyro = vector["kernel_decode"]["gyro_raw"];   // x (pitch), y (yaw), z (roll)
    const auto accel = vector["kernel_decode"]["accel_raw"];
    // No calibration table: raw values, with this system's sign convention.
    EXPECT_EQ(sample->Pitch, gyro[0].get<int>());
    // A raw yaw of 100 must arrive as -100. Roll and the X and Y accelerations flip in the same
    // way, while pitch and the Z acceleration keep their sign.
    EXPECT_EQ(sample->Yaw, -gyro[1].get<int>());
    EXPECT_EQ(sample->Roll, -gyro[2].get<int>());
    EXPECT_EQ(sample->AccX, -accel[0].get<int>());
    EXPECT_EQ(sample->AccY, -accel[1].get<int>());
    EXPECT_EQ(sample->AccZ, accel[2].get<int>());
  }
};

}  // namespace

TEST_F(Ds4Vectors, UsbInputReportDecodes) { DecodeThrough(Link::Usb, Load("sony_hidtools_generated.json")["ds4_usb"]); }

TEST_F(Ds4Vectors, BluetoothInputReportDecodesAndItsCrcHolds) {
  const auto v = Load("sony_hidtools_generated.json")["ds4_bt"];
  const Bytes report = Hex(v["hex"]);
  ASSERT_EQ(report.size(), 78u);
  // The hash function returns the running register, so the final inversion of CRC-32 is done here.
  // Bytes 74-77 hold the stored value and are left out of the range.
  const uint32_t crc = ~Crc32Algorithm::CalculateFasterBT78Hash(Crc32Algorithm::InputSeedA1, report, 0, 74);
  EXPECT_EQ(crc, Le32(report, 74));
  // The fixture also states the CRC as hex text, a third value that does not come from the
  // report's own bytes.
  EXPECT_EQ(crc, std::stoul(v["crc_check_A1_over_0..73"][1].get<std::string>(), nullptr, 16));
  DecodeThrough(Link::Bluetooth, v);
}

TEST_F(Ds4Vectors, CalibrationReportsOfBothOrdersGiveOneTable) {
  const auto v = Load("sony_hidtools_generated.json");
  const Bytes usb = Hex(v["ds4_feature_02_usb"]);
  const Bytes bt = Hex(v["ds4_feature_05_bt"]);
  ASSERT_EQ(bt.size(), 41u);
  // The CRC of the 41-byte Bluetooth form covers bytes 0-36 and sits in bytes 37-40.
  EXPECT_EQ(~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::FeatureSeedA3, bt, 0, 37), Le32(bt, 37));
  Brackenfold::DS4SixAxis fromUsb, fromBt;
  // The flag names the layout: true for the USB bytes, false for the Bluetooth ones. Reading one
  // with the other's order would put values on the wrong axis or sign, which the loop over all six
  // entries would show.
  fromUsb.setCalibrationData(usb, true);
  fromBt.setCalibrationData(bt, false);
  ASSERT_TRUE(fromUsb.IsCalibrated());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fromUsb.Calibration()[i].Bias, fromBt.Calibration()[i].Bias) << i;
    EXPECT_EQ(fromUsb.Calibration()[i].Numerator, fromBt.Calibration()[i].Numerator) << i;
    EXPECT_EQ(fromUsb.Calibration()[i].Denominator, fromBt.Calibration()[i].Denominator) << i;
  }
  // The kernel's reading of these bytes: pitch bias 30, plus 8946, minus -8881, speed 540.
  const auto& pitch = fromUsb.Calibration()[Brackenfold::DS4SixAxis::Pitch];
  EXPECT_EQ(pitch.Bias, 30);
  // The denominator is the whole span between the two readings, 8946 + 8881 = 17827.
  EXPECT_EQ(pitch.Denominator, 8946 - (-8881));
  // The two speeds are added and scaled by 16: 1080 * 16 = 17280.
  EXPECT_EQ(pitch.Numerator, (540 + 540) * 16);
}

TEST_F(Ds4Vectors, MacFeatureReport) {
  const Bytes feature = Hex(Load("sony_hidtools_generated.json")["ds4_feature_12_usb"]);
  Sim::VirtualPadConfig c;
  c.path = "\\\\?\\hid#vid_054c&pid_05c4#1&2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  c.caps = Sim::Ds4UsbCaps();
  auto pad = Sim::PlugPad(c);
  // Feature 0x12 holds the address backwards from byte 1, so 56 comes first and 1C is at byte 6.
  // ReadSerial has to turn it round.
  pad->SetFeatureReport(0x12, feature);
  HidDevice device(c.path, "", "");
  device.OpenDevice(false);
  EXPECT_EQ(device.ReadSerial(0x12), "1C:A0:B8:12:34:56");
}

TEST_F(Ds4Vectors, OutputReportsShareTheLayoutOfOtherBuilders) {
  const auto v = Load("output_reports.json");
  // Chromium's and the kernel's rumble reports put the light motor at 4 (USB) / 6 (Bluetooth)
  // and the heavy one at 5 / 7, as ours do; their Bluetooth CRC is ours over 0xA2 + 0..73.
  for (const char* name : {"ds4_chromium_bt_start", "ds4_chromium_bt_stop", "ds4_kernel_bt_rumble_80_ff"}) {
    const Bytes r = Hex(v[name]);
    ASSERT_EQ(r.size(), 78u) << name;
    // Compute returns a finished CRC. Inverting it gives back the running register after 0xA2,
    // from which the hash goes on over the report as if the header byte stood in front of it.
    const uint32_t seed = ~Crc32Algorithm::Compute(std::array<uint8_t, 1>{0xA2});
    EXPECT_EQ(~Crc32Algorithm::CalculateBasicHash(seed, r, 0, 74), Le32(r, 74)) << name;
  }
  const Bytes chromeUsb = Hex(v["ds4_chromium_usb_start"]);
  const Bytes kernelBt = Hex(v["ds4_kernel_bt_rumble_80_ff"]);

  auto usb = PlugDs4(Link::Usb);
  auto bt = PlugDs4(PadOptions(Link::Bluetooth).Mac("AA:BB:CC:DD:EE:04"));
  DS4Devices::findControllers();
  // Both pads get the strengths of the kernel's 80/FF report before either is fed, so one cycle
  // per pad is enough.
  for (auto& device : DS4Devices::getDS4Controllers()) device->setRumble(0x80, 0xFF);
  for (auto& device : DS4Devices::getDS4Controllers()) {
    // The registry's order is not relied on: each driver is matched to its virtual pad by
    // connection type, because a report fed to the wrong pad would leave the wait without its
    // cycle.
    auto& pad = device->getConnectionType() == ConnectionType::BT ? *bt : *usb;
    ASSERT_TRUE(FeedAndWait(pad, *device,
                            device->getConnectionType() == ConnectionType::BT ? BtReport(UsbReport()) : UsbReport()));
  }
  // The set-up report and the rumble report; the latter is at index 1.
  ASSERT_EQ(usb->OutputReportCount(), 2u);
  ASSERT_EQ(bt->OutputReportCount(), 2u);
  const Bytes ourUsb = usb->OutputReports()[1];
  const Bytes ourBt = bt->OutputReports()[1];
  // Only the report id, the motors and, over Bluetooth, byte 1 are compared, since builders may
  // differ in the other bytes. For the same reason our CRC is checked against our own bytes and
  // not against theirs.
  EXPECT_EQ(ourUsb[0], chromeUsb[0]);
  EXPECT_EQ(ourUsb[4], chromeUsb[4]);
  EXPECT_EQ(ourUsb[5], chromeUsb[5]);
  EXPECT_EQ(ourBt[0], kernelBt[0]);
  EXPECT_EQ(ourBt[1], kernelBt[1]);
  EXPECT_EQ(ourBt[6], kernelBt[6]);
  EXPECT_EQ(ourBt[7], kernelBt[7]);
  EXPECT_EQ(Le32(ourBt, 74), ZlibCrc(0xA2, ourBt.data(), 74));
}
