#pragma once
// The protocol that Nintendo's Switch pads (Joy-Con halves and the Pro controller) speak over
// HID, as plain functions and small values: the subcommand, flash-read, rumble and USB
// command reports, the match of a subcommand reply, the packet counter shared by subcommand
// and rumble reports, the rumble amplitude table and its encoding with the rule that decides
// when rumble is sent, the unpacking of stick and motion calibration from flash, the scaling
// of the 12-bit sticks, the battery, and the motion frame remapped to the snapshot's axes.
//
// Everything here is pure except PacketCounter (an atomic, shared by whichever threads
// write reports) and AwaitReply (which only calls the read it is given). The drivers read,
// write, log and keep state themselves.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/DS4SixAxis.h"
#include "native/Timer.h"

namespace Brackenfold::InputDevices::Switch {

namespace Layout {

// Output report 0x01: a subcommand, with neutral rumble in front of it.
namespace Sub {
inline constexpr uint8_t ReportId = 0x01;
inline constexpr size_t Length = 64;
inline constexpr size_t Counter = 1, Rumble = 2, Id = 10, Payload = 11;
inline constexpr size_t MaxPayload = Length - Payload;
}  // namespace Sub

// Output report 0x10: rumble only.
namespace Rumble {
inline constexpr uint8_t ReportId = 0x10;
inline constexpr size_t Counter = 1, Left = 2, Right = 6, BlockLength = 4;
inline constexpr size_t MinLength = Right + BlockLength;
}  // namespace Rumble

// Output report 0x80 (USB only) and its answer 0x81.
namespace Usb {
inline constexpr uint8_t ReportId = 0x80, ReplyId = 0x81;
inline constexpr size_t Length = 64, Command = 1;
inline constexpr uint8_t Status = 0x01, Handshake = 0x02, HighSpeed = 0x03, ForceUsb = 0x04, AllowTimeout = 0x05,
                         Reset = 0x06;
}  // namespace Usb

// Input report 0x21: the answer to a subcommand.
namespace Reply {
inline constexpr uint8_t ReportId = 0x21;
inline constexpr size_t AnsweredId = 14, FlashData = 20;
}  // namespace Reply

// Input report 0x30: full input with three motion frames.
namespace In {
inline constexpr uint8_t ReportId = 0x30;
inline constexpr size_t Battery = 2;
inline constexpr size_t ButtonsRight = 3, ButtonsShared = 4, ButtonsLeft = 5;
inline constexpr size_t LeftStick = 6, RightStick = 9;
inline constexpr size_t Motion = 13, FrameLength = 12, FrameCount = 3;
inline constexpr size_t UsedFrame = 2;  // only the newest frame is read
inline constexpr size_t Length = Motion + FrameLength * FrameCount;  // 49
inline constexpr uint8_t BatteryLevelMask = 0xE0, Charging = 0x10;

// ButtonsRight
inline constexpr uint8_t Y = 0x01, X = 0x02, B = 0x04, A = 0x08, RightSR = 0x10, RightSL = 0x20, R = 0x40, ZR = 0x80;
// ButtonsShared
inline constexpr uint8_t Minus = 0x01, Plus = 0x02, RStick = 0x04, LStick = 0x08, Home = 0x10, Capture = 0x20;
// ButtonsLeft
inline constexpr uint8_t Down = 0x01, Up = 0x02, Right = 0x04, Left = 0x08, LeftSR = 0x10, LeftSL = 0x20, L = 0x40,
                         ZL = 0x80;
static_assert(UsedFrame < FrameCount);
}  // namespace In

}  // namespace Layout

// Subcommand ids.
namespace Subcommands {
inline constexpr uint8_t ReportMode = 0x03, Pairing = 0x08, FlashRead = 0x10, McuReset = 0x22, PlayerLights = 0x30,
                         HomeLight = 0x38, Motion = 0x40, MotionConfig = 0x41, Vibration = 0x48;
inline constexpr uint8_t FullReportMode = 0x30, UsbSetupReportMode = 0x3F;
}  // namespace Subcommands

// Flash addresses of the calibration data and the lengths read there.
namespace Flash {
inline constexpr uint32_t LeftUserMark = 0x8010, LeftUser = 0x8012, LeftFactory = 0x603D;
inline constexpr uint32_t RightUserMark = 0x801B, RightUser = 0x801D, RightFactory = 0x6046;
inline constexpr uint32_t MotionUserMark = 0x8026, MotionUser = 0x8028, MotionFactory = 0x6020;
inline constexpr uint8_t MarkLength = 2, StickLength = 9, MotionLength = 24;
inline constexpr std::array<uint8_t, 2> UserMark{0xB2, 0xA1};
}  // namespace Flash

inline constexpr std::array<uint8_t, 8> NeutralRumble{0x00, 0x01, 0x40, 0x40, 0x00, 0x01, 0x40, 0x40};

// The sequence number of reports 0x01 and 0x10: one counter per pad, 0 to 15 and round again,
// shared by both kinds of report and by every thread that writes them.
class PacketCounter {
 public:
  // The value for the report being built; the counter moves on.
  uint8_t Next();
  uint8_t Peek() const { return value_.load(); }

