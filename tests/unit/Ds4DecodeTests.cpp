// The DualShock 4 report layout as pure functions: one report and the previous snapshot in,
// the new snapshot out; the output report builder and its Bluetooth CRC; the little-endian
// helper every decode shares.
#include <gtest/gtest.h>

#include <vector>

#include "base/ByteOrder.h"
#include "devices/DS4Report.h"
#include "tests/unit/Ds4TestPads.h"

namespace {

namespace Le = Korvalin::Le;

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;
using Ds4Test::Bytes;
using Ds4Test::UsbReport;

// The tests below reach the decoder through here, except the short-report one, which needs a
// refusal. A refusal fails the test without ending it, and the caller then gets a
// default-constructed result. `fields` is how many bytes of the report the decoder may take fields
// from, separate from the buffer's own size. `wallMs` is the measured cycle time in milliseconds,
// and the fixed 1234 ticks come back as the state's ReadTime.
Ds4Decoded Decode(const Bytes& r, const DS4State& previous = {}, const Ds4ReportClock& clock = {},
                  size_t fields = Ds4Layout::In::UsbLength, bool battery = true, double wallMs = 0.0) {
  Ds4Decoded d;
  EXPECT_TRUE(DecodeDs4Input({r, fields, battery, {1234, Korvalin::DateTimeKind::Utc}, wallMs}, previous, clock, d));
  return d;
}

TEST(Ds4Decode, EachButtonBitSetsItsOwnField) {
  struct Case {
    size_t byte;
    uint8_t bits;
    bool DS4State::*field;
  };
  namespace L = Ds4Layout::In;
  // The low four bits of Buttons0 hold one D-pad direction as a number, not one bit per direction,
  // and 8 means released. The face-button rows carry 0x08 because the whole byte is replaced: 0x10
  // alone would press Square and also D-pad up, whose value is 0.
  const std::vector<Case> cases{
      {L::Buttons0, 0x10 | 0x08, &DS4State::Square},   {L::Buttons0, 0x20 | 0x08, &DS4State::Cross},
      {L::Buttons0, 0x40 | 0x08, &DS4State::Circle},   {L::Buttons0, 0x80 | 0x08, &DS4State::Triangle},
      {L::Buttons1, 0x01, &DS4State::L1},               {L::Buttons1, 0x02, &DS4State::R1},
      {L::Buttons1, 0x04, &DS4State::L2Pressed},        {L::Buttons1, 0x08, &DS4State::R2Pressed},
      {L::Buttons1, 0x10, &DS4State::Share},            {L::Buttons1, 0x20, &DS4State::Options},
      {L::Buttons1, 0x40, &DS4State::L3},               {L::Buttons1, 0x80, &DS4State::R3},
      {L::Buttons2, 0x01, &DS4State::PS},               {L::Buttons2, 0x02, &DS4State::TouchClick},
      {L::Buttons0, 0x00, &DS4State::DpadUp},           {L::Buttons0, 0x02, &DS4State::DpadRight},
      {L::Buttons0, 0x04, &DS4State::DpadDown},         {L::Buttons0, 0x06, &DS4State::DpadLeft},
  };
  const std::vector<bool DS4State::*> all{&DS4State::Square, &DS4State::Cross,    &DS4State::Circle,
                                          &DS4State::Triangle, &DS4State::L1,      &DS4State::R1,
                                          &DS4State::L2Pressed, &DS4State::R2Pressed, &DS4State::Share,
                                          &DS4State::Options, &DS4State::L3,       &DS4State::R3,
                                          &DS4State::PS,      &DS4State::TouchClick, &DS4State::DpadUp,
                                          &DS4State::DpadRight, &DS4State::DpadDown, &DS4State::DpadLeft};
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[c.byte] = c.bits;
    const DS4State s = Decode(r).state;
    // Checking the whole list for each row also catches a bit that leaks into a second field.
    for (auto field : all) EXPECT_EQ(s.*field, field == c.field) << c.byte << " " << int(c.bits);
  }
}

TEST(Ds4Decode, SticksTriggersCounterAndSnapshotNumber) {
  Bytes r = UsbReport();
  r[1] = 1, r[2] = 2, r[3] = 3, r[4] = 4, r[8] = 0x88, r[9] = 0x99;
  // The byte is shared: the counter sits in the upper six bits, PS and the touchpad click in the
  // lower two. 33 << 2 is 0x84, and with the click bit 0x86, so the decoder has to shift to get 33
  // back.
  r[7] = (33 << 2) | 0x02;
  DS4State previous;
  previous.SnapshotNumber = 41;
  previous.Mute = true;  // a field this pad does not report is kept
  const auto d = Decode(r, previous);
  EXPECT_EQ(d.state.LeftStickX, 1);
  EXPECT_EQ(d.state.LeftStickY, 2);
  EXPECT_EQ(d.state.RightStickX, 3);
  EXPECT_EQ(d.state.RightStickY, 4);
  EXPECT_EQ(d.state.L2, 0x88);
  EXPECT_EQ(d.state.L2Copy, 0x88);
  EXPECT_EQ(d.state.R2, 0x99);
  EXPECT_EQ(d.state.R2Copy, 0x99);
  EXPECT_EQ(d.state.ReportCounter, 33);
  EXPECT_TRUE(d.state.TouchClickCopy);
  EXPECT_EQ(d.state.SnapshotNumber, 42u);
  EXPECT_TRUE(d.state.Mute);
  EXPECT_EQ(d.state.ReadTime.ticks, 1234);
}

