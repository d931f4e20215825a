#pragma once
// What is particular to the Joy-Con, by name and as pure functions: which half a device is,
// the name and family each half takes, the button bits of each half in input report 0x30,
// and the USB charging grip's command exchange (report 0x80 out, 0x81 back) as a bounded
// state machine. The driver (devices/drivers/JoyConDevice.h) does the reads and writes and
// feeds the results in; nothing here touches a device or a thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "devices/DS4State.h"
#include "devices/DeviceTable.h"
#include "native/Timer.h"

namespace Brackenfold::InputDevices {

namespace JoyConLayout {

// Buffer lengths by connection.
inline constexpr size_t BtInputLength = 362;
inline constexpr size_t BtRumbleLength = 49;
inline constexpr size_t UsbLength = 64;

// Input report 0x30, the bytes a half's buttons live in.
namespace In {
inline constexpr uint8_t FullReportId = 0x30;
inline constexpr size_t ReportId = 0;
inline constexpr size_t ButtonsRight = 3;   // Y X B A, SR SL of a right half, R ZR
inline constexpr size_t ButtonsShared = 4;  // minus plus, stick clicks, HOME Capture
inline constexpr size_t ButtonsLeft = 5;    // D-pad, SR SL of a left half, L ZL
inline constexpr size_t ButtonsLength = ButtonsLeft + 1;
}  // namespace In

// The grip's USB command report and its replies.
namespace Usb {
inline constexpr uint8_t CommandId = 0x80;
inline constexpr uint8_t ReplyId = 0x81;
inline constexpr size_t Command = 1;  // in both the command and its reply
inline constexpr size_t Side = 3;     // reply to Status: 1 left, 2 right, 0 not known yet
inline constexpr size_t Mac = 4;      // reply to Status: 6 bytes, least significant first
inline constexpr size_t MacLength = 6;
inline constexpr size_t StatusReplyLength = Mac + MacLength;
inline constexpr size_t Length = 64;

inline constexpr uint8_t Status = 0x01;     // side and MAC
inline constexpr uint8_t Handshake = 0x02;
inline constexpr uint8_t HighSpeed = 0x03;  // 3 Mbit/s on the grip's serial line
inline constexpr uint8_t ForceUsb = 0x04;   // talk over USB with no time-out; no reply

// The report a half sends when it was taken out of the grip: 0x81 0x01 0x03.
inline constexpr uint8_t DetachedCommand = 0x01, DetachedState = 0x03;
inline constexpr size_t DetachedStateByte = 2;
}  // namespace Usb

}  // namespace JoyConLayout

enum class JoyConSide : uint8_t { None = 0, Left = 1, Right = 2 };

// The half of a Bluetooth device by its product id (0x2006 left, 0x2007 right, else none).
JoyConSide JoyConSideFromProductId(int productId);
// The half a grip status reply names by its side byte (1 left, 2 right, else none).
JoyConSide JoyConSideFromStatusByte(uint8_t value);

// The family and display name a half takes; none for JoyConSide::None.
struct JoyConIdentity {
  JoyConSide side;
  InputDeviceType deviceType;
  const char* displayName;
};
const JoyConIdentity* JoyConIdentityOf(JoyConSide side);

// One button bit of input report 0x30 and the snapshot field it sets.
struct JoyConButtonBit {
  size_t byte;
  uint8_t mask;
  bool DS4State::*field;
};
// The buttons of one half (empty for JoyConSide::None).
std::span<const JoyConButtonBit> JoyConButtonBits(JoyConSide side);

// Writes the own half's buttons of a report 0x30 into `state` (ZL / ZR also as full trigger
// values); the other half's fields keep their values. False (nothing written) for a report
// shorter than the button bytes.
bool DecodeJoyConButtons(JoyConSide side, std::span<const uint8_t> report, DS4State& state);

// Over USB, the report by which the grip says that a half was taken out.
bool IsJoyConDetachedReport(std::span<const uint8_t> report);

// Report 0x80 with one grip command: Switch::BuildUsbCommand (the Pro's USB commands are the
// same report).

// The MAC text of a status reply: bytes 9 down to 4, two upper-case hex digits each, joined
// by ':'. The reply must hold the MAC bytes.
std::string JoyConStatusMacText(std::span<const uint8_t> reply);

// One step of the grip's command exchange.
struct JoyConGripStep {
  uint8_t command;
  bool awaitsReply;
  bool resendOnAny;  // write the command again after any wrong reply, not only a non-0x81 one
  bool needsSide;    // the status reply counts only once it names a side
};

// The grip's command exchange for one half. Each step writes one command and, unless it
// awaits nothing, reads 0x81 replies (100 ms each) until the one that repeats the command.
// Bounded: a read error or a failed write ends it at once; a step that read `readsPerStep`
// times without its reply, or an exchange past its budget, fails.
class JoyConGripExchange {
 public:
  enum class Purpose {
    Serial,  // the status only, for the pad's MAC before the driver exists
    Setup,   // status (waiting while the side is unknown), handshake, high speed, handshake, force USB
  };
  enum class Result { Running, Done, WriteFailed, ReadFailed, NoReply };
  enum class ReadOutcome { Report, TimedOut, Failed };
  struct Limits {
    int readsPerStep = 5;
    Korvalin::Native::Duration budget = std::chrono::milliseconds(2000);
  };
  static constexpr int ReadTimeoutMs = 100;

  JoyConGripExchange(Purpose purpose, Korvalin::Native::TimePoint start) : JoyConGripExchange(purpose, start, Limits{}) {}
  JoyConGripExchange(Purpose purpose, Korvalin::Native::TimePoint start, Limits limits);

  // The command to write now; none while a reply is awaited or once the exchange has ended.
  std::optional<uint8_t> CommandToWrite() const;
  bool AwaitsReply() const { return result_ == Result::Running && awaiting_; }
  Result Outcome() const { return result_; }

  void Written(bool ok, Korvalin::Native::TimePoint now);
  void Read(ReadOutcome outcome, std::span<const uint8_t> report, Korvalin::Native::TimePoint now);

  // The status reply's side byte and MAC text (the zero MAC unless the side byte is 1 or 2),
  // once the status step has its reply.
  std::optional<uint8_t> SideByte() const { return sideByte_; }
  std::string MacText() const;
  // Reads that did not bring the awaited reply, over the whole exchange.
  int FailedReads() const { return failedReads_; }

 private:
  using Step = JoyConGripStep;
  const Step& Current() const { return steps_[index_]; }
  void Advance();
  void Missed(bool resend, Korvalin::Native::TimePoint now);

  std::span<const Step> steps_;
  size_t index_ = 0;
  bool awaiting_ = false;
  int readsInStep_ = 0;
  int failedReads_ = 0;
  Result result_ = Result::Running;
  Korvalin::Native::TimePoint deadline_;
  Limits limits_;
  std::optional<uint8_t> sideByte_;
  std::string mac_;
};

}  // namespace Brackenfold::InputDevices
