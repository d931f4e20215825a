#pragma once
// The DualSense and DualSense Edge reports by name: the input report (USB 0x01 layout; the
// Bluetooth 0x31 report carries the same fields one byte further on, then its CRC), the
// output reports (USB 0x02, Bluetooth 0x31 with its CRC, the fixed initial and empty ones),
// the feature reports read at set-up; the pure decode of one input report into a snapshot,
// the builders of the output reports, and the rule that decides when an output report is
// written. Pure functions of their arguments: the input cycle reads, checks, calls them and
// does everything with side effects itself.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/DateTime.h"
#include "devices/DS4Report.h"
#include "devices/DS4State.h"
#include "devices/ResendClock.h"
#include "native/Timer.h"

namespace Brackenfold::InputDevices {

namespace DualSenseLayout {

// Input report in the USB layout (report id 0x01, 64 bytes).
namespace In {
inline constexpr size_t ReportId = 0;
inline constexpr size_t LeftStickX = 1, LeftStickY = 2, RightStickX = 3, RightStickY = 4;
inline constexpr size_t L2 = 5, R2 = 6;
inline constexpr size_t Counter = 7;   // low seven bits
inline constexpr size_t Buttons0 = 8;  // D-pad hat (low nibble), face buttons (high nibble)
inline constexpr size_t Buttons1 = 9;  // shoulders, trigger bits, Create, Options, stick clicks
inline constexpr size_t Buttons2 = 10; // PS, touchpad click, mute, the Edge's four extra buttons
inline constexpr size_t Gyro = 16;     // three i16
inline constexpr size_t Accel = 22;    // three i16
inline constexpr size_t MotionLength = 6;
inline constexpr size_t SensorTime = 28;  // u32, in units of 1/3 microsecond
inline constexpr size_t Touch0 = 33, Touch1 = 37;  // two contacts: flags and id, x (12 bits), y (12 bits)
inline constexpr size_t ContactSize = 4;
inline constexpr size_t TouchExtra = 41;  // the byte after the contacts
inline constexpr size_t Battery = 53;     // level (low nibble), full (0x20)
inline constexpr size_t Status = 54;      // cable (0x08)
inline constexpr size_t UsbLength = 64;

// Buttons0
inline constexpr uint8_t HatMask = 0x0F, Square = 0x10, Cross = 0x20, Circle = 0x40, Triangle = 0x80;
// Buttons1
inline constexpr uint8_t L1 = 0x01, R1 = 0x02, L2Pressed = 0x04, R2Pressed = 0x08, Share = 0x10, Options = 0x20,
                         L3 = 0x40, R3 = 0x80;
// Buttons2
inline constexpr uint8_t PS = 0x01, TouchClick = 0x02, Mute = 0x04, EdgeFnLeft = 0x10, EdgeFnRight = 0x20,
                         EdgePaddleLeft = 0x40, EdgePaddleRight = 0x80;
inline constexpr uint8_t CounterMask = 0x7F;
inline constexpr uint8_t BatteryLevelMask = 0x0F, BatteryFull = 0x20, Cable = 0x08;
// A contact's four bytes: ReadTouchContact (devices/ReportDecode.h).
// Touch positions below this X are on the left half of the pad.
inline constexpr uint16_t TouchHalfX = 768;

static_assert(Accel == Gyro + MotionLength && SensorTime == Accel + MotionLength);
static_assert(Touch1 == Touch0 + ContactSize && TouchExtra == Touch1 + ContactSize);
static_assert(Status < UsbLength);
}  // namespace In

// The Bluetooth input report 0x31 around the USB-layout fields.
namespace BtIn {
inline constexpr uint8_t ReportId = 0x31;
inline constexpr size_t Shift = 1;        // USB-layout byte k is byte k + 1
inline constexpr size_t CrcCovered = 74;  // bytes 0..73, after the 0xA1 header byte
inline constexpr size_t Crc = 74;         // u32
inline constexpr size_t Length = 78;
static_assert(Crc + 4 == Length && Shift + In::Status < CrcCovered);
}  // namespace BtIn

// Output reports. USB offsets; the Bluetooth report carries the same bytes after its header.
namespace Out {
inline constexpr uint8_t UsbReportId = 0x02;
inline constexpr size_t Flags0 = 1, Flags1 = 2;
inline constexpr uint8_t Flags0Value = 0x0F, Flags1Value = 0x55;
inline constexpr size_t RightFastMotor = 3, LeftSlowMotor = 4;
inline constexpr size_t MuteLed = 9;
inline constexpr size_t Flags2 = 39;
inline constexpr uint8_t Flags2NewFirmware = 0x06, Flags2OldFirmware = 0x02;
inline constexpr size_t LightbarSetup = 42, LedBrightness = 43;
inline constexpr uint8_t LightbarSetupValue = 0x02, LedBrightnessValue = 0x02;
inline constexpr size_t PlayerLeds = 44;
inline constexpr size_t Red = 45, Green = 46, Blue = 47;
inline constexpr size_t UsbLength = 48;  // the bytes a USB report fills
// The fixed reports' second flag byte.
inline constexpr uint8_t FixedFlags1Value = 0x15;

inline constexpr uint8_t BtReportId = 0x31;
inline constexpr size_t BtLength = 78;
inline constexpr size_t BtCrcCovered = 74;  // bytes 0..73, after the 0xA2 header byte
inline constexpr size_t BtCrc = 74;
static_assert(Blue + 1 == UsbLength && BtCrc + 4 == BtLength);
}  // namespace Out

// Feature reports read at set-up (byte 0 is the id; Bluetooth answers end in a CRC over the
// 0xA3 header byte and the bytes before it).
namespace Feature {
inline constexpr uint8_t CalibrationId = 0x05;
inline constexpr size_t CalibrationLength = 41;
inline constexpr uint8_t FirmwareId = 0x20;
inline constexpr size_t FirmwareLength = 64;
inline constexpr size_t FirmwareUpdateVersion = 44;  // u16
inline constexpr uint8_t MacId = 0x09;
inline constexpr size_t MacLength = 64;
inline constexpr int Attempts = 5;
static_assert(FirmwareUpdateVersion + 2 <= FirmwareLength - 4);
}  // namespace Feature

}  // namespace DualSenseLayout

// The Bluetooth output header. The form sent here is byte 1 = 0x02 with the USB bytes from
// byte 2 (what pads have long accepted); the tagged form puts 0x10 at byte 2 and the USB
// bytes from byte 3, as the Linux driver sends it. Every Bluetooth report is built through
// BtOutputPayloadShift and WriteDualSenseBtHeader, so switching the form is one change here.
enum class DualSenseBtOutputForm { Flag02, Tagged10 };
inline constexpr DualSenseBtOutputForm kDualSenseBtOutputForm = DualSenseBtOutputForm::Flag02;
// USB output byte k lies at Bluetooth byte k + shift.
constexpr size_t BtOutputPayloadShift(DualSenseBtOutputForm form) { return form == DualSenseBtOutputForm::Flag02 ? 1 : 2; }
void WriteDualSenseBtHeader(std::span<uint8_t> report, DualSenseBtOutputForm form);

// The pad's own 32-bit sensor clock, carried from one decode to the next.
struct DualSenseSensorClock {
  bool valid = false;  // a time stamp has been seen
  uint32_t last = 0;
};

struct DualSenseDecodeArgs {
  // The report in the USB layout (a Bluetooth report from its byte 1): at least
  // DualSenseLayout::In::UsbLength bytes.
  std::span<const uint8_t> report;
  bool readBattery = true;  // false: a pad without a battery reading (reports 99 %)
  Korvalin::DateTime readTime{0, Korvalin::DateTimeKind::Utc};
  double wallElapsedMs = 0.0;  // the measured cycle time, for a report that repeats its stamp
};

struct DualSenseDecoded {
  DS4State state;  // the new snapshot (fields a DualSense report does not carry kept)
  DualSenseSensorClock clock;
  uint32_t sensorDeltaUs = 0;  // microseconds since the previous report by the pad's clock
  double elapsedSeconds = 0.0;
  bool charging = false;
  int batteryPercent = 0;
};

// Battery percent of the battery byte: 100 when full, else level * 100 / 8 capped at 100.
int DualSenseBatteryPercent(uint8_t batteryByte);

// Decodes one report, given the snapshot and sensor clock the previous one left. False (and
// `out` untouched) when the report is shorter than the USB layout. The first report after
// start has no previous stamp: its elapsed time is the wall-clock time given (not the pad's
// time since power-on).
bool DecodeDualSenseInput(const DualSenseDecodeArgs& args, const DS4State& previous, const DualSenseSensorClock& clock,
                          DualSenseDecoded& out);

// True when a 78-byte Bluetooth input report carries its correct CRC.
bool DualSenseBtInputCrcOk(std::span<const uint8_t> report);
// True when a Bluetooth feature answer of `length` bytes carries its correct CRC in its last
// four.
bool DualSenseFeatureCrcOk(std::span<const uint8_t> report, size_t length);
// ((major & 0xFF) << 8) | (minor & 0xFF)
constexpr int DualSenseFeatureVersion(int major, int minor) { return ((major & 0xFF) << 8) | (minor & 0xFF); }
// Update versions below this one take the old output flag.
inline constexpr int kDualSenseNewFirmwareVersion = DualSenseFeatureVersion(2, 21);

struct DualSenseOutputFormat {
  bool bluetooth = false;
  bool newFirmware = true;
  DualSenseBtOutputForm btForm = kDualSenseBtOutputForm;
};

// The bytes of a report of the connection (48 over USB, 78 over Bluetooth).
size_t DualSenseOutputLength(bool bluetooth);
// Fills `report` (cleared first) with the rumble and light-bar report; returns the report's
// length, or 0 when `report` is too short for it (nothing written). A Bluetooth report's CRC
// bytes are left 0: seal it when it is sent.
size_t BuildDualSenseOutputReport(std::span<uint8_t> report, const DS4HapticState& haptics, const DualSenseOutputFormat& format);
// The Bluetooth report sent once at set-up, with its CRC; 0 when `report` is too short.
size_t BuildDualSenseInitialBtReport(std::span<uint8_t> report, DualSenseBtOutputForm form = kDualSenseBtOutputForm);
// The report sent when output stops: light bar white, motors off; with its CRC over
// Bluetooth; 0 when `report` is too short.
size_t BuildDualSenseEmptyReport(std::span<uint8_t> report, bool bluetooth, DualSenseBtOutputForm form = kDualSenseBtOutputForm);
// Writes the CRC of a 78-byte Bluetooth output report into bytes 74-77; false when shorter.
bool SealDualSenseBtOutput(std::span<uint8_t> report);

// When an output report is written: on a rumble request (even one equal to the last), when
// the state differs from what was last written, when the last write failed, and once each
// resend period (devices/ResendClock.h) while a motor runs. Time is given by the caller.
class DualSenseOutputSchedule {
 public:
  // The input loop starts: the resend stopwatch starts.
  void Start(Korvalin::Native::TimePoint now);
  // Decides for the merged current state of this cycle.
  bool Due(const DS4HapticState& current, Korvalin::Native::TimePoint now);
  // The write that Due asked for: a successful one becomes the baseline; a failed one is
  // retried on the next decision.
  void Written(const DS4HapticState& current, bool ok);
  const DS4HapticState& LastWritten() const { return lastWritten_; }

 private:
  DS4HapticState lastWritten_;
  bool retry_ = false;
  ResendClock resend_;
};

}  // namespace Brackenfold::InputDevices
