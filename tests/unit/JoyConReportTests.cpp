// What is Joy-Con only, without a pad: halves and their names, the button bits of each half
// against the real left Joy-Con's reports, and the grip's bounded command exchange driven
// step by step over an injected clock.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "devices/drivers/JoyConReport.h"
#include "devices/drivers/SwitchProtocol.h"
#include "tests/unit/Ds4TestPads.h"

using namespace Brackenfold::InputDevices;
using Brackenfold::DS4State;
using Ds4Test::Bytes;
using nlohmann::json;
using Exchange = JoyConGripExchange;
using Korvalin::Native::TimePoint;
namespace Usb = JoyConLayout::Usb;

namespace {

// The vectors folder comes from a macro set by the build. A file that can't be opened leaves the
// stream empty, and json::parse then throws, so the test fails there and not on a later lookup.
json Load(const char* file) {
  std::ifstream in(std::string(KORVALIN_VECTORS) + "/" + file);
  return json::parse(in);
}

// Builds a 49-byte input report with everything but the id and the three button bytes at zero. The
// arguments follow the byte order: byte 3 is the right half's, byte 4 is shared, byte 5 is the
// left half's.
Bytes Report30(uint8_t right, uint8_t shared, uint8_t left) {
  Bytes r(49, 0);
  r[0] = 0x30;
  r[3] = right;
  r[4] = shared;
  r[5] = left;
  return r;
}

// Builds a 64-byte 0x81 reply. Byte 2 is 0x03 in a detach report, and byte 3 carries the side in a
// status reply. The MAC goes in from byte 4, lowest byte first, so {1, 2, 3, 4, 5, 6} reads back
// as "06:05:04:03:02:01". The copy has no bounds check: pass at most 60 MAC bytes.
Bytes Reply(uint8_t command, uint8_t b2 = 0, uint8_t b3 = 0, Bytes mac = {}) {
  Bytes r(64, 0);
  r[0] = 0x81;
  r[1] = command;
  r[2] = b2;
  r[3] = b3;
  for (size_t i = 0; i < mac.size(); ++i) r[4 + i] = mac[i];
  return r;
}

// Zero of the injected clock. The exchange is handed every time as an argument, so these tests
// never sleep.
const TimePoint kStart{};
TimePoint At(int ms) { return kStart + std::chrono::milliseconds(ms); }

// Feeds replies to the exchange: each write is answered by the next reply of the list.
struct Driver {
  Exchange exchange;
  // Every command the exchange asked for, in order, resends and failed writes included. Tests
  // compare it whole to tell "read again" from "write again".
  std::vector<uint8_t> written;
  // Only TimeOut moves this clock; answers arrive with no time passed.
  int clockMs = 0;

  explicit Driver(Exchange::Purpose purpose, Exchange::Limits limits = {}) : exchange(purpose, kStart, limits) {}

  // Does nothing when no write is due. That lets Answer and TimeOut call it each time without
  // adding a false entry to the list. Written must follow each command taken, as it tells the
  // exchange whether the write went through and when.
  void WriteIfAsked(bool ok = true) {
    if (auto command = exchange.CommandToWrite()) {
      written.push_back(*command);
      exchange.Written(ok, At(clockMs));
    }
  }
  // Any due command is written first, so the report counts as the reply to it. If the exchange
  // only wants another read, the report is fed alone.
  void Answer(const Bytes& report) {
    WriteIfAsked();
    exchange.Read(Exchange::ReadOutcome::Report, report, At(clockMs));
  }
  // The clock moves after the write and before the read result, so the write is stamped at the
  // start of the wait and the time-out at its end.
  void TimeOut() {
    WriteIfAsked();
    clockMs += Exchange::ReadTimeoutMs;
    exchange.Read(Exchange::ReadOutcome::TimedOut, {}, At(clockMs));
  }
};

}  // namespace

