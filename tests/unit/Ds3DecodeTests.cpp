// The DualShock 3 report layout as pure functions: a feature report and the previous
// snapshot in, the new snapshot out, with the pressure gating and the battery codes; the
// output report builder; and the reports real pads and other projects' models sent
// (tests/fixtures/vectors), whose offsets, masks and byte order the decode must share.
#include <gtest/gtest.h>

#include <vector>

#include "base/ByteOrder.h"
#include "devices/drivers/DS3Report.h"
#include "tests/unit/Ds3TestPads.h"

namespace {

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;
using Ds3Test::Bytes;
using Ds3Test::FeatureFromInput;
using Ds3Test::NeutralFeature;
namespace L = Ds3Layout::In;

Ds3Decoded Decode(const Bytes& f, const DS4State& previous = {}, int battery = 0, bool readBattery = true,
                  double wallMs = 0.0) {
  Ds3Decoded d;
  EXPECT_TRUE(DecodeDs3Input({f, readBattery, battery, {1234, Korvalin::DateTimeKind::Utc}, wallMs}, previous, d));
  return d;
}

// The value a little-endian motion field of the decode holds.
int MotionValue(const std::array<uint8_t, 6>& bytes, size_t at) { return Korvalin::Le::U16(bytes, at); }

TEST(Ds3Decode, PressureSensitiveButtonsNeedTheirBitAndTheirPressureTheOthersTheirBitAlone) {
  struct Case {
    size_t byte;
    uint8_t bit;
    size_t pressure;  // 0: none
    bool DS4State::*field;
  };
  // Written out from the pad's report as it lies in the feature buffer (byte 0 the feature
  // id, byte 1 the report id 0x01): the button bits in bytes 3 to 5, one pressure byte per
  // pressure-sensitive button from byte 15 (up, right, down, left, L2, R2, L1, R1, triangle,
  // circle, cross, square).
  const std::vector<Case> cases{
      {3, 0x01, 0, &DS4State::Share},       // Select
      {3, 0x02, 0, &DS4State::L3},
      {3, 0x04, 0, &DS4State::R3},
      {3, 0x08, 0, &DS4State::Options},     // Start
      {5, 0x01, 0, &DS4State::PS},
      {3, 0x10, 15, &DS4State::DpadUp},
      {3, 0x20, 16, &DS4State::DpadRight},
      {3, 0x40, 17, &DS4State::DpadDown},
      {3, 0x80, 18, &DS4State::DpadLeft},
      {4, 0x04, 21, &DS4State::L1},
      {4, 0x08, 22, &DS4State::R1},
      {4, 0x10, 23, &DS4State::Triangle},
      {4, 0x20, 24, &DS4State::Circle},
      {4, 0x40, 25, &DS4State::Cross},
      {4, 0x80, 26, &DS4State::Square},
  };
  const std::vector<bool DS4State::*> all{&DS4State::Share,    &DS4State::L3,        &DS4State::R3,       &DS4State::Options,
                                          &DS4State::PS,       &DS4State::DpadUp,    &DS4State::DpadRight, &DS4State::DpadDown,
                                          &DS4State::DpadLeft, &DS4State::L1,        &DS4State::R1,       &DS4State::Triangle,
                                          &DS4State::Circle,   &DS4State::Cross,     &DS4State::Square,   &DS4State::L2Pressed,
                                          &DS4State::R2Pressed};
  for (const auto& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.byte) + " bit " + std::to_string(c.bit));
    Bytes bitOnly = NeutralFeature();
    bitOnly[c.byte] = c.bit;
    const DS4State s = Decode(bitOnly).state;
    EXPECT_EQ(s.*c.field, c.pressure == 0);
    if (c.pressure == 0) {
      for (auto other : all) {
        if (other != c.field) {
          EXPECT_FALSE(s.*other);
        }
      }
      continue;
    }
    Bytes both = bitOnly;
    both[c.pressure] = 1;
    EXPECT_TRUE(Decode(both).state.*c.field);
    for (auto other : all) {
      if (other != c.field) {
        EXPECT_FALSE(Decode(both).state.*other);
      }
    }
    Bytes pressureOnly = NeutralFeature();
    pressureOnly[c.pressure] = 0xFF;
    EXPECT_FALSE(Decode(pressureOnly).state.*c.field);
  }
}

