#pragma once
// A date and time as the settings file stores it: a tick count (100 ns units since
// 0001-01-01T00:00:00) and a kind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvalin {

enum class DateTimeKind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

struct DateTime {
  int64_t ticks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;

  static constexpr int64_t TicksPerSecond = 10'000'000;
  static constexpr int64_t TicksPerMinute = 60 * TicksPerSecond;
  static constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;
  // 1970-01-01T00:00:00 as ticks.
  static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;
  // 9999-12-31T23:59:59.9999999
  static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999;

  // Settings compare date-times by tick count only.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks == b.ticks; }
};

// ISO 8601 text: date, "T", time to the second, a fraction only when not zero (up to seven
// digits, trailing zeros dropped), then the UTC offset for a local value, "Z" for a universal
// value and nothing for an unspecified one.
std::string FormatIso8601(const DateTime& value);

// Reads the forms FormatIso8601 writes, and also a date alone or a time without seconds.
// A value with an offset is converted to local time; "Z" gives a universal value.
std::optional<DateTime> ParseIso8601(std::string_view text);

}  // namespace Korvalin