TEST(JoyConHalves, ProductIdsStatusBytesAndIdentities) {
  EXPECT_EQ(JoyConSideFromProductId(0x2006), JoyConSide::Left);
  EXPECT_EQ(JoyConSideFromProductId(0x2007), JoyConSide::Right);
  // The grip's product id is the same for both halves, so it gives no side; the status byte below
  // has to.
  EXPECT_EQ(JoyConSideFromProductId(0x200E), JoyConSide::None);
  EXPECT_EQ(JoyConSideFromProductId(0x2009), JoyConSide::None);
  EXPECT_EQ(JoyConSideFromStatusByte(1), JoyConSide::Left);
  EXPECT_EQ(JoyConSideFromStatusByte(2), JoyConSide::Right);
  EXPECT_EQ(JoyConSideFromStatusByte(0), JoyConSide::None);
  EXPECT_EQ(JoyConSideFromStatusByte(3), JoyConSide::None);

  ASSERT_NE(JoyConIdentityOf(JoyConSide::Left), nullptr);
  EXPECT_EQ(JoyConIdentityOf(JoyConSide::Left)->deviceType, InputDeviceType::JoyConL);
  EXPECT_STREQ(JoyConIdentityOf(JoyConSide::Left)->displayName, "JoyCon (L)");
  EXPECT_EQ(JoyConIdentityOf(JoyConSide::Right)->deviceType, InputDeviceType::JoyConR);
  EXPECT_STREQ(JoyConIdentityOf(JoyConSide::Right)->displayName, "JoyCon (R)");
  // No identity exists for None, so callers must check for null before reading the name or type.
  EXPECT_EQ(JoyConIdentityOf(JoyConSide::None), nullptr);
}

TEST(JoyConButtons, EachBitSetsItsFieldOnItsHalfOnly) {
  struct Case {
    JoyConSide side;
    size_t byte;
    uint8_t mask;
    // A pointer to member lets one loop check every field; state.*c.field reads the field the row
    // names.
    bool DS4State::*field;
  };
  const Case cases[] = {
      {JoyConSide::Left, 4, 0x01, &DS4State::Share},      {JoyConSide::Left, 4, 0x08, &DS4State::L3},
      {JoyConSide::Left, 4, 0x20, &DS4State::Capture},    {JoyConSide::Left, 5, 0x02, &DS4State::DpadUp},
      {JoyConSide::Left, 5, 0x01, &DS4State::DpadDown},   {JoyConSide::Left, 5, 0x08, &DS4State::DpadLeft},
      {JoyConSide::Left, 5, 0x04, &DS4State::DpadRight},  {JoyConSide::Left, 5, 0x40, &DS4State::L1},
      {JoyConSide::Left, 5, 0x80, &DS4State::L2Pressed},  {JoyConSide::Left, 5, 0x20, &DS4State::SL},
      {JoyConSide::Left, 5, 0x10, &DS4State::SR},         {JoyConSide::Right, 3, 0x08, &DS4State::Circle},
      {JoyConSide::Right, 3, 0x04, &DS4State::Cross},     {JoyConSide::Right, 3, 0x02, &DS4State::Triangle},
      {JoyConSide::Right, 3, 0x01, &DS4State::Square},    {JoyConSide::Right, 3, 0x40, &DS4State::R1},
      {JoyConSide::Right, 3, 0x80, &DS4State::R2Pressed}, {JoyConSide::Right, 3, 0x20, &DS4State::SL},
      {JoyConSide::Right, 3, 0x10, &DS4State::SR},        {JoyConSide::Right, 4, 0x02, &DS4State::Options},
      {JoyConSide::Right, 4, 0x04, &DS4State::R3},        {JoyConSide::Right, 4, 0x10, &DS4State::PS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << int(c.side) << " byte " << c.byte << " mask " << int(c.mask));
    Bytes report = Report30(0, 0, 0);
    report[c.byte] = c.mask;
    DS4State state;
    ASSERT_TRUE(DecodeJoyConButtons(c.side, report, state));
    EXPECT_TRUE(state.*c.field);
    // No other button field is set.
    for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right})
      for (const auto& bit : JoyConButtonBits(side)) {
        // Compared by field and not by mask, because SL and SR are in both halves' tables. With
        // the left half's SL set, the right table's SL entry names the same field and must be
        // skipped.
        if (bit.field != c.field) {
          EXPECT_FALSE(state.*bit.field);
        }
      }

    // The other half reads nothing from the bit (SL / SR sit in different bytes per half).
    const JoyConSide other = c.side == JoyConSide::Left ? JoyConSide::Right : JoyConSide::Left;
    DS4State untouched;
    ASSERT_TRUE(DecodeJoyConButtons(other, report, untouched));
    // Byte 4 matters most here, since both halves read it: mask 0x04 is R3 to the right half and
    // must mean nothing to the left.
    if (c.field != &DS4State::SL && c.field != &DS4State::SR) {
      EXPECT_FALSE(untouched.*c.field);
    }
  }
}