TEST(Ds3Decode, TriggersTakeTheirPressureWhileTheirBitIsSet) {
  struct Case {
    uint8_t bits;
    uint8_t l2Pressure, r2Pressure;
    uint8_t l2, r2;
  };
  // L2 is bit 0x01 and R2 bit 0x02 of byte 4; their pressures are bytes 19 and 20.
  const std::vector<Case> cases{
      {0x00, 200, 0, 0, 0},  // the bit clear: 0 whatever the pressure
      {0x01, 0, 0, 0, 0},    // the bit without pressure: 0, not pressed
      {0x01, 200, 0, 200, 0},
      {0x02, 0, 77, 0, 77},
      {0x03, 1, 255, 1, 255},
      {0x02, 90, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.l2Pressure) + " " + std::to_string(c.r2Pressure));
    Bytes f = NeutralFeature();
    f[4] = c.bits;
    f[19] = c.l2Pressure;
    f[20] = c.r2Pressure;
    const DS4State s = Decode(f).state;
    EXPECT_EQ(s.L2, c.l2);
    EXPECT_EQ(s.L2Copy, c.l2);
    EXPECT_EQ(s.L2Pressed, c.l2 != 0);
    EXPECT_EQ(s.R2, c.r2);
    EXPECT_EQ(s.R2Copy, c.r2);
    EXPECT_EQ(s.R2Pressed, c.r2 != 0);
  }
}

TEST(Ds3Decode, BatteryCodesGiveTheirPercentFromWhatThePadHad) {
  struct Case {
    uint8_t code;
    int before, after;
    bool charging;
  };
  const std::vector<Case> cases{
      {0x01, 0, 10, false},  {0x02, 0, 25, false},   {0x03, 100, 50, false}, {0x04, 10, 75, false},
      {0x05, 0, 100, false}, {0xEF, 25, 100, false}, {0xEE, 75, 75, true},   {0xEE, 25, 50, true},
      {0xEE, 50, 50, true},  {0xEE, 0, 50, true},    {0x00, 75, 75, false},  {0x06, 25, 25, false},
      {0xFF, 0, 0, false},   {0xED, 50, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " after " + std::to_string(c.before));
    EXPECT_EQ(Ds3BatteryPercent(c.code, c.before), c.after);
    const Ds3Decoded d = Decode(NeutralFeature(c.code), {}, c.before);
    EXPECT_EQ(d.batteryPercent, c.after);
    EXPECT_EQ(d.state.BatteryPercent, c.after);
    EXPECT_EQ(d.charging, c.charging);
  }
  // A pad without a battery reading reports 99, never charging.
  const Ds3Decoded none = Decode(NeutralFeature(0xEE), {}, 10, false);
  EXPECT_EQ(none.batteryPercent, 99);
  EXPECT_EQ(none.state.BatteryPercent, 99);
  EXPECT_FALSE(none.charging);
}

TEST(Ds3Decode, TimeComesFromThePollsAndFieldsTheReportDoesNotCarryAreKept) {
  DS4State previous;
  previous.SnapshotNumber = 41;
  previous.TotalMicroseconds = 1000;
  previous.ReportTimeStamp16 = 999;
  previous.ReportCounter = 7;
  previous.TouchActive0 = true;
  previous.TouchContact0.X = 321;
  // The first poll has no previous one: no time passed.
  const Ds3Decoded first = Decode(NeutralFeature(), previous, 0, true, 0.0);
  EXPECT_EQ(first.elapsedSeconds, 0.0);
  EXPECT_EQ(first.state.TotalMicroseconds, 1000u);
  const Ds3Decoded d = Decode(NeutralFeature(), previous, 0, true, 1.25);
  EXPECT_DOUBLE_EQ(d.elapsedSeconds, 0.00125);
  EXPECT_DOUBLE_EQ(d.state.ElapsedSeconds, 0.00125);
  EXPECT_EQ(d.state.TotalMicroseconds, 2250u);
  EXPECT_EQ(d.state.ReportTimeStamp16, 0);
  EXPECT_EQ(d.state.SnapshotNumber, 42u);
  EXPECT_EQ(d.state.ReadTime.ticks, 1234);
  EXPECT_EQ(d.state.ReportCounter, 7);
  EXPECT_TRUE(d.state.TouchActive0);
  EXPECT_EQ(d.state.TouchContact0.X, 321);
  // A clock that went backwards counts as no time.
  EXPECT_EQ(Decode(NeutralFeature(), previous, 0, true, -5.0).state.TotalMicroseconds, 1000u);
}

