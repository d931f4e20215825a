/*
 * Turns the pad's raw bytes into a snapshot and a haptic state into output bytes, with no I/O of
 * its own. Decoding reads only the USB layout, so a Bluetooth caller checks the CRC over the whole
 * report and then passes it from byte 1. Each decode hands back the sensor clock that the next one
 * needs. Output reports are laid out once as USB bytes and, for Bluetooth, moved behind a header,
 * with the CRC written last because it covers everything before it. Only the schedule keeps state:
 * each write that Due asks for must be answered with Written.
 */
#include "devices/drivers/DualSenseReport.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "devices/Crc32.h"
#include "devices/DS4Report.h"
#include "devices/ReportDecode.h"

namespace Brackenfold::InputDevices {

namespace Le = Korvalin::Le;
namespace L = DualSenseLayout::In;

// The button bytes are the DualShock 4's: one decode serves both.
static_assert(L::Square == Ds4Layout::In::Square && L::Triangle == Ds4Layout::In::Triangle &&
              L::HatMask == Ds4Layout::In::HatMask && L::L1 == Ds4Layout::In::L1 && L::R3 == Ds4Layout::In::R3 &&
              L::Share == Ds4Layout::In::Share && L::PS == Ds4Layout::In::PS &&
              L::TouchClick == Ds4Layout::In::TouchClick);
namespace O = DualSenseLayout::Out;

namespace {

// Bluetooth: the header, then the USB bytes from byte 1 on at their shifted place.
void PlaceBtPayload(std::span<uint8_t> report, std::span<const uint8_t> usb, DualSenseBtOutputForm form) {
  // USB byte 0, the report id, is left out because the header has its own. Red, USB byte 45, lands
  // at byte 46 with Flag02 and at 47 with Tagged10. The second loop bound keeps the payload out of
  // the CRC bytes from 74 on.
  const size_t shift = BtOutputPayloadShift(form);
  for (size_t k = 1; k < usb.size() && k + shift < O::BtCrc; ++k) report[k + shift] = usb[k];
}

}  // namespace

void WriteDualSenseBtHeader(std::span<uint8_t> report, DualSenseBtOutputForm form) {
  report[0] = O::BtReportId;
  // Flag02 must leave byte 2 alone: the first payload byte belongs there.
  if (form == DualSenseBtOutputForm::Flag02) {
    report[1] = 0x02;
  } else {
    report[1] = 0x00;  // sequence number 0
    report[2] = 0x10;
  }
}

int DualSenseBatteryPercent(uint8_t batteryByte) {
  // The full bit wins whatever the level says. Otherwise level 5 gives 500 / 8 = 62, level 8 gives
  // 100, and 9 to 15 are capped.
  if ((batteryByte & L::BatteryFull) != 0) return 100;
  return std::min((batteryByte & L::BatteryLevelMask) * 100 / 8, 100);
}

bool DecodeDualSenseInput(const DualSenseDecodeArgs& args, const DS4State& previous, const DualSenseSensorClock& clock,
                          DualSenseDecoded& out) {
  const auto r = args.report;
  if (r.size() < L::UsbLength) return false;
  // The result is built aside and moved out at the end, so `previous` and `clock` may refer to
  // parts of `out`.
  DualSenseDecoded d;
  DS4State& s = d.state;
  s = BeginSnapshot(previous, args.readTime, r, {L::LeftStickX, L::LeftStickY, L::RightStickX, L::RightStickY});
  ReadTriggers(r, L::L2, L::R2, s);
  s.ReportCounter = r[L::Counter] & L::CounterMask;

  const uint8_t b2 = r[L::Buttons2];
  DecodeSonyButtons(r[L::Buttons0], r[L::Buttons1], b2, s);
  s.Mute = (b2 & L::Mute) != 0;
  s.EdgeFnLeft = (b2 & L::EdgeFnLeft) != 0;
  s.EdgeFnRight = (b2 & L::EdgeFnRight) != 0;
  s.EdgePaddleLeft = (b2 & L::EdgePaddleLeft) != 0;
  s.EdgePaddleRight = (b2 & L::EdgePaddleRight) != 0;

  if (args.readBattery) {
    d.charging = (r[L::Status] & L::Cable) != 0;
    d.batteryPercent = DualSenseBatteryPercent(r[L::Battery]);
  } else {
    d.charging = false;
    d.batteryPercent = kUnreadBatteryPercent;
  }
  s.BatteryPercent = static_cast<uint8_t>(d.batteryPercent);

  // The sensor clock counts thirds of a microsecond and wraps at 2^32; the difference is
  // taken modulo 2^32. The first stamp has no predecessor: that report is timed by the
  // wall clock.
  const uint32_t raw = Le::U32(r, L::SensorTime);
  // Unsigned subtraction handles the wrap: from 0xFFFFFFFD to 9 is 12 ticks, so 4 microseconds. A
  // delta of 0, from a first report or a repeated stamp, leaves the timing to the wall clock.
  d.sensorDeltaUs = clock.valid ? (raw - clock.last) / 3u : 0u;
  d.elapsedSeconds = TimeReport(previous, d.sensorDeltaUs, args.wallElapsedMs, s);
  // Dropping four bits makes one unit 16/3 microseconds. The modulus is 65535, not 65536, so the
  // values run from 0 to 65534 and a raw stamp of 1048560 gives 0.
  s.ReportTimeStamp16 = static_cast<uint16_t>((raw >> 4) % 65535u);
  d.clock = {true, raw};

  s.TouchContact0 = ReadTouchContact(r, L::Touch0);
  s.TouchContact1 = ReadTouchContact(r, L::Touch1);
  s.TouchActive0 = s.TouchContact0.Active;
  s.TouchId0 = s.TouchContact0.Id;
  s.TouchActive1 = s.TouchContact1.Active;
  s.TouchId1 = s.TouchContact1.Id;
  s.TouchAny = s.TouchActive0 || s.TouchActive1;
  s.TouchBoth = s.TouchActive0 && s.TouchActive1;
  // The side is judged by the first contact alone, active or not, so exactly one of the two flags
  // is set: X 767 is left, 768 is right.
  s.TouchOnLeft = s.TouchContact0.X < L::TouchHalfX;
  s.TouchOnRight = s.TouchContact0.X >= L::TouchHalfX;
  s.TouchCounter = r[L::TouchExtra];

  out = std::move(d);
  return true;
}

bool DualSenseBtInputCrcOk(std::span<const uint8_t> report) {
  namespace B = DualSenseLayout::BtIn;
  if (report.size() < B::Length) return false;
  // The seed stands for the header byte, which is not in the buffer. The complement is the final
  // inversion of CRC-32.
  const uint32_t computed =
      ~Crc32Algorithm::CalculateFasterBT78Hash(Crc32Algorithm::InputSeedA1, report, 0, static_cast<int>(B::CrcCovered));
  return computed == Le::U32(report, B::Crc);
}

bool DualSenseFeatureCrcOk(std::span<const uint8_t> report, size_t length) {
  // Four CRC bytes and at least one byte to cover; this also keeps `length - 4` from wrapping
  // below zero.
  if (length < 5 || report.size() < length) return false;
  const uint32_t computed =
      ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::FeatureSeedA3, report, 0, static_cast<int>(length - 4));
  return computed == Le::U32(report, length - 4);
}

