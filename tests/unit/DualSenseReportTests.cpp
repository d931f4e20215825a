// The DualSense reports without a pad: decoding against the external vectors and the
// system's own worked values, the CRCs, the output reports byte for byte, and the write
// schedule over an injected clock.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/ByteOrder.h"
#include "devices/drivers/DualSenseReport.h"
#include "tests/unit/DualSenseTestPads.h"

using namespace Brackenfold::InputDevices;
using namespace DualSenseTest;
using Brackenfold::DS4State;
using nlohmann::json;

namespace {

// Checks the DualSense codec as pure functions over byte buffers, with no device or thread
// involved. Input reports are decoded and compared with stored vectors and with numbers worked out
// by hand. Output reports are compared with buffers assembled here from byte offsets, so builder
// and expectation do not share code. Decoder state travels through arguments: the previous state
// and sensor clock go in, and the new ones come back in the result. The write schedule does keep
// state, so the calls in its test depend on their order and on rising times.
json Load(const char* file) {
  // Opening a missing file does not throw, but parsing the empty stream then does, so a wrong
  // vector directory fails the test instead of passing with no data.
  std::ifstream in(std::string(KORVALIN_VECTORS) + "/" + file);
  return json::parse(in);
}

// The entry must be a JSON string; any other type, a missing key included, throws here.
Bytes VectorBytes(const json& j) { return Ds4Test::Hex(j.get<std::string>()); }

// Takes the USB layout. The defaults describe a first report: an empty previous state, a sensor
// clock not yet valid and no wall time passed. The expectation inside reports a refused buffer,
// but the function still returns, then with a default result.
DualSenseDecoded Decode(std::span<const uint8_t> usbLayout, const DS4State& previous = {}, DualSenseSensorClock clock = {},
                        double wallMs = 0.0, bool readBattery = true) {
  DualSenseDecoded d;
  EXPECT_TRUE(DecodeDualSenseInput({usbLayout, readBattery, {}, wallMs}, previous, clock, d));
  return d;
}

}  // namespace