TEST(JoyConButtons, TriggersAndTheOtherHalfsFields) {
  DS4State state;
  state.R1 = true;  // the right half's, left alone by a left half
  state.RightStickX = 40;
  // The trigger is a single bit, so the analogue value is either 0 or 255. The 0xFF in the right
  // half's byte must not reach a left half's state.
  ASSERT_TRUE(DecodeJoyConButtons(JoyConSide::Left, Report30(0xFF, 0, 0x80), state));
  EXPECT_TRUE(state.L2Pressed);
  EXPECT_EQ(state.L2, 255);
  EXPECT_EQ(state.L2Copy, 255);
  EXPECT_TRUE(state.R1);
  EXPECT_EQ(state.RightStickX, 40);
  // The same state is decoded again on purpose: a released button has to be cleared, not just left
  // unset.
  ASSERT_TRUE(DecodeJoyConButtons(JoyConSide::Left, Report30(0, 0, 0), state));
  EXPECT_FALSE(state.L2Pressed);
  EXPECT_EQ(state.L2, 0);
  EXPECT_EQ(state.L2Copy, 0);

  // R1 was set by hand above and survived two left decodes. The right half owns it, and its bit
  // 0x40 is not in 0x80, so this decode clears it.
  ASSERT_TRUE(DecodeJoyConButtons(JoyConSide::Right, Report30(0x80, 0, 0), state));
  EXPECT_EQ(state.R2, 255);
  EXPECT_EQ(state.R2Copy, 255);
  EXPECT_FALSE(state.R1);

  DS4State none;
  // None is accepted as a valid decode that maps no button, unlike a short report, which returns
  // false.
  EXPECT_TRUE(DecodeJoyConButtons(JoyConSide::None, Report30(0xFF, 0xFF, 0xFF), none));
  for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right})
    for (const auto& bit : JoyConButtonBits(side)) EXPECT_FALSE(none.*bit.field);
  EXPECT_EQ(none.L2, 0);
  EXPECT_EQ(none.R2, 0);
  // Five bytes end just before byte 5, where most of the left half's buttons are.
  EXPECT_FALSE(DecodeJoyConButtons(JoyConSide::Left, Bytes{0x30, 0, 0, 0, 0}, none));
}

TEST(JoyConButtons, RealLeftJoyConReportsAsTheKernelReadsThem) {
  // The kernel's 24-bit button word is bytes 3, 4, 5 little-endian.
  const json v = Load("switch_real_capture.json");
  // Without this check an empty capture would skip the loop and pass.
  ASSERT_FALSE(v["in30"].empty());
  for (const auto& sample : v["in30"]) {
    const Bytes r = Ds4Test::Hex(sample["hex"].get<std::string>());
    const uint32_t word = std::stoul(sample["buttons 24-bit LE (kernel JC_BTN_*)"].get<std::string>(), nullptr, 16);
    // Byte 3 is the lowest, so byte 4 bit 7 is 0x80 << 8 = 0x8000 in the word.
    EXPECT_EQ(uint32_t(r[3]) | uint32_t(r[4]) << 8 | uint32_t(r[5]) << 16, word);
    // 0x8000 is byte 4 bit 7 (the kernel's charging-grip bit), which neither half maps.
    DS4State state;
    ASSERT_TRUE(DecodeJoyConButtons(JoyConSide::Left, r, state));
    EXPECT_FALSE(state.Capture);
    EXPECT_FALSE(state.Share);
    EXPECT_FALSE(state.L1);
  }
}