 private:
  std::atomic<uint8_t> value_{0};
};

using Report = std::array<uint8_t, Layout::Sub::Length>;

// Report 0x01 with `payload` (at most MaxPayload bytes; the rest is cut).
Report BuildSubcommand(uint8_t counter, uint8_t id, std::span<const uint8_t> payload);
// The flash-read payload: address little-endian in four bytes, then the length.
std::array<uint8_t, 5> FlashReadPayload(uint32_t address, uint8_t length);
Report BuildFlashRead(uint8_t counter, uint32_t address, uint8_t length);
// Report 0x80 with one command.
Report BuildUsbCommand(uint8_t command);

// Whether `report` is the 0x21 answer to subcommand `id`.
bool IsReplyTo(std::span<const uint8_t> report, uint8_t id);
// Whether `report` is the answer to the flash read of `length` bytes at `address`: the reply
// repeats both (bytes 15 to 19), so a late answer to another block is never taken for this one.
bool IsFlashReplyTo(std::span<const uint8_t> report, uint32_t address, uint8_t length);
// Whether `report` is the 0x81 answer to USB command `command`.
bool IsUsbReplyTo(std::span<const uint8_t> report, uint8_t command);
// The `length` data bytes of a flash-read reply; nothing when the reply is too short.
std::optional<std::span<const uint8_t>> FlashData(std::span<const uint8_t> reply, size_t length);
bool HasUserCalibration(std::span<const uint8_t> mark);

// The wait for a subcommand's answer: reads until a read brings the matching reply, a read
// fails or times out, or `maxReads` reports went by. `read` fills the buffer and answers
// whether a report came. Only a matching reply is ever returned.
enum class ReadOutcome { Report, TimedOut, Failed };
using ReplyRead = std::function<ReadOutcome(std::span<uint8_t> buffer)>;
using ReplyMatch = std::function<bool(std::span<const uint8_t> report)>;
std::optional<std::vector<uint8_t>> AwaitReply(const ReplyMatch& matches, size_t bufferLength, int maxReads,
                                               const ReplyRead& read);
std::optional<std::vector<uint8_t>> AwaitReply(uint8_t id, size_t bufferLength, int maxReads, const ReplyRead& read);
// The matcher of a subcommand's reply: the flash read's repeats its address and length.
ReplyMatch ReplyMatcher(uint8_t id, std::span<const uint8_t> payload);

// The reader's rate limit: a report 0x30 that comes within MinGap of the last one processed
// is dropped. Measured against the last processed report, so a pad that reports faster than
// the gap still has every report past the gap processed.
class ReportRateLimit {
 public:
  static constexpr Korvalin::Native::Duration MinGap = std::chrono::milliseconds(5);
  // Whether the report that came at `now` is processed; if so, `elapsedSeconds` is the time
  // since the last processed one (0 for the first).
  bool Take(Korvalin::Native::TimePoint now, double& elapsedSeconds);

 private:
  Korvalin::Native::TimePoint lastProcessed_{};
  bool haveProcessed_ = false;
};

// --- Rumble --------------------------------------------------------------------------------

struct RumbleRow {
  uint8_t HighBandAmp;
  uint16_t LowBandCode;
  int Amplitude;  // thousandths of full strength
};

inline constexpr size_t RumbleRowCount = 101;
inline constexpr int JoyConRumbleScale = 404, ProRumbleScale = 800;

const std::array<RumbleRow, RumbleRowCount>& RumbleTable();
// The row with the largest amplitude not above `amplitude` (clamped to the table's range).
const RumbleRow& RumbleLookup(int amplitude);
// Highest amplitude the lookup knows (the last row's).
int MaxRumbleAmplitude();
std::array<uint8_t, 4> EncodeRumbleBlock(const RumbleRow& row);
// The block of a strength 0.0 to 1.0 at a driver's index scale.
std::array<uint8_t, 4> RumbleBlock(double strength, int scale);

// One side's send rule: a side is sent while its strength is not 0, and once more when it
// changes (so a stopping motor is sent once with 0). Keeps the strength last seen.
class RumbleSide {
 public:
  bool Update(double strength);
  double Strength() const { return strength_; }