TEST(Ds3Decode, EveryReportShorterThanItsFieldsIsRefusedUntouched) {
  const Bytes full = NeutralFeature();
  for (size_t n = 0; n < L::Length; ++n) {
    Ds3Decoded out;
    out.batteryPercent = -7;
    const std::span<const uint8_t> cut(full.data(), n);
    EXPECT_FALSE(DecodeDs3Input({cut, true, 0, {}, 1.0}, {}, out)) << n;
    EXPECT_EQ(out.batteryPercent, -7);
  }
  Ds3Decoded out;
  EXPECT_TRUE(DecodeDs3Input({full, true, 0, {}, 1.0}, {}, out));
}

// --- External truth.

TEST(Ds3Vectors, RealReportsDecodeAsTheKernelReadsThemBatteryByTheSystemsOwnCodes) {
  const auto vectors = Ds3Test::LoadVectors("ds3_real_samples.json");
  struct Expect {
    const char* name;
    int batteryFromZero;  // the system's rule: charged 100; charging at least 50
    bool charging;
  };
  for (const Expect e : {Expect{"eleccelerator_rev_new", 100, false}, Expect{"eleccelerator_rev_old", 50, true}}) {
    SCOPED_TRACE(e.name);
    const auto& v = vectors[e.name];
    const Bytes input = Ds4Test::Hex(v["hex"].get<std::string>());
    ASSERT_EQ(input.size(), v["len"].get<size_t>());
    const auto& k = v["kernel_decode"];
    const Ds3Decoded d = Decode(FeatureFromInput(input));
    const auto sticks = k["sticks LX,LY,RX,RY (rd[6..9])"];
    EXPECT_EQ(d.state.LeftStickX, sticks[0].get<int>());
    EXPECT_EQ(d.state.LeftStickY, sticks[1].get<int>());
    EXPECT_EQ(d.state.RightStickX, sticks[2].get<int>());
    EXPECT_EQ(d.state.RightStickY, sticks[3].get<int>());
    for (const auto& b : k["buttons rd[2],rd[3],rd[4]"]) EXPECT_EQ(b.get<std::string>(), "0x0");
    EXPECT_FALSE(d.state.Cross || d.state.PS || d.state.Share || d.state.Options || d.state.L2Pressed);
    const int code = std::stoi(k["rd[30] battery"].get<std::string>(), nullptr, 16);
    EXPECT_EQ(input[30], code);
    EXPECT_EQ(d.charging, e.charging);
    EXPECT_EQ(d.batteryPercent, e.batteryFromZero);
    // The kernel reads the same code as full or charging; at 75 % a charging pad stays at 75.
    EXPECT_EQ(k["battery_kernel"][1].get<std::string>(), e.charging ? "charging" : "full");
    EXPECT_EQ(Decode(FeatureFromInput(input), {}, 75).batteryPercent, e.charging ? 75 : 100);
    // Motion: big-endian on the wire, handed to the motion handler little-endian.
    const auto accel = k["accel BE raw X,Y,Z (rd[41..46])"];
    EXPECT_EQ(MotionValue(d.accel, 0), accel[0].get<int>());
    EXPECT_EQ(MotionValue(d.accel, 2), accel[1].get<int>());
    EXPECT_EQ(MotionValue(d.accel, 4), accel[2].get<int>());
    EXPECT_EQ(MotionValue(d.gyro, 0), k["gyro BE raw (rd[47..48])"].get<int>());
  }
}

TEST(Ds3Vectors, TheModelsButtonsAndSticksWithTheirPressureGating) {
  const auto model = Ds3Test::LoadVectors("sony_hidtools_generated.json")["ds3_usb_model"];
  const Bytes input = Ds4Test::Hex(model["hex"].get<std::string>());
  ASSERT_EQ(input.size(), model["len"].get<size_t>());
  // "buttons 1 select,4 start,5 up,8 left,9 L2,12 R1,13 triangle,16 square,17 PS;
  //  left (32,224) right (160,96)", and the model sends no pressure bytes.
  Bytes f = FeatureFromInput(input);
  DS4State s = Decode(f).state;
  EXPECT_EQ(s.LeftStickX, 32);
  EXPECT_EQ(s.LeftStickY, 224);
  EXPECT_EQ(s.RightStickX, 160);
  EXPECT_EQ(s.RightStickY, 96);
  EXPECT_TRUE(s.Share && s.Options && s.PS);  // no pressure byte to gate them
  EXPECT_FALSE(s.DpadUp || s.DpadLeft || s.L2Pressed || s.R1 || s.Triangle || s.Square);  // gated: pressure 0
  EXPECT_FALSE(s.DpadDown || s.DpadRight || s.L1 || s.R2Pressed || s.Circle || s.Cross || s.L3 || s.R3);
  // With pressure on every button, exactly the model's buttons read pressed.
  for (size_t p = 15; p <= 26; ++p) f[p] = 0x40;  // the twelve pressure bytes
  s = Decode(f).state;
  EXPECT_TRUE(s.Share && s.Options && s.PS && s.DpadUp && s.DpadLeft && s.L2Pressed && s.R1 && s.Triangle && s.Square);
  EXPECT_EQ(s.L2, 0x40);
  EXPECT_FALSE(s.DpadDown || s.DpadRight || s.L1 || s.R2Pressed || s.Circle || s.Cross || s.L3 || s.R3);
  EXPECT_EQ(s.R2, 0);
}