// Bit 0x10 says the cable is in, and the low four bits are the level. On battery the scale ends at
// 8, on the cable at 11, and both are capped at 100: 0x04 gives 4 * 100 / 8 = 50, 0x15 gives 5 *
// 100 / 11 = 45 rounded down. With reading switched off the byte is ignored, and 99 percent and
// raw 0x0F are reported.
TEST(Ds4Decode, BatteryLevels) {
  struct Case {
    uint8_t byte;
    bool read;
    int percent;
    bool charging;
  } cases[] = {{0x08, true, 100, false}, {0x04, true, 50, false}, {0x0F, true, 100, false}, {0x1B, true, 100, true},
               {0x15, true, 45, true},   {0x10, true, 0, true},    {0x03, false, 99, false}};
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    r[Ds4Layout::In::Battery] = c.byte;
    const auto d = Decode(r, {}, {}, Ds4Layout::In::UsbLength, c.read);
    EXPECT_EQ(d.batteryPercent, c.percent) << int(c.byte);
    EXPECT_EQ(d.state.BatteryPercent, c.percent) << int(c.byte);
    EXPECT_EQ(d.charging, c.charging) << int(c.byte);
    EXPECT_EQ(d.rawBattery, c.read ? c.byte : 0x0F);
  }
}

// One count of the 16-bit stamp lasts 16/3 microseconds, with fractions dropped. From 65530 to 4
// is 10 counts modulo 65536, so 160 / 3 gives 53. An unchanged stamp would add no time, so the
// measured 4.0 ms stands in as 4000.
TEST(Ds4Decode, ReportClockDeltasWrapsAndRepeats) {
  struct Case {
    Ds4ReportClock clock;
    uint16_t stamp;
    double wallMs;
    uint64_t addedMicroseconds;
  } cases[] = {
      {{false, 0}, 0x1234, 0.0, 0x1234u * 16 / 3},  // the first report counts from zero
      {{true, 100}, 103, 0.0, 16},                  // three counts
      {{true, 65530}, 4, 0.0, 53},                  // ten counts across the wrap
      {{true, 500}, 500, 4.0, 4000},                // a repeated stamp: the measured cycle time
  };
  for (const auto& c : cases) {
    Bytes r = UsbReport();
    Le::PutU16(r, Ds4Layout::In::TimeStamp, c.stamp);
    DS4State previous;
    previous.TotalMicroseconds = 1000;
    // The total starts at 1000 to show that the time is added to the previous snapshot's and does
    // not replace it.
    const auto d = Decode(r, previous, c.clock, Ds4Layout::In::UsbLength, true, c.wallMs);
    EXPECT_EQ(d.state.TotalMicroseconds, 1000 + c.addedMicroseconds) << c.stamp;
    EXPECT_DOUBLE_EQ(d.elapsedSeconds, static_cast<double>(c.addedMicroseconds) * 0.000001) << c.stamp;
    EXPECT_EQ(d.state.ReportTimeStamp16, c.stamp);
    // The returned clock holds this report's stamp, which the next decode needs as its starting
    // point.
    EXPECT_TRUE(d.clock.initialised);
    EXPECT_EQ(d.clock.previous, c.stamp);
  }
}

// A packet takes 9 bytes, and one is read only if it lies wholly within `fields`: three fit in 64,
// four in 72. A count of 0 is treated as 1. The reported number keeps the pad's claim, so 200
// stays 200 while 3 are read.
TEST(Ds4Decode, TouchPacketsAreReadOnlyWhereTheyFit) {
  struct Case {
    size_t fields;
    uint8_t count;
    int read;
  } cases[] = {{64, 0, 1}, {64, 1, 1}, {64, 3, 3}, {64, 200, 3}, {72, 4, 4}, {72, 5, 4}};
  for (const auto& c : cases) {
    Bytes r(Ds4Layout::BtIn::UsbLayoutLength, 0);
    r[Ds4Layout::In::TouchPacketCount] = c.count;
    // Packets beyond the limit are filled in as well, so reading one too many shows up as a wrong
    // counter and id.
    for (int k = 0; k < 5; ++k) {
      const size_t at = Ds4Layout::In::TouchPackets + 9 * static_cast<size_t>(k);
      r[at] = static_cast<uint8_t>(0xA0 + k);        // counter
      r[at + 1] = static_cast<uint8_t>(0x10 + k);    // contact 0 touching, id 0x10 + k
      // The high bit of a contact's first byte means no finger; the remaining bits are its id.
      r[at + 5] = 0x80;                              // contact 1 lifted
    }
    const auto d = Decode(r, {}, {}, c.fields);
    EXPECT_EQ(d.touchPackets, c.read);
    EXPECT_EQ(d.reportedTouchPackets, std::max<int>(c.count, 1));
    // Later packets overwrite earlier ones here: with three read, the counter is 0xA2 and the id
    // 0x12.
    EXPECT_EQ(d.state.TouchCounter, 0xA0 + c.read - 1);
    EXPECT_EQ(d.state.TouchId0, 0x10 + c.read - 1);
    EXPECT_TRUE(d.state.TouchActive0);
    EXPECT_FALSE(d.state.TouchActive1);
    EXPECT_TRUE(d.state.TouchAny);
    EXPECT_EQ(d.state.TouchContact0.Id, 0x10);  // the contacts of the first packet
  }
}

