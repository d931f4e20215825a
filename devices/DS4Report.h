#pragma once
// The DualShock 4 reports by name: the byte offsets of the input report (USB layout; the
// Bluetooth 0x11 report carries the same fields two bytes further on, then its CRC), of the
// output reports and of the calibration feature report; the decoding of one input report into
// a snapshot, and the building of one output report. Pure functions of their arguments: the
// input cycle reads, checks, calls them, and does everything with side effects itself.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/DateTime.h"
#include "devices/DS4State.h"

namespace Brackenfold::InputDevices {

struct DS4Color {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const DS4Color&, const DS4Color&) = default;
};

struct DS4LightbarState {
  DS4Color Color;
  bool ForcedOff = false;
  uint8_t FlashOn = 0;
  uint8_t FlashOff = 0;
  bool IsLightBarSet() const { return ForcedOff || Color.Red != 0 || Color.Green != 0 || Color.Blue != 0; }
  friend bool operator==(const DS4LightbarState&, const DS4LightbarState&) = default;
};

struct DS4ForceFeedbackState {
  uint8_t LeftHeavySlowMotor = 0;
  uint8_t RightLightFastMotor = 0;
  bool MotorsForcedOff = false;
  friend bool operator==(const DS4ForceFeedbackState&, const DS4ForceFeedbackState&) = default;
};

struct DS4HapticState {
  DS4LightbarState Lightbar;
  DS4ForceFeedbackState Rumble;
  bool RumbleChanged = false;
  bool IsRumbleSet() const { return Rumble.MotorsForcedOff || Rumble.LeftHeavySlowMotor != 0 || Rumble.RightLightFastMotor != 0; }
  // The changed flag is not compared.
  friend bool operator==(const DS4HapticState& a, const DS4HapticState& b) { return a.Lightbar == b.Lightbar && a.Rumble == b.Rumble; }
};

namespace Ds4Layout {

// Input report in the USB layout (report id 0x01).
namespace In {
inline constexpr size_t ReportId = 0;
inline constexpr size_t LeftStickX = 1, LeftStickY = 2, RightStickX = 3, RightStickY = 4;
inline constexpr size_t Buttons0 = 5;  // D-pad hat (low nibble), face buttons (high nibble)
inline constexpr size_t Buttons1 = 6;  // shoulders, trigger bits, Share, Options, stick clicks
inline constexpr size_t Buttons2 = 7;  // PS, touchpad click, report counter (upper six bits)
inline constexpr size_t L2 = 8, R2 = 9;
inline constexpr size_t TimeStamp = 10;   // u16, in units of 16/3 microseconds
inline constexpr size_t Gyro = 13;        // three i16: pitch, yaw, roll
inline constexpr size_t Accel = 19;       // three i16: x, y, z
inline constexpr size_t MotionLength = 6;
inline constexpr size_t Battery = 30;       // level (low nibble), cable (0x10)
inline constexpr size_t DongleStatus = 31;  // 0x04: no pad linked to the wireless adapter
inline constexpr size_t TouchPacketCount = 33;
inline constexpr size_t TouchPackets = 34;  // packets: a counter byte, then two contacts
inline constexpr size_t TouchPacketSize = 9;
inline constexpr size_t TouchContact0 = 1, TouchContact1 = 5;  // within a packet
inline constexpr size_t TouchContactSize = 4;  // flags and id, then x (12 bits) and y (12 bits)
inline constexpr size_t TouchData = TouchPackets + TouchContact0;  // the first packet's contacts
// Bytes of fields: a USB report is 64 bytes; a Bluetooth report holds 72 USB-layout bytes
// before its CRC (the rest of its buffer is padding, never touches).
inline constexpr size_t UsbLength = 64;
inline constexpr size_t BluetoothFieldsLength = 72;

// Buttons0
inline constexpr uint8_t HatMask = 0x0F, Square = 0x10, Cross = 0x20, Circle = 0x40, Triangle = 0x80;
// Buttons1
inline constexpr uint8_t L1 = 0x01, R1 = 0x02, L2Pressed = 0x04, R2Pressed = 0x08, Share = 0x10, Options = 0x20,
                         L3 = 0x40, R3 = 0x80;
// Buttons2
inline constexpr uint8_t PS = 0x01, TouchClick = 0x02;
inline constexpr int CounterShift = 2;
// Battery
inline constexpr uint8_t BatteryLevelMask = 0x0F, Cable = 0x10;
// DongleStatus
inline constexpr uint8_t DongleUnlinked = 0x04;
// A contact's four bytes: ReadTouchContact (devices/ReportDecode.h).

static_assert(Accel + MotionLength <= Battery);
static_assert(TouchPackets + 3 * TouchPacketSize <= UsbLength, "three packets fit in a USB report");
static_assert(TouchPackets + 4 * TouchPacketSize <= BluetoothFieldsLength, "four fit before the Bluetooth CRC");
}  // namespace In

// The Bluetooth input report 0x11 around the USB-layout fields.
namespace BtIn {
inline constexpr uint8_t FullReportId = 0x11;
inline constexpr size_t Shift = 2;  // USB-layout byte k is byte k + 2
inline constexpr size_t CrcCovered = 74;  // bytes 0..73, after the 0xA1 header byte
inline constexpr size_t Crc = 74;         // u32
inline constexpr size_t Length = 78;
inline constexpr size_t BufferLength = 547;  // the HID input report length of the connection
inline constexpr size_t UsbLayoutLength = BufferLength - Shift;
static_assert(Shift + In::BluetoothFieldsLength == CrcCovered);
static_assert(Crc + 4 == Length && Length <= BufferLength);
}  // namespace BtIn

// Output reports: a header, then one haptics block that both connections share.
namespace Out {
inline constexpr uint8_t UsbReportId = 0x05;
inline constexpr size_t UsbFlags = 1, UsbFlags2 = 2, UsbBlock = 4;
inline constexpr size_t BtFlags0 = 1, BtFlags = 3, BtFlags2 = 4, BtBlock = 6;
inline constexpr uint8_t BtFlags0Value = 0xC0, Flags2Value = 0x04;
inline constexpr uint8_t DefaultFlags = 0x07;        // rumble, light bar, flash
inline constexpr uint8_t DefaultBtReportId = 0x11;
// Within the haptics block.
inline constexpr size_t RightFastMotor = 0, LeftSlowMotor = 1, Red = 2, Green = 3, Blue = 4, FlashOn = 5, FlashOff = 6;
inline constexpr size_t BlockLength = 7;
inline constexpr size_t UsbLength = UsbBlock + BlockLength;  // the bytes a USB report fills
inline constexpr size_t BtFilled = BtBlock + BlockLength;
inline constexpr size_t BtLength = 78;        // the Bluetooth report written, CRC last
inline constexpr size_t BtBufferLength = 334;
inline constexpr size_t OnlyOutput05MinLength = 15;
static_assert(UsbLength == 11 && BtFilled + 4 <= BtLength && BtLength <= BtBufferLength);
}  // namespace Out

// Calibration feature report (0x02 over USB, 0x05 over Bluetooth with its CRC).
namespace Calibration {
inline constexpr uint8_t UsbReportId = 0x02, BtReportId = 0x05;
inline constexpr size_t Length = 41;
inline constexpr size_t Crc = 37;  // u32 over bytes 0..36, after the 0xA3 header byte
static_assert(Crc + 4 == Length);
}  // namespace Calibration

}  // namespace Ds4Layout

