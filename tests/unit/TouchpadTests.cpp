// The touchpad decoder: packet changes, moves with deltas, two fingers, lifts and clicks.
#include <gtest/gtest.h>

#include <vector>

#include "devices/DS4State.h"
#include "devices/DS4Touchpad.h"

using namespace Brackenfold;

namespace {

struct Contact {
  bool active;
  uint8_t id;
  int x, y;
};

struct Recorded {
  std::string kind;
  std::vector<Touch> touches;  // copies: the touchpad reuses its objects
  bool button;
};

class Touchpad : public ::testing::Test {
 protected:
  void SetUp() override {
    pad.TouchesMoved.Add([this](DS4Touchpad*, const TouchpadEventArgs& e) { Record("moved", e); });
    pad.TouchButtonDown.Add([this](DS4Touchpad*, const TouchpadEventArgs& e) { Record("down", e); });
    pad.TouchButtonUp.Add([this](DS4Touchpad*, const TouchpadEventArgs& e) { Record("up", e); });
  }
  void Record(const char* kind, const TouchpadEventArgs& e) {
    Recorded r{kind, {}, e.ButtonPressed};
    for (const Touch* t : e.Touches) r.touches.push_back(*t);
    events.push_back(r);
  }
  // Sends one packet (with the snapshot filled the way the input loop fills it).
  void Send(Contact c0, Contact c1, bool click = false) {
    std::vector<uint8_t> report(64, 0);
    auto put = [&](size_t at, const Contact& c) {
      report[at] = static_cast<uint8_t>((c.active ? 0 : 0x80) | c.id);
      report[at + 1] = static_cast<uint8_t>(c.x & 0xFF);
      report[at + 2] = static_cast<uint8_t>(((c.x >> 8) & 0x0F) | ((c.y & 0x0F) << 4));
      report[at + 3] = static_cast<uint8_t>(c.y >> 4);
    };
    put(35, c0);
    put(39, c1);
    state.TouchActive0 = c0.active;
    state.TouchActive1 = c1.active;
    state.TouchAny = c0.active || c1.active;
    state.TouchClick = click;
    pad.handleTouchpad(report, state, DS4Touchpad::TouchDataOffset, 0);
  }
  DS4Touchpad pad;
  DS4State state;
  std::vector<Recorded> events;
};

constexpr Contact kOff{false, 0, 0, 0};

}  // namespace

TEST_F(Touchpad, OneFingerMovesWithDeltas) {
  Send({true, 1, 100, 200}, kOff);
  EXPECT_TRUE(events.empty());  // landing raises nothing
  Send({true, 1, 100, 200}, kOff);
  EXPECT_TRUE(events.empty());  // the same packet again: nothing
  Send({true, 1, 110, 195}, kOff);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "moved");
  ASSERT_EQ(events[0].touches.size(), 1u);
  EXPECT_EQ(events[0].touches[0].X, 110);
  EXPECT_EQ(events[0].touches[0].Y, 195);
  EXPECT_EQ(events[0].touches[0].DeltaX, 10);
  EXPECT_EQ(events[0].touches[0].DeltaY, -5);
}

TEST_F(Touchpad, SecondFingerAndLifts) {
  Send({true, 1, 100, 100}, kOff);
  Send({true, 1, 105, 100}, {true, 2, 900, 300});  // second lands: no move
  EXPECT_TRUE(events.empty());
  Send({true, 1, 106, 101}, {true, 2, 903, 302});
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].touches.size(), 2u);
  EXPECT_EQ(events[0].touches[1].DeltaX, 3);
  events.clear();
  Send(kOff, {true, 2, 904, 302});  // the first lifts: no move
  EXPECT_TRUE(events.empty());
  Send(kOff, {true, 2, 910, 300});
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].touches.size(), 1u);  // the second finger as the only touch
  EXPECT_EQ(events[0].touches[0].Id, 2);
  EXPECT_EQ(events[0].touches[0].DeltaX, 6);
}

TEST_F(Touchpad, ClickEdges) {
  Send({true, 1, 50, 60}, kOff);
  Send({true, 1, 50, 60}, kOff, true);
  // The click changes the packet's state: a (zero) move of the resting finger, then the press.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "moved");
  EXPECT_EQ(events[0].touches[0].DeltaX, 0);
  EXPECT_EQ(events[1].kind, "down");
  EXPECT_TRUE(events[1].button);
  ASSERT_EQ(events[1].touches.size(), 1u);
  EXPECT_EQ(events[1].touches[0].X, 50);
  events.clear();
  Send({true, 1, 50, 60}, kOff, false);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, "up");
  events.clear();
  // A click in the same report in which the last finger lifts: no touches.
  Send(kOff, kOff, true);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "down");
  EXPECT_TRUE(events[0].touches.empty());
}

TEST_F(Touchpad, ContactDecodingAndShortReports) {
  const std::vector<uint8_t> report{0x05, 0x34, 0x12, 0x56, 0x85, 0x34, 0x12, 0x56};
  DS4State s;
  s.TouchActive0 = true;
  s.TouchAny = true;
  pad.handleTouchpad(report, s, 0, 0);
  Send({true, 5, 0x234 + 1, 0x561}, kOff);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].touches[0].DeltaX, 1);  // from (564, 1377), decoded from the bytes above
  EXPECT_EQ(events[0].touches[0].Y, 0x561);
  events.clear();
  const std::vector<uint8_t> shortReport(20, 0xFF);
  pad.handleTouchpad(shortReport, s, DS4Touchpad::TouchDataOffset, 9);  // beyond the report: ignored
  EXPECT_TRUE(events.empty());
}
