/*
 * Converts DualShock 4 input reports into state snapshots and builds the rumble and light bar
 * report sent back, with no I/O and no state kept between calls. DecodeDs4Input starts from the
 * caller's previous snapshot and clock, fills in sticks, triggers, buttons, battery, timing and
 * touch, and hands back the clock for the next call. Button decoding and touch packets are
 * separate steps that write straight into a snapshot. For output, BuildDs4OutputReport must fill
 * the buffer before SealDs4BluetoothOutput computes the checksum, because any later change to the
 * covered bytes invalidates it.
 */
#include "devices/DS4Report.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "devices/Crc32.h"
#include "devices/ReportDecode.h"

namespace Brackenfold::InputDevices {

namespace Le = Korvalin::Le;

namespace L = Ds4Layout::In;

namespace {

// D-pad hat: 0 up, clockwise in eighths; 8 and above centred. Bit 0 up, 1 right, 2 down,
// 3 left.
constexpr uint8_t kHat[16] = {0x1, 0x3, 0x2, 0x6, 0x4, 0xC, 0x8, 0x9, 0, 0, 0, 0, 0, 0, 0, 0};

// 16/3 microseconds per count of the pad's clock.
uint32_t CountsToMicroseconds(uint32_t counts) { return counts * 16u / 3u; }

}  // namespace

// The packet index is not checked here, so the caller must keep it within the bytes of the report.
// The left/right split uses the first contact's X even when that contact is inactive: 767 counts
// as left, 768 as right.
void ApplyDs4TouchPacket(std::span<const uint8_t> r, int packet, DS4State& s) {
  const size_t at = L::TouchPackets + static_cast<size_t>(packet) * L::TouchPacketSize;
  const TouchContact c0 = ReadTouchContact(r, at + L::TouchContact0);
  const TouchContact c1 = ReadTouchContact(r, at + L::TouchContact1);
  s.TouchCounter = r[at];
  s.TouchActive0 = c0.Active;
  s.TouchId0 = c0.Id;
  s.TouchActive1 = c1.Active;
  s.TouchId1 = c1.Id;
  s.TouchAny = s.TouchActive0 || s.TouchActive1;
  s.TouchBoth = s.TouchActive0 && s.TouchActive1;
  s.TouchOnLeft = c0.X < 768;
  s.TouchOnRight = c0.X >= 768;
}

// Works on a local result that is moved to `out` only at the end, so a report that is too short
// returns false and leaves `out` untouched.
bool DecodeDs4Input(const Ds4DecodeArgs& args, const DS4State& previous, const Ds4ReportClock& clock, Ds4Decoded& out) {
  const auto r = args.report;
  if (r.size() < L::UsbLength) return false;
  Ds4Decoded d;
  DS4State& s = d.state;
  s = BeginSnapshot(previous, args.readTime, r, {L::LeftStickX, L::LeftStickY, L::RightStickX, L::RightStickY});
  ReadTriggers(r, L::L2, L::R2, s);

  // This byte is shared: low bits are buttons, and the bits from CounterShift up are the report
  // counter.
  const uint8_t b2 = r[L::Buttons2];
  DecodeSonyButtons(r[L::Buttons0], r[L::Buttons1], b2, s);
  s.ReportCounter = static_cast<uint8_t>(b2 >> L::CounterShift);

  if (args.readBattery) {
    const uint8_t battery = r[L::Battery];
    d.charging = (battery & L::Cable) != 0;
    // The full-scale level differs with the cable: level 5 gives 45 percent with it and 62
    // without. Higher levels are capped at 100.
    d.batteryPercent = std::min((battery & L::BatteryLevelMask) * 100 / (d.charging ? 11 : 8), 100);
    d.rawBattery = battery;
  } else {
    d.charging = false;
    d.batteryPercent = kUnreadBatteryPercent;
    d.rawBattery = 0x0F;
  }
  s.BatteryPercent = static_cast<uint8_t>(d.batteryPercent);

  const uint16_t ts = Le::U16(r, L::TimeStamp);
  // The pad's clock is 16 bits wide and wraps. With 65000 before and 200 now, 736 counts have
  // passed, which is 3925 microseconds. The first report has no predecessor and counts from zero.
  uint32_t delta;
  if (!clock.initialised)
    delta = CountsToMicroseconds(ts);
  else if (ts < clock.previous)
    delta = CountsToMicroseconds(65536u - clock.previous + ts);
  else
    delta = CountsToMicroseconds(static_cast<uint32_t>(ts - clock.previous));
  d.elapsedSeconds = TimeReport(previous, delta, args.wallElapsedMs, s);
  s.ReportTimeStamp16 = ts;
  d.clock = {true, ts};

  s.TouchContact0 = ReadTouchContact(r, L::TouchData);
  s.TouchContact1 = ReadTouchContact(r, L::TouchData + L::TouchContactSize);
  d.dongleLinked = (r[L::DongleStatus] & L::DongleUnlinked) == 0;

  // The usable length is at least one USB report but never more than the span really holds.
  const size_t fields = std::min(r.size(), std::max(args.fieldsLength, L::UsbLength));
  const int fit = static_cast<int>((fields - L::TouchPackets) / L::TouchPacketSize);
  // A reported count of 0 is treated as 1, so the index passed below does not go negative on that
  // account. The unclamped count is kept beside the one limited to the packets that fit.
  d.reportedTouchPackets = std::max<int>(r[L::TouchPacketCount], 1);
  d.touchPackets = std::min(d.reportedTouchPackets, fit);
  ApplyDs4TouchPacket(r, d.touchPackets - 1, s);

  out = std::move(d);
  return true;
}

// Returns the number of bytes the layout covers, or 0 with nothing written when the buffer is too
// small. Bytes not assigned here keep the caller's values, and no checksum is added.
size_t BuildDs4OutputReport(std::span<uint8_t> p, const DS4HapticState& haptics, const Ds4OutputFormat& format) {
  namespace O = Ds4Layout::Out;
  const size_t filled = format.bluetooth ? O::BtFilled : O::UsbLength;
  if (p.size() < filled) return 0;
  size_t block;
  if (format.bluetooth) {
    p[0] = format.btReportId;
    p[O::BtFlags0] = O::BtFlags0Value;
    p[O::BtFlags] = format.flags;
    p[O::BtFlags2] = O::Flags2Value;
    block = O::BtBlock;
  } else {
    p[0] = O::UsbReportId;
    p[O::UsbFlags] = format.flags;
    p[O::UsbFlags2] = O::Flags2Value;
    block = O::UsbBlock;
  }
  // Both layouts share the same motor and light bar block; only its start differs.
  p[block + O::RightFastMotor] = haptics.Rumble.RightLightFastMotor;
  p[block + O::LeftSlowMotor] = haptics.Rumble.LeftHeavySlowMotor;
  p[block + O::Red] = haptics.Lightbar.Color.Red;
  p[block + O::Green] = haptics.Lightbar.Color.Green;
  p[block + O::Blue] = haptics.Lightbar.Color.Blue;
  p[block + O::FlashOn] = haptics.Lightbar.FlashOn;
  p[block + O::FlashOff] = haptics.Lightbar.FlashOff;
  return filled;
}

// `length` includes the four checksum bytes at the end: for 78, the checksum is stored
// little-endian at offsets 74 to 77.
bool SealDs4BluetoothOutput(std::span<uint8_t> report, size_t length) {
  if (length < 4 || report.size() < length) return false;
  const uint32_t crc =
      ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::OutputSeedA2, report, 0, static_cast<int>(length - 4));
  Le::PutU32(report, length - 4, crc);
  return true;
}

