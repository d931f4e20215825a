#pragma once
// The DualShock 3 reports by name: the polled feature report (feature report 0: the pad's
// input report behind a report-id byte of 0) and the output report that carries rumble and
// the player lights; the decoding of one feature report into a snapshot, the battery codes,
// and the building of one output report. Pure functions of their arguments: the poll cycle
// reads, calls them, and does everything with side effects itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/DateTime.h"
#include "devices/DS4State.h"

namespace Brackenfold::InputDevices {

namespace Ds3Layout {

// The polled feature report. Byte 0 is the report id 0 the poll asks for.
namespace In {
inline constexpr size_t ReportId = 0;
inline constexpr size_t Buttons0 = 3;  // Select, L3, R3, Start, D-pad up, right, down, left
inline constexpr size_t Buttons1 = 4;  // L2, R2, L1, R1, Triangle, Circle, Cross, Square
inline constexpr size_t Buttons2 = 5;  // PS
inline constexpr size_t LeftStickX = 7, LeftStickY = 8, RightStickX = 9, RightStickY = 10;
// One pressure byte per pressure-sensitive button, in this order.
inline constexpr size_t PressureUp = 15, PressureRight = 16, PressureDown = 17, PressureLeft = 18;
inline constexpr size_t PressureL2 = 19, PressureR2 = 20, PressureL1 = 21, PressureR1 = 22;
inline constexpr size_t PressureTriangle = 23, PressureCircle = 24, PressureCross = 25, PressureSquare = 26;
inline constexpr size_t Battery = 31;  // a battery and charging code, see Ds3BatteryPercent
// Motion, big-endian 10-bit values: accelerometer X, Y, Z, then the one gyroscope axis.
inline constexpr size_t Accel = 42;
inline constexpr size_t AccelLength = 6;
inline constexpr size_t Gyro = 48;
inline constexpr size_t GyroLength = 2;
// The bytes a report must hold to be decoded.
inline constexpr size_t Length = Gyro + GyroLength;
static_assert(Length == 50);

// Buttons0
inline constexpr uint8_t Select = 0x01, L3 = 0x02, R3 = 0x04, Start = 0x08;
inline constexpr uint8_t DpadUp = 0x10, DpadRight = 0x20, DpadDown = 0x40, DpadLeft = 0x80;
// Buttons1
inline constexpr uint8_t L2 = 0x01, R2 = 0x02, L1 = 0x04, R1 = 0x08;
inline constexpr uint8_t Triangle = 0x10, Circle = 0x20, Cross = 0x40, Square = 0x80;
// Buttons2
inline constexpr uint8_t PS = 0x01;
}  // namespace In

// Battery codes.
namespace BatteryCode {
inline constexpr uint8_t Charging = 0xEE, Charged = 0xEF;
}

// The output report: a header, the two motors, the player-light mask, four light blocks.
namespace Out {
inline constexpr size_t Header = 1;  // 0x02 (byte 0 stays 0)
inline constexpr uint8_t HeaderValue = 0x02;
inline constexpr size_t RightDuration = 5, RightOn = 6, LeftDuration = 7, LeftForce = 8;
inline constexpr uint8_t Duration = 0xFF;
inline constexpr size_t LedMask = 13;
inline constexpr size_t LedBlocks = 14;
inline constexpr size_t LedBlockLength = 5;
inline constexpr size_t LedCount = 4;
inline constexpr std::array<uint8_t, LedBlockLength> LedBlock{0xFF, 0xFF, 0x10, 0x00, 0xFF};
// The bytes a report fills; the rest of the buffer stays 0.
inline constexpr size_t Length = LedBlocks + LedCount * LedBlockLength;
static_assert(Length == 34);
}  // namespace Out

}  // namespace Ds3Layout

// The battery percentage a code gives, from the percentage the pad had: charging keeps what
// it had when that is at least 50 (else 50), charged is 100, codes 1-5 are 10, 25, 50, 75,
// 100; any other code leaves the percentage as it was.
int Ds3BatteryPercent(uint8_t code, int current);

struct Ds3DecodeArgs {
  std::span<const uint8_t> report;  // the feature buffer, byte 0 the report id
  bool readBattery = true;          // false: a pad without a battery reading (reports 99 %)
  int battery = 0;                  // the percentage the pad had so far
  Korvalin::DateTime readTime{0, Korvalin::DateTimeKind::Utc};
  double wallElapsedMs = 0.0;       // since the previous poll (0 for the first one)
};

struct Ds3Decoded {
  DS4State state;  // the new snapshot (touch fields and the report counter kept)
  double elapsedSeconds = 0.0;
  bool charging = false;
  int batteryPercent = 0;
  // The motion bytes, little-endian as the motion handler reads them: accelerometer X, Y, Z
  // and the gyroscope value in the first two bytes of its buffer.
  std::array<uint8_t, 6> accel{};
  std::array<uint8_t, 6> gyro{};
};

// Decodes one feature report, given the snapshot the previous one left. False (and `out`
// untouched) when the report is shorter than Ds3Layout::In::Length.
bool DecodeDs3Input(const Ds3DecodeArgs& args, const DS4State& previous, Ds3Decoded& out);

struct Ds3OutputState {
  uint8_t rightLightFast = 0;  // the small motor: on when not 0 (it has no strength)
  uint8_t leftHeavySlow = 0;   // the large motor's strength
  uint8_t ledMask = 0;         // player lights, bits 1-4 (0: all off)
};

// Writes the output report into `report` (bytes past Ds3Layout::Out::Length set to 0);
// false, and nothing written, when `report` is shorter than that.
bool BuildDs3OutputReport(std::span<uint8_t> report, const Ds3OutputState& state);

}  // namespace Brackenfold::InputDevices