 private:
  double strength_ = 0.0;
};

// Fills report 0x10 in `buffer` (at least MinLength bytes): id, counter, and the blocks of the
// sides given; a side not given keeps its bytes.
void FillRumbleReport(std::span<uint8_t> buffer, uint8_t counter, std::optional<double> left,
                      std::optional<double> right, int scale);
// Report 0x10 with neutral rumble on both sides, `length` bytes.
std::vector<uint8_t> BuildNeutralRumble(uint8_t counter, size_t length);

// --- Bluetooth -----------------------------------------------------------------------------

// The radio's disconnect request, given the pad's address.
inline constexpr uint32_t BluetoothDisconnectIoctl = 0x41000C;
// The address of a MAC text "AA:BB:CC:DD:EE:FF", least significant byte first in 8 bytes;
// nothing for a text of another shape.
std::optional<std::array<uint8_t, 8>> BluetoothAddress(const std::string& mac);

// --- Calibration ---------------------------------------------------------------------------

inline constexpr int StickRawMax = 0x0FFF;  // the sticks read 12 bits
inline constexpr double FactoryMaxFactor = 0.96, FactoryXMinFactor = 1.04;
inline constexpr double ProFactoryYMinFactor = 1.04, JoyConFactoryYMinFactor = 1.14;

struct StickRange {
  uint16_t XMax = StickRawMax, XCentre = 0x800, XMin = 0;
  uint16_t YMax = StickRawMax, YCentre = 0x800, YMin = 0;
  friend bool operator==(const StickRange&, const StickRange&) = default;
};

enum class StickSide { Left, Right };

// The six values of a stick's 9 calibration bytes, named by their place.
struct StickCalibration {
  int AboveX = 0, AboveY = 0, CentreX = 0, CentreY = 0, BelowX = 0, BelowY = 0;
};

// The three 12-bit pairs of 9 bytes, in order.
std::array<std::array<int, 2>, 3> UnpackPairs(std::span<const uint8_t, 9> data);
// Left stick: above, centre, below; right stick: centre, below, above.
StickCalibration UnpackStickCalibration(std::span<const uint8_t, 9> data, StickSide side);

// The ranges of a user and of a factory calibration. Both always come out with
// min < centre < max within 0..4095: an axis that would not (all-zero or inverted data, a
// factor that pushes the minimum over the maximum) is widened: first to the unshrunk
// extent of its data, then to the ends of the 12-bit range. `widened` tells the caller.
StickRange UserStickRange(const StickCalibration& c, bool* widened = nullptr);
StickRange FactoryStickRange(const StickCalibration& c, double yMinFactor, bool* widened = nullptr);

// Gyro zero values of a 24-byte motion calibration block, in the order the motion decode
// subtracts them (the z, y, x offsets of the block).
std::array<int16_t, 3> GyroOrigin(std::span<const uint8_t, 24> block);

// --- Input report 0x30 ---------------------------------------------------------------------

// Battery percent of byte 2 (level 0..8 in steps of 25, higher values 100).
int BatteryPercent(uint8_t batteryByte);
bool IsCharging(uint8_t batteryByte);

struct StickRaw {
  int X = 0, Y = 0;
};
StickRaw UnpackStick(std::span<const uint8_t, 3> bytes);
// 0..255 from a raw reading; Y is inverted (the range's maximum gives 0).
uint8_t ScaleStickX(int raw, const StickRange& range);
uint8_t ScaleStickY(int raw, const StickRange& range);
// Widens a factory range to take in a reading beyond it, by the same amount on both sides of
// the centre: the scaling is linear from minimum to maximum, so a range widened on one side
// only would move the rest position off the middle (a stick at rest would read as pushed).
void WidenStickRange(StickRange& range, StickRaw reading);

// Motion of the newest frame, remapped: gyro with its zero values removed, accelerometer
// swapped into the order the snapshot uses before its signs.
struct MotionRaw {
  int G0 = 0, G1 = 0, G2 = 0;
  int A0 = 0, A1 = 0, A2 = 0;
};
MotionRaw DecodeMotion(std::span<const uint8_t> report, const std::array<int16_t, 3>& gyroOrigin);
// Fills a snapshot's motion sample from the (continuously calibrated) values.
void FillMotionSample(SixAxis& sample, const MotionRaw& m, double elapsedSeconds, std::shared_ptr<SixAxis> previous);

// The fields of one input report 0x30 that both drivers read.
struct Input {
  int BatteryPercent = 0;
  bool Charging = false;
  uint8_t ButtonsRight = 0, ButtonsShared = 0, ButtonsLeft = 0;
  StickRaw LeftStick, RightStick;
  MotionRaw Motion;
};
// False when `report` is not a whole report 0x30.
bool DecodeInput(std::span<const uint8_t> report, const std::array<int16_t, 3>& gyroOrigin, Input& out);

}  // namespace Brackenfold::InputDevices::Switch