namespace {
// Which bit of which button byte sets which snapshot field.
struct ButtonBit {
  // Index into the three button bytes passed to DecodeSonyButtons, so it must stay within 0 to 2.
  uint8_t byte;
  uint8_t mask;
  bool DS4State::*field;
};
constexpr ButtonBit kSonyButtonBits[] = {
    {0, L::Square, &DS4State::Square},  {0, L::Cross, &DS4State::Cross},
    {0, L::Circle, &DS4State::Circle},  {0, L::Triangle, &DS4State::Triangle},
    {1, L::L1, &DS4State::L1},          {1, L::R1, &DS4State::R1},
    {1, L::L2Pressed, &DS4State::L2Pressed}, {1, L::R2Pressed, &DS4State::R2Pressed},
    {1, L::Share, &DS4State::Share},    {1, L::Options, &DS4State::Options},
    {1, L::L3, &DS4State::L3},          {1, L::R3, &DS4State::R3},
    {2, L::PS, &DS4State::PS},          {2, L::TouchClick, &DS4State::TouchClick},
};
}  // namespace

void DecodeSonyButtons(uint8_t buttons0, uint8_t buttons1, uint8_t buttons2, DS4State& s) {
  const uint8_t bytes[3] = {buttons0, buttons1, buttons2};
  // Assigns both pressed and released states, so nothing carried over from an earlier snapshot
  // survives in these fields.
  for (const auto& bit : kSonyButtonBits) s.*bit.field = (bytes[bit.byte] & bit.mask) != 0;
  s.TouchClickCopy = s.TouchClick;
  // A diagonal sets two directions: hat value 5 gives 0xC, down and left.
  const uint8_t hat = kHat[buttons0 & L::HatMask];
  s.DpadUp = (hat & 0x1) != 0;
  s.DpadRight = (hat & 0x2) != 0;
  s.DpadDown = (hat & 0x4) != 0;
  s.DpadLeft = (hat & 0x8) != 0;
}

}  // namespace Brackenfold::InputDevices
