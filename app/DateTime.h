#pragma once
// A date and time as the settings file stores it: a tick count (100 ns units since
// 0001-01-01T00:00:00) and a kind.
#include <cstdint>

namespace Korvalin {

enum class DateTimeKind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

struct DateTime {
  int64_t ticks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;

  static constexpr int64_t TicksPerSecond = 10'000'000;
  static constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;
  // 1970-01-01T00:00:00 as ticks.
  static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;

  // Settings compare date-times by tick count only.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks == b.ticks; }
};

}  // namespace Korvalin
