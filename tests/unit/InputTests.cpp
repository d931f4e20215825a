/*
 * Checks the raw records that HardwareInput sends and the positions that Cursor sets and reads,
 * all against a simulated input system. Records that are sent collect in a journal, and most tests
 * fetch theirs through a helper that expects exactly one, so a test that sends again must clear
 * the journal first. Scan codes, the cursor position and the forced cursor failure also live in
 * the simulator, which the fixture resets around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/Cursor.h"
#include "input/HardwareInput.h"
#include "native/sim/SimInput.h"

namespace Korvalin {
namespace {
using AvaloniaImpl::Cursor;
using AvaloniaImpl::Point;
using Input::HardwareInput;
using Input::Key;
using Input::MouseButton;
namespace Sim = Native::Sim;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { Sim::ResetInput(); }
  void TearDown() override { Sim::ResetInput(); }

  static Native::InputRecord Only() {
    const auto journal = Sim::Journal();
    EXPECT_EQ(journal.size(), 1u);
    // A failed EXPECT does not end the test, so an empty journal must return here before
    // journal[0] is read.
    if (journal.empty()) return {};
    EXPECT_EQ(journal[0].kind, Sim::SinkEvent::Kind::Input);
    EXPECT_EQ(journal[0].recordSize, 28);
    return journal[0].input;
  }
};

TEST_F(InputTest, KeyPressCarriesVirtualKeyAndScanCodeAndNoFlags) {
  HardwareInput::SendKey(Key::Up, true);
  const auto press = Only();
  EXPECT_EQ(press.type, Native::InputType::Keyboard);
  EXPECT_EQ(press.ki.wVk, 0x26);
  EXPECT_EQ(press.ki.wScan, Native::MapVirtualKey(0x26, 0));  // what the system reports for it
  EXPECT_EQ(press.ki.wScan, 0x48);
  EXPECT_EQ(press.ki.dwFlags, 0u);  // no extended-key flag, no scan-code flag
  EXPECT_EQ(press.ki.time, 0u);
  EXPECT_EQ(press.ki.dwExtraInfo, 0u);

  Sim::ClearJournal();
  HardwareInput::SendKey(Key::LeftShift, false);
  const auto release = Only();
  EXPECT_EQ(release.ki.wVk, 0xA0);
  EXPECT_EQ(release.ki.wScan, 0x2A);
  EXPECT_EQ(release.ki.dwFlags, Native::KeyEventKeyUp);
}

TEST_F(InputTest, KeyWithoutVirtualKeyIsStillSentAsZero) {
  // Gives virtual key 0 a scan code of its own, which shows that the lookup is still made for a
  // key that has none.
  Sim::SetScanCode(0, 0x77);
  HardwareInput::SendKey(Key::None, true);
  const auto record = Only();
  EXPECT_EQ(record.ki.wVk, 0);
  EXPECT_EQ(record.ki.wScan, 0x77);
}

TEST_F(InputTest, MouseButtonsSetOnlyTheirButtonFlag) {
  struct Case {
    MouseButton button;
    bool down;
    uint32_t flags;
  };
  const Case cases[] = {
      {MouseButton::Left, true, 0x0002},  {MouseButton::Left, false, 0x0004},
      {MouseButton::Right, true, 0x0008}, {MouseButton::Right, false, 0x0010},
      {MouseButton::Middle, true, 0x0002}, {MouseButton::None, false, 0x0004},
  };
  // Button records carry the current cursor position in dx and dy; a negative coordinate shows
  // that the sign survives.
  Sim::SetCursorPosition(321, -45);
  for (const auto& c : cases) {
    Sim::ClearJournal();
    HardwareInput::SendClick(c.button, c.down);
    const auto record = Only();
    EXPECT_EQ(record.type, Native::InputType::Mouse);
    EXPECT_EQ(record.mi.dwFlags, c.flags) << static_cast<int>(c.button) << c.down;
    EXPECT_EQ(record.mi.dx, 321);
    EXPECT_EQ(record.mi.dy, -45);
    EXPECT_EQ(record.mi.mouseData, 0u);
  }
}

TEST_F(InputTest, RelativeMoveSetsOnlyTheMoveFlag) {
  HardwareInput::MoveMouse(-13, 7);
  const auto record = Only();
  EXPECT_EQ(record.type, Native::InputType::Mouse);
  EXPECT_EQ(record.mi.dwFlags, Native::MouseEventMove);
  EXPECT_EQ(record.mi.dx, -13);
  EXPECT_EQ(record.mi.dy, 7);
}

TEST_F(InputTest, CursorSetterTruncatesTowardZeroAndSaturates) {
  struct Case {
    Point in;
    Native::CursorPoint out;
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Converting NaN or an out-of-range double to int is undefined in C++, so the setter has to
  // handle both itself. The row with -3.7 tells truncation (-3) from rounding down (-4).
  const Case cases[] = {
      {{10.9, -3.7}, {10, -3}},
      {{-0.4, 0.4}, {0, 0}},
      {{nan, 5}, {0, 5}},
      {{1e12, -1e12}, {INT32_MAX, INT32_MIN}},
      {{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}, {INT32_MAX, INT32_MIN}},
  };
  for (const auto& c : cases) {
    Cursor::SetPosition(c.in);
    const auto at = Sim::CursorPosition();
    EXPECT_EQ(at.x, c.out.x) << c.in.X;
    EXPECT_EQ(at.y, c.out.y) << c.in.Y;
  }
  EXPECT_EQ(Cursor::Position(), (Point{static_cast<double>(INT32_MAX), static_cast<double>(INT32_MIN)}));
}

TEST_F(InputTest, UnreadableCursorFailsReadsAndPressesButNeverAReleases) {
  // Stays in force until TearDown, so every call below meets an unreadable cursor.
  Sim::FailGetCursorPos(true);
  try {
    Cursor::Position();
    FAIL() << "no error";
  } catch (const AvaloniaImpl::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Failed to get cursor position.");
  }
  EXPECT_FALSE(Cursor::TryPosition().has_value());

  // A press needs the position for its record, so it throws before anything is sent and the
  // journal stays empty.
  EXPECT_THROW(HardwareInput::SendClick(MouseButton::Right, true), AvaloniaImpl::InvalidOperationError);
  EXPECT_TRUE(Sim::Journal().empty());

  // A button already down must always be let go.
  HardwareInput::SendClick(MouseButton::Right, false);
  const auto release = Only();
  EXPECT_EQ(release.mi.dwFlags, Native::MouseEventRightUp);
}

}  // namespace
}  // namespace Korvalin
