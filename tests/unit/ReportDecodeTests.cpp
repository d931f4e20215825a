// The decode steps the Sony pads share (devices/ReportDecode.h).
#include <gtest/gtest.h>

#include <array>

#include "devices/ReportDecode.h"

namespace Brackenfold::InputDevices {
namespace {

TEST(ReportDecode, ASnapshotStartsAsThePreviousOneCountedStampedAndWithTheSticksOfTheReport) {
  DS4State previous;
  previous.SnapshotNumber = 41;
  previous.Cross = true;  // a field the report does not carry stays
  previous.TotalMicroseconds = 5'000;
  const std::array<uint8_t, 8> report = {0, 0x10, 0x20, 0x30, 0x40, 0x7F, 0xC8, 0};
  const Korvalin::DateTime read{638'000'000'000'000'000LL, Korvalin::DateTimeKind::Utc};
  DS4State s = BeginSnapshot(previous, read, report, {4, 3, 2, 1});
  EXPECT_EQ(s.SnapshotNumber, 42u);
  EXPECT_EQ(s.ReadTime.ticks, read.ticks);
  EXPECT_TRUE(s.Cross);
  EXPECT_EQ(s.LeftStickX, 0x40);
  EXPECT_EQ(s.LeftStickY, 0x30);
  EXPECT_EQ(s.RightStickX, 0x20);
  EXPECT_EQ(s.RightStickY, 0x10);
  ReadTriggers(report, 5, 6, s);
  EXPECT_EQ(s.L2, 0x7F);
  EXPECT_EQ(s.L2Copy, 0x7F);
  EXPECT_EQ(s.R2, 0xC8);
  EXPECT_EQ(s.R2Copy, 0xC8);
}

TEST(ReportDecode, AReportIsTimedByThePadsClockWhenItMovedElseByTheWallClock) {
  struct Case {
    uint32_t padDeltaUs;
    double wallElapsedMs;
    double seconds;
    uint64_t total;
  };
  const Case cases[] = {
      {4'000, 7.5, 0.004, 1'004'000},  // the pad's clock wins
      {0, 7.5, 0.0075, 1'007'500},     // a repeated stamp: the wall clock
      {0, -3.0, 0.0, 1'000'000},       // a wall clock that went back counts as no time
  };
  for (const Case& c : cases) {
    DS4State previous;
    previous.TotalMicroseconds = 1'000'000;
    DS4State s;
    EXPECT_DOUBLE_EQ(TimeReport(previous, c.padDeltaUs, c.wallElapsedMs, s), c.seconds) << c.padDeltaUs;
    EXPECT_DOUBLE_EQ(s.ElapsedSeconds, c.seconds);
    EXPECT_EQ(s.TotalMicroseconds, c.total);
  }
}

}  // namespace
}  // namespace Brackenfold::InputDevices