TEST(DualSenseVectors, UsbAndBluetoothInputReportsDecodeAsTheKernelReadsThem) {
  const json v = Load("sony_hidtools_generated.json");
  for (const char* name : {"ds5_usb", "ds5_bt"}) {
    SCOPED_TRACE(name);
    const Bytes raw = VectorBytes(v[name]["hex"]);
    const bool bt = std::string(name) == "ds5_bt";
    ASSERT_EQ(raw.size(), bt ? 78u : 64u);
    if (bt) {
      EXPECT_TRUE(DualSenseBtInputCrcOk(raw));
    }
    // A Bluetooth report has one more header byte than a USB one. Dropping its first byte moves
    // the payload onto the USB offsets, so USB byte 1, the left stick's X, is found at raw byte 2.
    // The CRC is checked on the whole report before this.
    const std::span<const uint8_t> r = std::span<const uint8_t>(raw).subspan(bt ? 1 : 0);
    const DS4State s = Decode(r).state;
    const json& k = v[name]["kernel_decode"];
    // The key is one literal string that happens to contain commas. The values behind it are read
    // by position, so index 4 is the left trigger and index 5 the right.
    const auto axes = k["x,y,rx,ry,z,rz"];
    EXPECT_EQ(s.LeftStickX, axes[0].get<int>());
    EXPECT_EQ(s.LeftStickY, axes[1].get<int>());
    EXPECT_EQ(s.RightStickX, axes[2].get<int>());
    EXPECT_EQ(s.RightStickY, axes[3].get<int>());
    EXPECT_EQ(s.L2, axes[4].get<int>());
    EXPECT_EQ(s.R2, axes[5].get<int>());
    EXPECT_EQ(s.ReportCounter, k["seq_number"].get<int>());
    EXPECT_TRUE(s.DpadDown && s.DpadLeft && !s.DpadUp && !s.DpadRight);  // "down+left"
    const auto face = k["square,cross,circle,triangle"];
    EXPECT_EQ(s.Square, face[0].get<bool>());
    EXPECT_EQ(s.Cross, face[1].get<bool>());
    EXPECT_EQ(s.Circle, face[2].get<bool>());
    EXPECT_EQ(s.Triangle, face[3].get<bool>());
    const auto b = k["L1,R1,L2,R2,create,options,L3,R3"];
    EXPECT_EQ(s.L1, b[0].get<bool>());
    EXPECT_EQ(s.R1, b[1].get<bool>());
    EXPECT_EQ(s.L2Pressed, b[2].get<bool>());
    EXPECT_EQ(s.R2Pressed, b[3].get<bool>());
    EXPECT_EQ(s.Share, b[4].get<bool>());
    EXPECT_EQ(s.Options, b[5].get<bool>());
    EXPECT_EQ(s.L3, b[6].get<bool>());
    EXPECT_EQ(s.R3, b[7].get<bool>());
    const auto ps = k["PS,touchpad,mic"];
    EXPECT_EQ(s.PS, ps[0].get<bool>());
    EXPECT_EQ(s.TouchClick, ps[1].get<bool>());
    EXPECT_EQ(s.Mute, ps[2].get<bool>());
    for (int i = 0; i < 3; ++i) {
      // Gyro and accelerometer are read straight from the report as signed 16-bit values two bytes
      // apart. This checks the layout offsets themselves, apart from any processing of the motion
      // data.
      EXPECT_EQ(Korvalin::Le::I16(r, DualSenseLayout::In::Gyro + 2 * static_cast<size_t>(i)), k["gyro_raw"][i].get<int>());
      EXPECT_EQ(Korvalin::Le::I16(r, DualSenseLayout::In::Accel + 2 * static_cast<size_t>(i)), k["accel_raw"][i].get<int>());
    }
    EXPECT_EQ(Korvalin::Le::U32(r, DualSenseLayout::In::SensorTime), k["sensor_timestamp"].get<uint32_t>());
    const auto& t = k["touch_points"];
    const Brackenfold::TouchContact* contacts[] = {&s.TouchContact0, &s.TouchContact1};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(contacts[i]->Active, t[i]["active"].get<bool>());
      EXPECT_EQ(contacts[i]->Id, t[i]["id"].get<int>());
      // Coordinates are compared only for a finger that is down; activity and id are checked for
      // both contacts.
      if (t[i]["active"].get<bool>()) {
        EXPECT_EQ(contacts[i]->X, t[i]["x"].get<int>());
        EXPECT_EQ(contacts[i]->Y, t[i]["y"].get<int>());
      }
    }
    EXPECT_TRUE(s.TouchActive0 && !s.TouchActive1 && s.TouchAny && !s.TouchBoth);
    EXPECT_TRUE(s.TouchOnRight);  // x 1000
    // The status byte's level is the kernel's; the percent and the charging flag follow this
    // system's own rules (level 4 of 8, the cable bit of the byte after it).
    EXPECT_EQ(r[DualSenseLayout::In::Battery], std::stoi(k["status"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(s.BatteryPercent, 50);
  }
}

TEST(DualSenseVectors, FeatureAndOutputCrcsAgreeAndTheFirmwareVersionIsRead) {
  const json v = Load("sony_hidtools_generated.json");
  const Bytes calibration = VectorBytes(v["ds5_feature_05_bt"]);
  const Bytes mac = VectorBytes(v["ds5_feature_09_bt"]);
  const Bytes firmware = VectorBytes(v["ds5_feature_20_bt"]);
  // The second argument is the report's length with its CRC included. The check takes the last
  // four bytes of that length as the CRC and the bytes before them as its data.
  EXPECT_TRUE(DualSenseFeatureCrcOk(calibration, 41));
  EXPECT_TRUE(DualSenseFeatureCrcOk(mac, mac.size()));
  EXPECT_TRUE(DualSenseFeatureCrcOk(firmware, 64));
  Bytes broken = firmware;
  // One flipped bit in the payload is enough to fail, while the stored CRC at bytes 60 to 63 is
  // left alone.
  broken[44] ^= 1;
  EXPECT_FALSE(DualSenseFeatureCrcOk(broken, 64));
  EXPECT_FALSE(DualSenseFeatureCrcOk(firmware, 63));  // the CRC is at the given length's end
  EXPECT_EQ(Korvalin::Le::U16(firmware, DualSenseLayout::Feature::FirmwareUpdateVersion), 0x0204);
  // The vector's version counts as old firmware, so the constant must stay above 0x0204.
  EXPECT_LT(0x0204, kDualSenseNewFirmwareVersion);

  // Output CRCs: the vectors' own, recomputed over 0xA2 and bytes 0-73.
  const json out = Load("output_reports.json");
  for (const char* name : {"ds5_sdl_pre2026_bt_layout_same_payload (data[1]=0x02, effects at 2)",
                           "ds5_kernel_bt_rumble_80_ff_v2 (seq 0)"}) {
    Bytes report = VectorBytes(out[name]);
    const Bytes expected = report;
    // The stored CRC is wiped first. Without this a sealing function that wrote nothing would
    // still match the vector.
    std::fill(report.begin() + 74, report.end(), uint8_t{0});
    ASSERT_TRUE(SealDualSenseBtOutput(report));
    EXPECT_EQ(report, expected) << name;
  }
}

TEST(DualSenseVectors, OutputFieldsLieWhereTheVectorsPutThem) {
  // The same rumble (right 0x80, left 0xFF) in the vectors and here: motor bytes at the same
  // offsets in each form; header and flag bytes are this system's own.
  const json out = Load("output_reports.json");
  DS4HapticState h;
  h.Rumble.RightLightFastMotor = 0x80;
  h.Rumble.LeftHeavySlowMotor = 0xFF;
  struct Case {
    const char* vector;
    DualSenseOutputFormat format;
  } cases[] = {
      {"ds5_kernel_usb_rumble_80_ff_v2 (63 bytes)", {false, true, DualSenseBtOutputForm::Flag02}},
      {"ds5_sdl_pre2026_bt_layout_same_payload (data[1]=0x02, effects at 2)", {true, true, DualSenseBtOutputForm::Flag02}},
      {"ds5_kernel_bt_rumble_80_ff_v2 (seq 0)", {true, true, DualSenseBtOutputForm::Tagged10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vector);
    const Bytes expected = VectorBytes(out[c.vector]);
    // The buffer fits the longest form; the USB case uses its first 48 bytes. The vectors differ
    // in length and flags, so only chosen bytes are compared instead of whole reports.
    Bytes built(78, 0);
    ASSERT_GT(BuildDualSenseOutputReport(built, h, c.format), 0u);
    EXPECT_EQ(built[0], expected[0]);
    // The USB motors are at bytes 3 and 4. The Flag02 form puts one extra header byte in front,
    // giving 4 and 5; the Tagged10 form has its tag at byte 2, so its payload starts later still.
    // Reading the vector at the shifted place fails if the shift does not fit its form.
    const size_t shift = c.format.bluetooth ? BtOutputPayloadShift(c.format.btForm) : 0;
    EXPECT_EQ(built[3 + shift], expected[3 + shift]);
    EXPECT_EQ(built[4 + shift], expected[4 + shift]);
    if (c.format.bluetooth) {
      EXPECT_EQ(built[1], expected[1]);
    }
    if (c.format.btForm == DualSenseBtOutputForm::Tagged10 && c.format.bluetooth) {
      EXPECT_EQ(built[2], 0x10);
    }
  }
}

TEST(DualSenseDecode, HatValuesSetTheirDpadFlags) {
  struct Case {
    uint8_t hat;
    bool up, right, down, left;
  } cases[] = {
      {0, true, false, false, false}, {1, true, true, false, false},  {2, false, true, false, false},
      {3, false, true, true, false},  {4, false, false, true, false}, {5, false, false, true, true},
      {6, false, false, false, true}, {7, true, false, false, true},  {8, false, false, false, false},
      {9, false, false, false, false}, {15, false, false, false, false},
  };
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    // All four face buttons share the byte with the hat. Setting them proves that the hat is
    // masked out before it is compared: 0xF3 must read as 3, down and right, and 0xF8 as released.
    r[8] = static_cast<uint8_t>(0xF0 | c.hat);  // the face buttons beside it
    const DS4State s = Decode(r).state;
    EXPECT_EQ(s.DpadUp, c.up) << int(c.hat);
    EXPECT_EQ(s.DpadRight, c.right) << int(c.hat);
    EXPECT_EQ(s.DpadDown, c.down) << int(c.hat);
    EXPECT_EQ(s.DpadLeft, c.left) << int(c.hat);
    EXPECT_TRUE(s.Square && s.Cross && s.Circle && s.Triangle);
  }
}

TEST(DualSenseDecode, EveryButtonBitHasItsField) {
  // The byte 8 entries contain 0x08 as well as the button bit, because a low nibble of 0 would be
  // the hat pointing up. Their button bits are 0x10, 0x20, 0x40 and 0x80.
  struct Case {
    size_t byte;
    uint8_t bit;
    bool DS4State::*field;
  } cases[] = {
      {9, 0x01, &DS4State::L1},          {9, 0x02, &DS4State::R1},          {9, 0x04, &DS4State::L2Pressed},
      {9, 0x08, &DS4State::R2Pressed},   {9, 0x10, &DS4State::Share},       {9, 0x20, &DS4State::Options},
      {9, 0x40, &DS4State::L3},          {9, 0x80, &DS4State::R3},          {10, 0x01, &DS4State::PS},
      {10, 0x02, &DS4State::TouchClick}, {10, 0x04, &DS4State::Mute},       {10, 0x10, &DS4State::EdgeFnLeft},
      {10, 0x20, &DS4State::EdgeFnRight}, {10, 0x40, &DS4State::EdgePaddleLeft}, {10, 0x80, &DS4State::EdgePaddleRight},
      {8, 0x18, &DS4State::Square},      {8, 0x28, &DS4State::Cross},       {8, 0x48, &DS4State::Circle},
      {8, 0x88, &DS4State::Triangle},
  };
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[c.byte] = c.bit;
    const DS4State s = Decode(r).state;
    EXPECT_TRUE(s.*c.field) << c.byte << "/" << int(c.bit);
    int set = 0;
    // Counts the table's fields that are set. A sum of exactly one shows that no bit leaks into
    // another button, which the check of its own field would miss.
    for (const auto& other : cases) set += (s.*other.field) ? 1 : 0;
    EXPECT_EQ(set, 1) << c.byte << "/" << int(c.bit);
  }
  Bytes r = UsbReport();
  r[10] = 0x02;
  EXPECT_TRUE(Decode(r).state.TouchClickCopy);
}

TEST(DualSenseDecode, SticksTriggersCounterAndTouchBytes) {
  Bytes r = UsbReport();
  r[1] = 1, r[2] = 2, r[3] = 3, r[4] = 4, r[5] = 200, r[6] = 100;
  r[7] = 0xFF;  // counter: low seven bits
  // X takes the low nibble of byte 35 as its high part, 0x2 and 0xFF giving 0x2FF. Y takes the
  // high nibble as its low part, 0x10 shifted by four plus 3 giving 0x103.
  r[33] = 0x05, r[34] = 0xFF, r[35] = 0x32, r[36] = 0x10;  // contact 0: id 5, x 0x2FF = 767, y 0x103
  // The top bit of the first byte means no finger, so 0x86 is id 6 not touching. The position is
  // still decoded.
  r[37] = 0x86, r[38] = 0x00, r[39] = 0x03, r[40] = 0x00;  // contact 1: not touching, id 6, x 768
  r[41] = 0x5A;
  const DS4State s = Decode(r).state;
  EXPECT_EQ(s.LeftStickX, 1);
  EXPECT_EQ(s.LeftStickY, 2);
  EXPECT_EQ(s.RightStickX, 3);
  EXPECT_EQ(s.RightStickY, 4);
  EXPECT_EQ(s.L2, 200);
  EXPECT_EQ(s.L2Copy, 200);
  EXPECT_EQ(s.R2, 100);
  EXPECT_EQ(s.R2Copy, 100);
  EXPECT_EQ(s.ReportCounter, 0x7F);
  EXPECT_EQ(s.TouchContact0, (Brackenfold::TouchContact{true, 5, 767, 0x103, 0x05}));
  EXPECT_EQ(s.TouchContact1, (Brackenfold::TouchContact{false, 6, 768, 0, 0x86}));
  EXPECT_TRUE(s.TouchActive0 && !s.TouchActive1 && s.TouchAny && !s.TouchBoth);
  EXPECT_EQ(s.TouchId0, 5);
  EXPECT_EQ(s.TouchId1, 6);
  // Contact 1 lies at 768, which would count as right, but it is not touching and must not set the
  // flag. The first contact is at the last X of the left half; one more, tested below, is the
  // first of the right.
  EXPECT_TRUE(s.TouchOnLeft && !s.TouchOnRight);  // x 767
  EXPECT_EQ(s.TouchCounter, 0x5A);
  r[34] = 0x00, r[35] = 0x33;  // x 0x300 = 768
  const DS4State right = Decode(r).state;
  EXPECT_TRUE(!right.TouchOnLeft && right.TouchOnRight);

  // One byte below the 64 the decoder needs. The value -7 is a marker no decoding would produce,
  // so finding it again shows that a refused report leaves the result untouched.
  Bytes shortReport(63, 0);
  DualSenseDecoded untouched;
  untouched.batteryPercent = -7;
  EXPECT_FALSE(DecodeDualSenseInput({shortReport}, {}, {}, untouched));
  EXPECT_EQ(untouched.batteryPercent, -7);
}

TEST(DualSenseDecode, BatteryLevelsFullBitCableAndPadsWithoutAReading) {
  // Each level is an eighth of 100, rounded down and capped: level 3 is 37.5 and gives 37, level 8
  // gives 100, and 9 to 15 stay at 100. Bit 0x20 forces 100 whatever the level beside it.
  const int expected[] = {0, 12, 25, 37, 50, 62, 75, 87, 100, 100, 100, 100, 100, 100, 100, 100};
  for (int level = 0; level < 16; ++level) {
    EXPECT_EQ(DualSenseBatteryPercent(static_cast<uint8_t>(level)), expected[level]) << level;
    EXPECT_EQ(DualSenseBatteryPercent(static_cast<uint8_t>(0x20 | level)), 100) << level;
  }
  Bytes r = UsbReport();
  r[53] = 0x03;
  r[54] = 0x08;
  DualSenseDecoded d = Decode(r);
  EXPECT_EQ(d.batteryPercent, 37);
  EXPECT_EQ(d.state.BatteryPercent, 37);
  EXPECT_TRUE(d.charging);
  // The complement of 0x08: every bit but the cable's is set, so charging must depend on that bit
  // alone.
  r[54] = 0xF7;
  EXPECT_FALSE(Decode(r).charging);
  // The same report with the battery reading switched off: 99 is reported in place of the 37 that
  // its level would give.
  d = Decode(r, {}, {}, 0.0, false);
  EXPECT_EQ(d.batteryPercent, 99);
  EXPECT_EQ(d.state.BatteryPercent, 99);
  EXPECT_FALSE(d.charging);
}

TEST(DualSenseDecode, SensorClockWrapsFallsBackToTheWallClockAndStartsWithoutTheTimeSincePowerOn) {
  auto withStamp = [](uint32_t raw) {
    Bytes r = UsbReport();
    Korvalin::Le::PutU32(r, 28, raw);
    return r;
  };
  // The stamp counts thirds of a microsecond, so the difference is divided by 3 and rounded down:
  // 12000 ticks give 4000 and 7 give 2. Across the wrap, unsigned subtraction of 0xFFFFFFF0 from
  // 0x0C gives 28, hence 9. A delta of 0, on a first report or a repeated stamp, makes the elapsed
  // time come from the wall clock instead, so 2.5 ms gives 0.0025 s.
  struct Case {
    const char* name;
    DualSenseSensorClock clock;
    uint32_t raw;
    double wallMs;
    uint32_t deltaUs;
    double elapsed;
  } cases[] = {
      // The first report: the pad's clock since power-on is not an elapsed time.
      {"first", {false, 0}, 3'000'000'000u, 4.0, 0, 0.004},
      {"steady", {true, 3000}, 3000 + 3 * 4000, 9.0, 4000, 0.004},
      {"wrap", {true, 0xFFFFFFF0u}, 0x0000000Cu, 9.0, 9, 0.000009},
      {"same stamp", {true, 5000}, 5000, 2.5, 0, 0.0025},
      {"thirds truncate", {true, 0}, 7, 1.0, 2, 0.000002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DS4State previous;
    previous.TotalMicroseconds = 1000;
    previous.SnapshotNumber = 41;
    const DualSenseDecoded d = Decode(withStamp(c.raw), previous, c.clock, c.wallMs);
    EXPECT_EQ(d.sensorDeltaUs, c.deltaUs);
    EXPECT_DOUBLE_EQ(d.elapsedSeconds, c.elapsed);
    EXPECT_DOUBLE_EQ(d.state.ElapsedSeconds, c.elapsed);
    // The running total grows by the same source that supplied the elapsed time: 1000 becomes 5000
    // in the steady case, and 3500 for the repeated stamp, where the wall clock's 2.5 ms is used.
    EXPECT_EQ(d.state.TotalMicroseconds,
              1000 + (c.deltaUs != 0 ? c.deltaUs : static_cast<uint64_t>(c.wallMs * 0.001 * 1000000.0)));
    EXPECT_EQ(d.state.ReportTimeStamp16, static_cast<uint16_t>((c.raw >> 4) % 65535u));
    EXPECT_TRUE(d.clock.valid);
    // The raw stamp is kept even when the wall clock was used, so the next report has a valid
    // starting point to subtract from.
    EXPECT_EQ(d.clock.last, c.raw);
    EXPECT_EQ(d.state.SnapshotNumber, 42u);
  }
  // 0xFFFF0 >> 4 = 0xFFFF: taken modulo 65535, not 65536.
  EXPECT_EQ(Decode(withStamp(0xFFFF0)).state.ReportTimeStamp16, 0);
}

namespace {

// The USB report of the given motors and colour, built here from the byte table.
Bytes ExpectedUsb(uint8_t right, uint8_t left, bool newFirmware, uint8_t red = 0, uint8_t green = 0, uint8_t blue = 0) {
  Bytes r(48, 0);
  r[0] = 0x02;
  r[1] = 0x0F;
  r[2] = 0x55;
  r[3] = right;
  r[4] = left;
  r[39] = newFirmware ? 0x06 : 0x02;
  r[42] = 0x02;
  r[43] = 0x02;
  r[45] = red;
  r[46] = green;
  r[47] = blue;
  return r;
}

// The Bluetooth form: byte 1 = 0x02, USB bytes 1-47 at 2-48, the CRC over 0xA2 and 0-73.
Bytes ExpectedBt(const Bytes& usb, bool sealed) {
  Bytes r(78, 0);
  r[0] = 0x31;
  r[1] = 0x02;
  // Byte 0, the USB report id, is not copied, because the Bluetooth header replaces it. The
  // payload moves up by one: the right motor goes from 3 to 4 and the last colour byte from 47 to
  // 48.
  for (size_t k = 1; k < 48; ++k) r[k + 1] = usb[k];
  // Has to come last, since the CRC covers the header and payload bytes written above. It is
  // stored low byte first at 74 to 77.
  if (sealed) PutLe32(r, 74, ZlibCrc(0xA2, r.data(), 74));
  return r;
}

}  // namespace

TEST(DualSenseOutput, RumbleAndLightReportsByteForByteOnBothConnectionsAndFirmwares) {
  DS4HapticState h;
  h.Rumble.RightLightFastMotor = 0x12;
  h.Rumble.LeftHeavySlowMotor = 0xEF;
  h.Lightbar.Color = {1, 2, 3};
  h.Lightbar.FlashOn = 9;  // not sent
  for (bool newFirmware : {true, false}) {
    SCOPED_TRACE(newFirmware);
    const Bytes usb = ExpectedUsb(0x12, 0xEF, newFirmware, 1, 2, 3);
    // The buffer starts as 0xEE so that a byte the builder forgets to write stays visible; a
    // zeroed buffer would hide it wherever the expected value is 0.
    Bytes built(48, 0xEE);
    EXPECT_EQ(BuildDualSenseOutputReport(built, h, {false, newFirmware}), 48u);
    EXPECT_EQ(built, usb);
    Bytes longer(64, 0xEE);  // a device with a longer output report: the rest is zero
    // The return value is the report's own length, 48, although the builder also clears the bytes
    // behind it up to the end of the buffer.
    EXPECT_EQ(BuildDualSenseOutputReport(longer, h, {false, newFirmware}), 48u);
    Bytes expectedLonger = usb;
    expectedLonger.resize(64, 0);
    EXPECT_EQ(longer, expectedLonger);

    Bytes bt(78, 0xEE);
    EXPECT_EQ(BuildDualSenseOutputReport(bt, h, {true, newFirmware}), 78u);
    // Building leaves bytes 74 to 77 at zero. Sealing is a separate step, so a caller that changes
    // the report afterwards must do so before it seals.
    EXPECT_EQ(bt, ExpectedBt(usb, false));  // the CRC is written when it is sent
    ASSERT_TRUE(SealDualSenseBtOutput(bt));
    EXPECT_EQ(bt, ExpectedBt(usb, true));
    EXPECT_EQ(bt[40], newFirmware ? 0x06 : 0x02);
  }
  // One byte short is refused with 0, and the buffer keeps its contents. The same holds one byte
  // below 78 for Bluetooth, where sealing refuses too.
  Bytes tooShort(47, 0xEE);
  EXPECT_EQ(BuildDualSenseOutputReport(tooShort, h, {false, true}), 0u);
  EXPECT_EQ(tooShort, Bytes(47, 0xEE));
  Bytes btShort(77, 0xEE);
  EXPECT_EQ(BuildDualSenseOutputReport(btShort, h, {true, true}), 0u);
  EXPECT_FALSE(SealDualSenseBtOutput(btShort));
}

TEST(DualSenseOutput, TheInitialAndTheEmptyReports) {
  Bytes initial(78, 0xEE);
  EXPECT_EQ(BuildDualSenseInitialBtReport(initial), 78u);
  Bytes expected(78, 0);
  expected[0] = 0x31;
  expected[1] = 0x02;
  expected[3] = 0x15;
  // Unlike the ordinary output report, the initial report comes from its builder already sealed,
  // so the expected bytes need their CRC as well.
  PutLe32(expected, 74, ZlibCrc(0xA2, expected.data(), 74));
  EXPECT_EQ(initial, expected);

  Bytes usbEmpty(48, 0xEE);
  EXPECT_EQ(BuildDualSenseEmptyReport(usbEmpty, false), 48u);
  Bytes usb(48, 0);
  usb[0] = 0x02;
  usb[1] = 0x0F;
  usb[2] = 0x15;
  usb[45] = usb[46] = usb[47] = 0xFF;
  EXPECT_EQ(usbEmpty, usb);

  Bytes btEmpty(78, 0xEE);
  EXPECT_EQ(BuildDualSenseEmptyReport(btEmpty, true), 78u);
  // The empty report is sealed by its builder too. Its expectation is the USB form moved by one
  // byte, so the colour bytes 45 to 47 are found at 46 to 48.
  EXPECT_EQ(btEmpty, ExpectedBt(usb, true));
  EXPECT_EQ(btEmpty[46], 0xFF);
  EXPECT_EQ(btEmpty[47], 0xFF);
  EXPECT_EQ(btEmpty[48], 0xFF);
  EXPECT_EQ(btEmpty[4], 0);  // motors off
  EXPECT_EQ(btEmpty[5], 0);

  Bytes shortUsb(40, 0xEE);
  EXPECT_EQ(BuildDualSenseEmptyReport(shortUsb, false), 0u);
  EXPECT_EQ(shortUsb, Bytes(40, 0xEE));
}

TEST(DualSenseOutput, WriteScheduleOverAnInjectedClock) {
  using namespace std::chrono_literals;
  const Korvalin::Native::TimePoint t0{};
  DualSenseOutputSchedule schedule;
  schedule.Start(t0);
  DS4HapticState idle;
  // More than 4000 ms have passed, yet nothing is due: the resend period matters only while a
  // motor runs.
  EXPECT_FALSE(schedule.Due(idle, t0 + 5000ms));  // nothing requested, nothing changed

  DS4HapticState rumble;
  rumble.Rumble.RightLightFastMotor = 10;
  rumble.RumbleChanged = true;
  // Due does more than answer. Written receives no time, so the 4000 ms are counted from the
  // moment Due said yes, here 6000, and the next resend falls at 10000.
  ASSERT_TRUE(schedule.Due(rumble, t0 + 6000ms));
  schedule.Written(rumble, true);
  // The schedule does not clear the request flag itself. Were it still set, the next call would be
  // due at once, as the later repeated request shows.
  rumble.RumbleChanged = false;
  EXPECT_FALSE(schedule.Due(rumble, t0 + 6001ms));
  EXPECT_FALSE(schedule.Due(rumble, t0 + 9999ms));
  EXPECT_TRUE(schedule.Due(rumble, t0 + 10000ms));  // 4000 ms after the write, while the motor runs
  // No Written call came after the resend at 10000, and still the period restarted there. A yes
  // from Due moves the reference time on its own, so it should be asked once per decision.
  EXPECT_FALSE(schedule.Due(rumble, t0 + 13999ms));
  EXPECT_TRUE(schedule.Due(rumble, t0 + 14000ms));

  DS4HapticState again = rumble;  // the same strengths requested again: written once
  again.RumbleChanged = true;
  EXPECT_TRUE(schedule.Due(again, t0 + 14500ms));
  schedule.Written(again, true);

  DS4HapticState off;  // motors off: one write, no resends after it
  // Due because the motors differ from the last state written, with no request flag set. Once it
  // is recorded no motor runs, and even 45 seconds later nothing is resent.
  EXPECT_TRUE(schedule.Due(off, t0 + 15000ms));
  schedule.Written(off, true);
  EXPECT_FALSE(schedule.Due(off, t0 + 20000ms));
  EXPECT_FALSE(schedule.Due(off, t0 + 60000ms));

  DS4HapticState light;  // a colour change is a change
  light.Lightbar.Color = {0, 0, 9};
  EXPECT_TRUE(schedule.Due(light, t0 + 61000ms));
  schedule.Written(light, false);  // lost: retried on the next decision, until one goes through
  // A failed write leaves the last written state alone, so the colour still differs and is due
  // again one millisecond later, without waiting for the resend period.
  EXPECT_TRUE(schedule.Due(light, t0 + 61001ms));
  schedule.Written(light, false);
  EXPECT_TRUE(schedule.Due(light, t0 + 61002ms));
  schedule.Written(light, true);
  EXPECT_FALSE(schedule.Due(light, t0 + 61003ms));
  // The remembered state comes from the write that succeeded, and it is what later states are
  // compared with.
  EXPECT_EQ(schedule.LastWritten().Lightbar.Color, (DS4Color{0, 0, 9}));
}