size_t DualSenseOutputLength(bool bluetooth) { return bluetooth ? O::BtLength : O::UsbLength; }

size_t BuildDualSenseOutputReport(std::span<uint8_t> report, const DS4HapticState& haptics,
                                  const DualSenseOutputFormat& format) {
  const size_t length = DualSenseOutputLength(format.bluetooth);
  if (report.size() < length) return 0;
  uint8_t usb[O::UsbLength] = {};
  usb[0] = O::UsbReportId;
  usb[O::Flags0] = O::Flags0Value;
  usb[O::Flags1] = O::Flags1Value;
  usb[O::RightFastMotor] = haptics.Rumble.RightLightFastMotor;
  usb[O::LeftSlowMotor] = haptics.Rumble.LeftHeavySlowMotor;
  usb[O::MuteLed] = 0;
  usb[O::Flags2] = format.newFirmware ? O::Flags2NewFirmware : O::Flags2OldFirmware;
  usb[O::LightbarSetup] = O::LightbarSetupValue;
  usb[O::LedBrightness] = O::LedBrightnessValue;
  usb[O::PlayerLeds] = 0;
  usb[O::Red] = haptics.Lightbar.Color.Red;
  usb[O::Green] = haptics.Lightbar.Color.Green;
  usb[O::Blue] = haptics.Lightbar.Color.Blue;

  // The whole span is cleared, not just `length` bytes, so nothing of an older report stays in a
  // longer buffer.
  std::fill(report.begin(), report.end(), uint8_t{0});
  if (format.bluetooth) {
    WriteDualSenseBtHeader(report, format.btForm);
    PlaceBtPayload(report, usb, format.btForm);
  } else {
    std::copy(std::begin(usb), std::end(usb), report.begin());
  }
  return length;
}

