#include "devices/drivers/DS3Report.h"

#include <algorithm>

#include "devices/ReportDecode.h"

namespace Brackenfold::InputDevices {

namespace {

namespace L = Ds3Layout::In;

// A button of the report: its byte and bit, its pressure byte (0: not pressure-sensitive),
// and the snapshot field it goes to. A pressure-sensitive button counts as pressed only
// when its bit is set and its pressure byte is not 0.
struct ButtonField {
  size_t byte;
  uint8_t bit;
  size_t pressure;
  bool DS4State::*field;
};

constexpr ButtonField kButtons[] = {
    {L::Buttons0, L::Select, 0, &DS4State::Share},
    {L::Buttons0, L::L3, 0, &DS4State::L3},
    {L::Buttons0, L::R3, 0, &DS4State::R3},
    {L::Buttons0, L::Start, 0, &DS4State::Options},
    {L::Buttons0, L::DpadUp, L::PressureUp, &DS4State::DpadUp},
    {L::Buttons0, L::DpadRight, L::PressureRight, &DS4State::DpadRight},
    {L::Buttons0, L::DpadDown, L::PressureDown, &DS4State::DpadDown},
    {L::Buttons0, L::DpadLeft, L::PressureLeft, &DS4State::DpadLeft},
    {L::Buttons1, L::L1, L::PressureL1, &DS4State::L1},
    {L::Buttons1, L::R1, L::PressureR1, &DS4State::R1},
    {L::Buttons1, L::Triangle, L::PressureTriangle, &DS4State::Triangle},
    {L::Buttons1, L::Circle, L::PressureCircle, &DS4State::Circle},
    {L::Buttons1, L::Cross, L::PressureCross, &DS4State::Cross},
    {L::Buttons1, L::Square, L::PressureSquare, &DS4State::Square},
    {L::Buttons2, L::PS, 0, &DS4State::PS},
};

// An analogue trigger: its value is its pressure byte while its bit is set, else 0.
struct TriggerField {
  uint8_t bit;
  size_t pressure;
  uint8_t DS4State::*value;
  uint8_t DS4State::*copy;
  bool DS4State::*pressed;
};

constexpr TriggerField kTriggers[] = {
    {L::L2, L::PressureL2, &DS4State::L2, &DS4State::L2Copy, &DS4State::L2Pressed},
    {L::R2, L::PressureR2, &DS4State::R2, &DS4State::R2Copy, &DS4State::R2Pressed},
};

// Battery codes 1 to 5.
constexpr int kLevelPercent[] = {10, 25, 50, 75, 100};

// A big-endian 16-bit field rewritten little-endian, as the motion handler reads it.
void SwapInto(std::span<const uint8_t> r, size_t from, std::array<uint8_t, 6>& to, size_t at) {
  to[at] = r[from + 1];
  to[at + 1] = r[from];
}

}  // namespace

int Ds3BatteryPercent(uint8_t code, int current) {
  namespace B = Ds3Layout::BatteryCode;
  if (code == B::Charged) return 100;
  if (code == B::Charging) return std::max(current, 50);
  if (code >= 1 && code <= 5) return kLevelPercent[code - 1];
  return current;
}

bool DecodeDs3Input(const Ds3DecodeArgs& args, const DS4State& previous, Ds3Decoded& out) {
  const auto r = args.report;
  if (r.size() < L::Length) return false;
  Ds3Decoded d;
  DS4State& s = d.state;
  s = BeginSnapshot(previous, args.readTime, r, {L::LeftStickX, L::LeftStickY, L::RightStickX, L::RightStickY});

  for (const auto& b : kButtons) {
    const bool bit = (r[b.byte] & b.bit) != 0;
    s.*b.field = bit && (b.pressure == 0 || r[b.pressure] != 0);
  }
  for (const auto& t : kTriggers) {
    const uint8_t value = (r[L::Buttons1] & t.bit) != 0 ? r[t.pressure] : uint8_t{0};
    s.*t.value = value;
    s.*t.copy = value;
    s.*t.pressed = value != 0;
  }

  if (args.readBattery) {
    const uint8_t code = r[L::Battery];
    d.charging = code == Ds3Layout::BatteryCode::Charging;
    d.batteryPercent = Ds3BatteryPercent(code, args.battery);
  } else {
    d.charging = false;
    d.batteryPercent = kUnreadBatteryPercent;
  }
  s.BatteryPercent = static_cast<uint8_t>(std::clamp(d.batteryPercent, 0, 255));

  // The pad has no clock of its own: the time between polls stands in for it.
  d.elapsedSeconds = TimeReport(previous, 0, args.wallElapsedMs, s);
  s.ReportTimeStamp16 = 0;

  for (size_t k = 0; k < L::AccelLength; k += 2) SwapInto(r, L::Accel + k, d.accel, k);
  SwapInto(r, L::Gyro, d.gyro, 0);

  out = std::move(d);
  return true;
}

bool BuildDs3OutputReport(std::span<uint8_t> report, const Ds3OutputState& state) {
  namespace O = Ds3Layout::Out;
  if (report.size() < O::Length) return false;
  std::fill(report.begin(), report.end(), uint8_t{0});
  report[O::Header] = O::HeaderValue;
  report[O::RightDuration] = O::Duration;
  report[O::RightOn] = state.rightLightFast != 0 ? 1 : 0;
  report[O::LeftDuration] = O::Duration;
  report[O::LeftForce] = state.leftHeavySlow;
  report[O::LedMask] = state.ledMask;
  for (size_t led = 0; led < O::LedCount; ++led)
    std::copy(O::LedBlock.begin(), O::LedBlock.end(), report.begin() + static_cast<std::ptrdiff_t>(O::LedBlocks + led * O::LedBlockLength));
  return true;
}

}  // namespace Brackenfold::InputDevices
