/*
 * Decodes the buttons of a Joy-Con half through lookup tables and steps the charging grip through
 * its USB commands, without doing any I/O itself. A half selects a table, and the decoder tests
 * one report bit for each snapshot field in it. The exchange has a fixed order of calls: the
 * caller takes CommandToWrite, tells the result to Written, then feeds Read while AwaitsReply
 * holds, until Outcome leaves Running. A Written or Read out of turn, or after the end, changes
 * nothing.
 */
#include "devices/drivers/JoyConReport.h"

#include <cstdio>

namespace Brackenfold::InputDevices {

namespace {

namespace In = JoyConLayout::In;
namespace Usb = JoyConLayout::Usb;

constexpr const char* kZeroMac = "00:00:00:00:00:00";

constexpr JoyConIdentity kIdentities[] = {
    {JoyConSide::Left, InputDeviceType::JoyConL, "JoyCon (L)"},
    {JoyConSide::Right, InputDeviceType::JoyConR, "JoyCon (R)"},
};

const JoyConButtonBit kLeftButtons[] = {
    {In::ButtonsShared, 0x01, &DS4State::Share},   // minus
    {In::ButtonsShared, 0x08, &DS4State::L3},      // stick click
    {In::ButtonsShared, 0x20, &DS4State::Capture},
    {In::ButtonsLeft, 0x02, &DS4State::DpadUp},
    {In::ButtonsLeft, 0x01, &DS4State::DpadDown},
    {In::ButtonsLeft, 0x08, &DS4State::DpadLeft},
    {In::ButtonsLeft, 0x04, &DS4State::DpadRight},
    {In::ButtonsLeft, 0x40, &DS4State::L1},         // L
    {In::ButtonsLeft, 0x80, &DS4State::L2Pressed},  // ZL
    {In::ButtonsLeft, 0x20, &DS4State::SL},
    {In::ButtonsLeft, 0x10, &DS4State::SR},
};

// The face buttons are matched by position and not by letter: A sits on the right, so it sets
// Circle, and X sits on top, so it sets Triangle.
const JoyConButtonBit kRightButtons[] = {
    {In::ButtonsRight, 0x08, &DS4State::Circle},     // A
    {In::ButtonsRight, 0x04, &DS4State::Cross},      // B
    {In::ButtonsRight, 0x02, &DS4State::Triangle},   // X
    {In::ButtonsRight, 0x01, &DS4State::Square},     // Y
    {In::ButtonsRight, 0x40, &DS4State::R1},         // R
    {In::ButtonsRight, 0x80, &DS4State::R2Pressed},  // ZR
    {In::ButtonsRight, 0x20, &DS4State::SL},
    {In::ButtonsRight, 0x10, &DS4State::SR},
    {In::ButtonsShared, 0x02, &DS4State::Options},   // plus
    {In::ButtonsShared, 0x04, &DS4State::R3},        // stick click
    {In::ButtonsShared, 0x10, &DS4State::PS},        // HOME
};

}  // namespace

JoyConSide JoyConSideFromProductId(int productId) {
  switch (productId) {
    case 0x2006:
      return JoyConSide::Left;
    case 0x2007:
      return JoyConSide::Right;
    default:
      return JoyConSide::None;
  }
}

JoyConSide JoyConSideFromStatusByte(uint8_t value) {
  return value == 1 ? JoyConSide::Left : value == 2 ? JoyConSide::Right : JoyConSide::None;
}

const JoyConIdentity* JoyConIdentityOf(JoyConSide side) {
  for (const auto& identity : kIdentities)
    if (identity.side == side) return &identity;
  return nullptr;
}

std::span<const JoyConButtonBit> JoyConButtonBits(JoyConSide side) {
  switch (side) {
    case JoyConSide::Left:
      return kLeftButtons;
    case JoyConSide::Right:
      return kRightButtons;
    default:
      return {};
  }
}

// The highest button byte is index 5, so a report needs at least 6 bytes. For JoyConSide::None the
// table is empty, so a long enough report returns true with nothing written.
bool DecodeJoyConButtons(JoyConSide side, std::span<const uint8_t> report, DS4State& state) {
  if (report.size() < In::ButtonsLength) return false;
  for (const auto& bit : JoyConButtonBits(side)) state.*bit.field = (report[bit.byte] & bit.mask) != 0;
  if (side == JoyConSide::Left) {
    // Must follow the loop, which has just set L2Pressed: the report holds only a bit for ZL, so
    // the trigger is either 255 or 0.
    state.L2 = state.L2Pressed ? 255 : 0;
    state.L2Copy = state.L2;
  } else if (side == JoyConSide::Right) {
    state.R2 = state.R2Pressed ? 255 : 0;
    state.R2Copy = state.R2;
  }
  return true;
}

bool IsJoyConDetachedReport(std::span<const uint8_t> report) {
  // The Status command is 0x01 as well, so the first two bytes would also fit a status reply; the
  // state byte at index 2 decides.
  return report.size() > Usb::DetachedStateByte && report[0] == Usb::ReplyId && report[Usb::Command] == Usb::DetachedCommand &&
         report[Usb::DetachedStateByte] == Usb::DetachedState;
}

std::string JoyConStatusMacText(std::span<const uint8_t> reply) {
  if (reply.size() < Usb::StatusReplyLength) return kZeroMac;
  std::string text;
  for (size_t i = 0; i < Usb::MacLength; ++i) {
    char pair[4];
    // Reads the MAC backwards, from byte 9 to byte 4: bytes 01 02 03 04 05 06 give
    // "06:05:04:03:02:01".
    std::snprintf(pair, sizeof pair, "%02X", reply[Usb::Mac + Usb::MacLength - 1 - i]);
    if (i) text += ':';
    text += pair;
  }
  return text;
}

namespace {

// {command, awaits a reply, resend after any wrong reply, needs a named side}
constexpr JoyConGripStep kSerialSteps[] = {{Usb::Status, true, false, false}};
// The handshake is done again after the change of speed. The last step awaits no reply, so a
// successful write of it completes the exchange.
constexpr JoyConGripStep kSetupSteps[] = {
    {Usb::Status, true, false, true},
    {Usb::Handshake, true, true, false},
    {Usb::HighSpeed, true, true, false},
    {Usb::Handshake, true, true, false},
    {Usb::ForceUsb, false, false, false},
};

}  // namespace

// The deadline is fixed here for the whole exchange and is not renewed from step to step. The
// steps are a view of a static table, so nothing has to be kept alive for it.
JoyConGripExchange::JoyConGripExchange(Purpose purpose, Korvalin::Native::TimePoint start, Limits limits)
    : steps_(purpose == Purpose::Serial ? std::span<const Step>(kSerialSteps) : std::span<const Step>(kSetupSteps)),
      deadline_(start + limits.budget),
      limits_(limits) {}

std::optional<uint8_t> JoyConGripExchange::CommandToWrite() const {
  if (result_ != Result::Running || awaiting_) return std::nullopt;
  return Current().command;
}

void JoyConGripExchange::Written(bool ok, Korvalin::Native::TimePoint) {
  if (result_ != Result::Running || awaiting_) return;
  if (!ok) {
    result_ = Result::WriteFailed;
    return;
  }
  if (Current().awaitsReply)
    awaiting_ = true;
  else
    Advance();
}

void JoyConGripExchange::Read(ReadOutcome outcome, std::span<const uint8_t> report, Korvalin::Native::TimePoint now) {
  if (!AwaitsReply()) return;
  if (outcome == ReadOutcome::Failed) {
    result_ = Result::ReadFailed;
    return;
  }
  const Step& step = Current();
  if (outcome == ReadOutcome::TimedOut) {
    // Nothing came (the buffer counts as cleared): the command is written again.
    Missed(true, now);
    return;
  }
  const bool isReply = report.size() > Usb::Command && report[0] == Usb::ReplyId;
  const bool matches = isReply && report[Usb::Command] == step.command;
  if (matches && step.command == Usb::Status) {
    const uint8_t side = report.size() > Usb::Side ? report[Usb::Side] : 0;
    // In set-up, side 0 falls through to Missed and the same command stays awaited. The serial
    // exchange accepts side 0 and keeps the zero MAC. A value such as 3 also completes the step,
    // again with the zero MAC.
    if (!step.needsSide || side != 0) {
      sideByte_ = side;
      mac_ = JoyConSideFromStatusByte(side) != JoyConSide::None ? JoyConStatusMacText(report) : kZeroMac;
      Advance();
      return;
    }
  } else if (matches) {
    Advance();
    return;
  }
  // A 0x81 reply to another command is skipped during Status, which reads on without writing
  // again; the handshake and high-speed steps write their command again.
  Missed(step.resendOnAny || !isReply, now);
}

void JoyConGripExchange::Missed(bool resend, Korvalin::Native::TimePoint now) {
  ++failedReads_;
  // With the default limit of 5, four misses leave the step running and the fifth ends it. The
  // deadline is looked at only after a miss, so a matching reply that comes late still counts.
  if (++readsInStep_ >= limits_.readsPerStep || now >= deadline_) {
    result_ = Result::NoReply;
    return;
  }
  if (resend) awaiting_ = false;
}

void JoyConGripExchange::Advance() {
  // Only the read count of the step starts again; failedReads_ keeps adding up over the exchange.
  awaiting_ = false;
  readsInStep_ = 0;
  if (++index_ >= steps_.size()) result_ = Result::Done;
}

std::string JoyConGripExchange::MacText() const { return sideByte_ ? mac_ : kZeroMac; }

}  // namespace Brackenfold::InputDevices