// --- Output.

TEST(Ds3Output, ReportsByteForByte) {
  struct Case {
    Ds3OutputState state;
    const char* bytes;  // the first 34 bytes; the rest stay 0
  };
  const char* lights = "ff ff 10 00 ff ff ff 10 00 ff ff ff 10 00 ff ff ff 10 00 ff";
  const std::vector<Case> cases{
      {{0, 0, 0}, "00 02 00 00 00 ff 00 ff 00 00 00 00 00 00"},   // empty: motors and lights off
      {{0x40, 0xC8, 0}, "00 02 00 00 00 ff 01 ff c8 00 00 00 00 00"},
      {{1, 0, 0}, "00 02 00 00 00 ff 01 ff 00 00 00 00 00 00"},   // any strength turns the small motor on
      {{0xFF, 0x01, 0}, "00 02 00 00 00 ff 01 ff 01 00 00 00 00 00"},
      {{0, 0x80, 0x02}, "00 02 00 00 00 ff 00 ff 80 00 00 00 00 02"},  // a player light
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes expected = Ds4Test::Hex(std::string(c.bytes) + " " + lights);
    ASSERT_EQ(expected.size(), Ds3Layout::Out::Length);
    expected.resize(49, 0);
    Bytes report(49, 0xAA);
    ASSERT_TRUE(BuildDs3OutputReport(report, c.state));
    EXPECT_EQ(report, expected);
  }
  // A buffer too short for the report is left as it is.
  Bytes shortReport(Ds3Layout::Out::Length - 1, 0xAA);
  EXPECT_FALSE(BuildDs3OutputReport(shortReport, {0x40, 0xC8, 0}));
  EXPECT_EQ(shortReport, Bytes(Ds3Layout::Out::Length - 1, 0xAA));
  Bytes exact(Ds3Layout::Out::Length, 0xAA);
  EXPECT_TRUE(BuildDs3OutputReport(exact, {}));
}

TEST(Ds3Vectors, TheOutputFieldsSitWhereTheKernelAndSdlPutThem) {
  const auto vectors = Ds3Test::LoadVectors("output_reports.json");
  // The kernel's and SDL's report: report id 1 and a padding byte where this system's has its
  // three header bytes and two zero bytes; every field three bytes further on here.
  constexpr size_t Shift = 3;
  for (const char* name : {"ds3_kernel_output_right_on_left_C8_LED1 (36 bytes, SET_REPORT output id 1)",
                           "ds3_sdl_output_right_on_left_C8_player0 (49 bytes)"}) {
    SCOPED_TRACE(name);
    const Bytes theirs = Ds4Test::Hex(vectors[name].get<std::string>());
    Bytes ours(49, 0);
    // Their report: the right motor on, the left at 0xC8, the first player light (bit 1).
    ASSERT_TRUE(BuildDs3OutputReport(ours, {0x01, 0xC8, theirs[10]}));
    namespace O = Ds3Layout::Out;
    for (size_t at : {O::RightDuration, O::RightOn, O::LeftDuration, O::LeftForce, O::LedMask})
      EXPECT_EQ(ours[at], theirs[at - Shift]) << at;
    for (size_t led = 0; led < O::LedCount; ++led) {
      const size_t block = O::LedBlocks + led * O::LedBlockLength;
      // The time-enabled, enabled and duty-off bytes agree; the duty length and duty-on
      // bytes are this system's own (0xFF where they send 0x27 and 0x32).
      EXPECT_EQ(ours[block + 0], theirs[block - Shift + 0]);
      EXPECT_EQ(ours[block + 2], theirs[block - Shift + 2]);
      EXPECT_EQ(ours[block + 3], theirs[block - Shift + 3]);
      EXPECT_EQ(theirs[block - Shift + 1], 0x27);
      EXPECT_EQ(theirs[block - Shift + 4], 0x32);
    }
  }
}

}  // namespace