TEST(Ds4Decode, ShortReportIsRefused) {
  Ds4Decoded d;
  // A marker value, to show that a refused report leaves the caller's result untouched.
  d.touchPackets = 77;
  const Bytes r(Ds4Layout::In::UsbLength - 1, 0);
  EXPECT_FALSE(DecodeDs4Input({r, r.size(), true, {}, 0.0}, {}, {}, d));
  EXPECT_EQ(d.touchPackets, 77);
}

TEST(Ds4Decode, DongleLinkBit) {
  // The bit is inverted: 0x04 set means no pad is linked. 0xFB sets all the other bits and must
  // still read as linked.
  for (uint8_t status : {0x00, 0x04, 0xFB, 0xFF}) {
    Bytes r = UsbReport();
    r[Ds4Layout::In::DongleStatus] = status;
    EXPECT_EQ(Decode(r).dongleLinked, (status & 0x04) == 0) << int(status);
  }
}

TEST(Ds4OutputReport, BothHeadersAroundOneHapticsBlockAndTheBluetoothCrc) {
  DS4HapticState haptics;
  haptics.Rumble.RightLightFastMotor = 0x11;
  haptics.Rumble.LeftHeavySlowMotor = 0x22;
  haptics.Lightbar.Color = {0x33, 0x44, 0x55};
  haptics.Lightbar.FlashOn = 0x66;
  haptics.Lightbar.FlashOff = 0x77;

  Bytes usb(32, 0);
  // The return value is the number of bytes filled, a 4-byte header and 7 haptics bytes, not the
  // buffer's size.
  EXPECT_EQ(BuildDs4OutputReport(usb, haptics, {false}), 11u);
  EXPECT_EQ(usb, Ds4Test::Hex("05 07 04 00 11 22 33 44 55 66 77 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                              "00 00 00 00"));

  Bytes bt(334, 0);
  // The Bluetooth header is two bytes longer; 0x15 and 0xF3 from the options land in bytes 0 and
  // 3.
  EXPECT_EQ(BuildDs4OutputReport(bt, haptics, {true, 0x15, 0xF3}), 13u);
  EXPECT_EQ(Bytes(bt.begin(), bt.begin() + 13), Ds4Test::Hex("15 C0 00 F3 04 00 11 22 33 44 55 66 77"));
  ASSERT_TRUE(SealDs4BluetoothOutput(bt, 78));
  // The checksum fills the last 4 of the 78 bytes and covers the 74 before it, preceded by 0xA2,
  // which is not in the buffer itself. Byte 78 staying 0 shows that the length passed in, not the
  // buffer's 334 bytes, decides where it goes.
  EXPECT_EQ(Le::U32(bt, 74), Ds4Test::ZlibCrc(0xA2, bt.data(), 74));
  EXPECT_EQ(bt[78], 0);

  // Both functions refuse a buffer that is too small, and the builder writes none of it, not even
  // the header.
  Bytes tooShort(10, 0xEE);
  EXPECT_EQ(BuildDs4OutputReport(tooShort, haptics, {false}), 0u);
  EXPECT_EQ(tooShort, Bytes(10, 0xEE));
  EXPECT_FALSE(SealDs4BluetoothOutput(tooShort, 78));
}

TEST(ByteOrder, LittleEndianFieldsRoundTrip) {
  Bytes b(8, 0);
  Le::PutU16(b, 0, 0xBEEF);
  Le::PutI16(b, 2, -2);
  Le::PutU32(b, 4, 0x01020304);
  // Literal bytes pin the order; reading back alone would also pass if writer and reader were both
  // big-endian.
  EXPECT_EQ(b, Ds4Test::Hex("EF BE FE FF 04 03 02 01"));
  EXPECT_EQ(Le::U16(b, 0), 0xBEEF);
  EXPECT_EQ(Le::I16(b, 2), -2);
  EXPECT_EQ(Le::U32(b, 4), 0x01020304u);
  // The same two bytes read as signed give 48879 - 65536 = -16657.
  EXPECT_EQ(Le::I16(b, 0), static_cast<int16_t>(0xBEEF));
}

}  // namespace