size_t BuildDualSenseInitialBtReport(std::span<uint8_t> report, DualSenseBtOutputForm form) {
  if (report.size() < O::BtLength) return 0;
  std::fill(report.begin(), report.end(), uint8_t{0});
  WriteDualSenseBtHeader(report, form);
  // With Flag02 this is byte 3. Apart from the header and the CRC, it is the only byte set.
  report[O::Flags1 + BtOutputPayloadShift(form)] = O::FixedFlags1Value;
  SealDualSenseBtOutput(report);
  return O::BtLength;
}

size_t BuildDualSenseEmptyReport(std::span<uint8_t> report, bool bluetooth, DualSenseBtOutputForm form) {
  const size_t length = DualSenseOutputLength(bluetooth);
  if (report.size() < length) return 0;
  uint8_t usb[O::UsbLength] = {};
  usb[0] = O::UsbReportId;
  usb[O::Flags0] = O::Flags0Value;
  // The motor bytes stay 0 from the initialiser, which is what stops them.
  usb[O::Flags1] = O::FixedFlags1Value;
  usb[O::Red] = usb[O::Green] = usb[O::Blue] = 0xFF;
  std::fill(report.begin(), report.end(), uint8_t{0});
  if (bluetooth) {
    WriteDualSenseBtHeader(report, form);
    PlaceBtPayload(report, usb, form);
    SealDualSenseBtOutput(report);
  } else {
    std::copy(std::begin(usb), std::end(usb), report.begin());
  }
  return length;
}

bool SealDualSenseBtOutput(std::span<uint8_t> report) {
  if (report.size() < O::BtLength) return false;
  // The CRC covers bytes 0 to 73 as they are now, so a change to the report after this call needs
  // a new seal.
  const uint32_t crc =
      ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::OutputSeedA2, report, 0, static_cast<int>(O::BtCrcCovered));
  Le::PutU32(report, O::BtCrc, crc);
  return true;
}

void DualSenseOutputSchedule::Start(Korvalin::Native::TimePoint now) {
  resend_.Restart(now);
}

bool DualSenseOutputSchedule::Due(const DS4HapticState& current, Korvalin::Native::TimePoint now) {
  const bool rumbleOn = current.IsRumbleSet();
  // RumbleChanged is tested by itself so that a repeated request counts even when the state equals
  // the baseline.
  const bool changed = current.RumbleChanged || !(current == lastWritten_) || retry_;
  if (changed) {
    // The resend period is counted anew from this write; with the motors off the clock stops, so
    // an idle pad gets no repeats.
    if (rumbleOn)
      resend_.Restart(now);
    else
      resend_.Stop();
    return true;
  }
  if (rumbleOn && resend_.Due(now)) {
    resend_.Restart(now);
    return true;
  }
  return false;
}

void DualSenseOutputSchedule::Written(const DS4HapticState& current, bool ok) {
  // A failure keeps the old baseline. Suppose a change from 0 to 200 fails and the state then
  // returns to 0: it equals the baseline again, and only retry_ still forces a write.
  retry_ = !ok;
  if (ok) {
    lastWritten_ = current;
    // The mark is a request, not part of the state the pad now holds.
    lastWritten_.RumbleChanged = false;
  }
}

}  // namespace Brackenfold::InputDevices