TEST(JoyConGrip, StatusReplyMacTextAndDetachedReport) {
  // The sample reply of the USB notes: a right half, MAC 7C:BB:8A:EA:30:57.
  const Bytes sample = Ds4Test::Hex("81 01 00 02 57 30 ea 8a bb 7c");
  // Bytes 4 to 9 are printed in reverse: 57 30 ea 8a bb 7c becomes 7C first and 57 last.
  EXPECT_EQ(JoyConStatusMacText(sample), "7C:BB:8A:EA:30:57");
  EXPECT_EQ(JoyConStatusMacText(Reply(1, 0, 2, {1, 2, 3, 4, 5, 6})), "06:05:04:03:02:01");
  // A reply too short to hold a MAC gives the zero MAC, the same text as a half without a side.
  EXPECT_EQ(JoyConStatusMacText(Bytes{0x81, 0x01}), "00:00:00:00:00:00");

  const auto command = Switch::BuildUsbCommand(0x03);
  EXPECT_EQ(command.size(), 64u);
  EXPECT_EQ(command[0], 0x80);
  EXPECT_EQ(command[1], 0x03);
  EXPECT_TRUE(std::all_of(command.begin() + 2, command.end(), [](uint8_t b) { return b == 0; }));

  EXPECT_TRUE(IsJoyConDetachedReport(Reply(0x01, 0x03)));
  // The 0x02 here is the side in byte 3. Only 0x03 in byte 2 means detached, so an ordinary status
  // reply must not count.
  EXPECT_FALSE(IsJoyConDetachedReport(Reply(0x01, 0x00, 0x02)));
  EXPECT_FALSE(IsJoyConDetachedReport(Reply(0x02, 0x03)));
  EXPECT_FALSE(IsJoyConDetachedReport(Bytes{0x81, 0x01}));
}

TEST(JoyConGrip, SetupRunsTheCommandsInOrderAndTakesTheHalfsIdentity) {
  Driver d(Exchange::Purpose::Setup);
  d.Answer(Reply(0x01, 0, 0));  // side not known yet: read again, no new write
  d.Answer(Reply(0x01, 0, 2, {1, 2, 3, 4, 5, 6}));
  d.Answer(Reply(0x02));
  d.Answer(Reply(0x03));
  d.Answer(Reply(0x02));
  d.WriteIfAsked();  // 0x04 awaits nothing
  EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::Done);
  // Two status replies were read for a single 0x01, and the handshake 0x02 is sent both before and
  // after the baud change 0x03.
  EXPECT_EQ(d.written, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x02, 0x04}));
  EXPECT_EQ(d.exchange.SideByte(), 2);
  EXPECT_EQ(d.exchange.MacText(), "06:05:04:03:02:01");
}

TEST(JoyConGrip, WrongRepliesResendAsEachStepSays) {
  // The status step writes again only after a report that is not 0x81; the later steps after
  // any wrong report; a time-out always writes again.
  Driver d(Exchange::Purpose::Setup);
  d.Answer(Reply(0x02));  // a 0x81 of another command: read again
  d.Answer(Ds4Test::Hex("30 00 00"));  // an input report: write again
  d.TimeOut();                          // nothing: write again
  d.Answer(Reply(0x01, 0, 1, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  d.Answer(Reply(0x01));  // wrong for the handshake step: write again
  d.Answer(Reply(0x02));
  d.WriteIfAsked();
  // The three 0x01 are the first write, the one after the input report and the one after the
  // time-out. The second 0x02 follows the wrong reply to the handshake.
  EXPECT_EQ(d.written, (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x02, 0x02, 0x03}));
  // The stray status reply in the handshake step carried a zero MAC and must not replace the one
  // already taken.
  EXPECT_EQ(d.exchange.MacText(), "FF:EE:DD:CC:BB:AA");
  EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::Running);
}