// The pad's own 16-bit report clock, carried from one decode to the next.
struct Ds4ReportClock {
  bool initialised = false;
  uint16_t previous = 0;
};

struct Ds4DecodeArgs {
  // The report in the USB layout (a Bluetooth report from its byte 2): at least
  // Ds4Layout::In::UsbLength bytes.
  std::span<const uint8_t> report;
  // The bytes of fields in `report` (UsbLength, or BluetoothFieldsLength for a Bluetooth
  // report); bounds the touch packets read.
  size_t fieldsLength = Ds4Layout::In::UsbLength;
  bool readBattery = true;  // false: a pad without a battery reading (reports 99 %)
  Korvalin::DateTime readTime{0, Korvalin::DateTimeKind::Utc};
  double wallElapsedMs = 0.0;  // the measured cycle time, for a report that repeats its stamp
};

struct Ds4Decoded {
  DS4State state;            // the new snapshot (fields a DS4 report does not carry kept)
  Ds4ReportClock clock;      // for the next decode
  double elapsedSeconds = 0.0;
  bool charging = false;
  int batteryPercent = 0;
  uint8_t rawBattery = 0;
  bool dongleLinked = false;  // meaningful on the wireless adapter only
  int touchPackets = 1;       // the packets read (the count byte clamped to the report)
  int reportedTouchPackets = 1;  // the count byte, at least 1
};

// Decodes one report, given the snapshot and clock the previous one left. False (and `out`
// untouched) when the report is shorter than the USB layout.
bool DecodeDs4Input(const Ds4DecodeArgs& args, const DS4State& previous, const Ds4ReportClock& clock, Ds4Decoded& out);

// The three button bytes the Sony pads share (DualShock 4 and DualSense): the face buttons
// and the D-pad hat, the shoulders, trigger bits, Share/Create, Options and stick clicks, and
// the PS and touchpad-click bits of the third byte. Bits of the third byte beyond those two
// are each pad's own.
void DecodeSonyButtons(uint8_t buttons0, uint8_t buttons1, uint8_t buttons2, DS4State& state);
// Writes the touch fields of packet `packet` (0-based, within the report) into `state`.
void ApplyDs4TouchPacket(std::span<const uint8_t> report, int packet, DS4State& state);

struct Ds4OutputFormat {
  bool bluetooth = false;  // the Bluetooth header (else the USB one, also for 0x05-only rows)
  uint8_t btReportId = Ds4Layout::Out::DefaultBtReportId;
  uint8_t flags = Ds4Layout::Out::DefaultFlags;
};

// Writes the header and the haptics block into `report`; returns the number of leading bytes
// the report fills (what a change is judged on), or 0 when `report` is too short for them.
size_t BuildDs4OutputReport(std::span<uint8_t> report, const DS4HapticState& haptics, const Ds4OutputFormat& format);
// Writes the CRC of a Bluetooth output report of `length` bytes into its last four; false
// when the buffer is shorter than `length` or `length` cannot hold a CRC.
bool SealDs4BluetoothOutput(std::span<uint8_t> report, size_t length);

}  // namespace Brackenfold::InputDevices