TEST(JoyConGrip, EveryWaitIsBounded) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> act;
    Exchange::Result result;
  };
  const Case cases[] = {
      {"a half that never answers fails after the step's reads",
       [](Driver& d) {
         for (int i = 0; i < 10; ++i) d.TimeOut();
       },
       Exchange::Result::NoReply},
      {"a half that keeps answering wrongly",
       [](Driver& d) {
         // The clock stands still here, so the count of reads ends the step, not the time budget.
         for (int i = 0; i < 10; ++i) d.Answer(Reply(0x01, 0, 0));
       },
       Exchange::Result::NoReply},
      {"a half pulled mid-handshake fails at the first read error",
       [](Driver& d) {
         d.Answer(Reply(0x01, 0, 1, {1, 2, 3, 4, 5, 6}));
         d.WriteIfAsked();
         // Called directly because the driver's helpers only report answers and time-outs.
         d.exchange.Read(Exchange::ReadOutcome::Failed, {}, At(0));
       },
       Exchange::Result::ReadFailed},
      {"a failed write", [](Driver& d) { d.WriteIfAsked(false); }, Exchange::Result::WriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d(Exchange::Purpose::Setup);
    c.act(d);
    EXPECT_EQ(d.exchange.Outcome(), c.result);
    // A finished exchange asks for neither a write nor a read, which is what ends a caller's loop.
    EXPECT_FALSE(d.exchange.CommandToWrite());
    EXPECT_FALSE(d.exchange.AwaitsReply());
    EXPECT_LE(d.exchange.FailedReads(), Exchange::Limits{}.readsPerStep);
    // Only the pulled half got through the status step, and it keeps that MAC after failing; the
    // other cases never learn one.
    EXPECT_EQ(d.exchange.MacText(), c.result == Exchange::Result::ReadFailed ? "06:05:04:03:02:01" : "00:00:00:00:00:00");
  }

  // The budget holds over all steps: each step is answered just before its own bound.
  Driver d(Exchange::Purpose::Setup, {.readsPerStep = 5, .budget = std::chrono::milliseconds(1000)});
  d.Answer(Reply(0x01, 0, 1, {1, 2, 3, 4, 5, 6}));
  // The 5000 ms limit only keeps the test from running on if the budget is not kept.
  while (d.exchange.Outcome() == Exchange::Result::Running && d.clockMs < 5000) {
    // Four time-outs stay under the five reads allowed per step, so only the overall budget can
    // end the exchange.
    for (int k = 0; k < 4 && d.exchange.Outcome() == Exchange::Result::Running; ++k) d.TimeOut();
    d.WriteIfAsked();
    // Echoes the command last written, so the loop fits any step. If the budget ran out just
    // above, this late reply must not change the result.
    d.Answer(Reply(d.written.back()));
  }
  EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::NoReply);
  // The exchange stops on the very time-out that reaches the budget, with no further wait.
  EXPECT_EQ(d.clockMs, 1000);
}

TEST(JoyConGrip, SerialReadTakesAnyStatusReplyAndTheZeroMacWithoutASide) {
  {
    Driver d(Exchange::Purpose::Serial);
    // Set-up would read again on side 0, but the serial read ends here. The reply does hold MAC
    // bytes; without a side they are ignored and the zero MAC is given.
    d.Answer(Reply(0x01, 0, 0, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::Done);
    EXPECT_EQ(d.exchange.SideByte(), 0);
    EXPECT_EQ(d.exchange.MacText(), "00:00:00:00:00:00");
  }
  {
    Driver d(Exchange::Purpose::Serial);
    d.Answer(Reply(0x01, 0, 1, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::Done);
    EXPECT_EQ(d.exchange.MacText(), "06:05:04:03:02:01");
    // The serial read sends the status command alone and never starts the handshake.
    EXPECT_EQ(d.written, std::vector<uint8_t>{0x01});
  }
  {
    Driver d(Exchange::Purpose::Serial);
    for (int i = 0; i < 10; ++i) d.TimeOut();
    EXPECT_EQ(d.exchange.Outcome(), Exchange::Result::NoReply);
    EXPECT_EQ(d.exchange.MacText(), "00:00:00:00:00:00");
  }
}
