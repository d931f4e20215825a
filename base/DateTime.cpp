/*
 * Converts between tick counts and ISO 8601 text. Both directions go through a day number counted
 * from 1970, which the two civil-date helpers map to and from year, month and day; the time of day
 * is plain division of the remaining ticks. Parsing walks the text once with a small cursor and
 * gives nullopt at the first thing that does not fit. Local values depend on the machine's UTC
 * offset, asked from the native layer.
 */
#include "base/DateTime.h"

#include <cstdio>

#include "native/Environment.h"

namespace Korvalin {

namespace {

constexpr int64_t kDaysTo1970 = 719'162;  // days from 0001-01-01 to 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. 1970-01-01 becomes year 1969 with doy 306, and the result is 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of a 400-year era, doe 146096
  // becomes 145999 and gives year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months since March: 0 is March and 11 is February, so 10 and 11 belong to the next calendar
  // year.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// A forward cursor over the text. Digits and Take move it only when they succeed, so a failed Take
// can be followed by a try at another character.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  // Wants exactly n ASCII digits, without sign or spaces. On failure value may already be
  // overwritten.
  bool Digits(size_t n, int64_t& value) {
    if (pos_ + n > t_.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = t_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += n;
    return true;
  }
  bool Take(char c) {
    if (pos_ < t_.size() && t_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos_ == t_.size(); }
  char Peek() const { return pos_ < t_.size() ? t_[pos_] : '\0'; }
  // Does not check for the end; callers first Peek at a character that is really there.
  void Skip() { ++pos_; }

 private:
  std::string_view t_;
  size_t pos_ = 0;
};

}  // namespace

std::string FormatIso8601(const DateTime& value) {
  // Clamping keeps the year within 1 to 9999, so it fits four digits.
  int64_t ticks = value.ticks < 0 ? 0 : value.ticks > DateTime::MaxTicks ? DateTime::MaxTicks : value.ticks;
  const int64_t days = ticks / DateTime::TicksPerDay;
  int64_t rest = ticks % DateTime::TicksPerDay;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDaysTo1970, y, m, d);
  const int hh = static_cast<int>(rest / (3600 * DateTime::TicksPerSecond));
  rest %= 3600 * DateTime::TicksPerSecond;
  const int mm = static_cast<int>(rest / DateTime::TicksPerMinute);
  rest %= DateTime::TicksPerMinute;
  const int ss = static_cast<int>(rest / DateTime::TicksPerSecond);
  const int fraction = static_cast<int>(rest % DateTime::TicksPerSecond);

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(y), m, d, hh, mm, ss);
  std::string out = buffer;
  if (fraction != 0) {
    // The padding keeps leading zeros: 1200 ticks become "0001200" and then ".00012".
    std::snprintf(buffer, sizeof buffer, "%07d", fraction);
    std::string digits = buffer;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (value.kind == DateTimeKind::Utc) {
    out += "Z";
  } else if (value.kind == DateTimeKind::Local) {
    const int offset = Native::LocalUtcOffsetMinutes(value.ticks);
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    out += buffer;
  }
  return out;
}

std::optional<DateTime> ParseIso8601(std::string_view text) {
  Reader r(text);
  int64_t y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
  if (!r.Digits(4, y) || !r.Take('-') || !r.Digits(2, mo) || !r.Take('-') || !r.Digits(2, d)) return std::nullopt;
  // The month is checked before DaysInMonth uses it as an array index.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, static_cast<unsigned>(mo))) return std::nullopt;
  int64_t fraction = 0;
  bool hasTime = false;
  if (r.Take('T')) {
    hasTime = true;
    if (!r.Digits(2, hh) || !r.Take(':') || !r.Digits(2, mi)) return std::nullopt;
    if (r.Take(':')) {
      if (!r.Digits(2, ss)) return std::nullopt;
      if (r.Take('.')) {
        int digits = 0;
        while (r.Peek() >= '0' && r.Peek() <= '9') {
          // Digits past the seventh are below one tick and are cut off, not rounded.
          if (digits < 7) fraction = fraction * 10 + (r.Peek() - '0');
          ++digits;
          r.Skip();
        }
        if (digits == 0 || digits > 16) return std::nullopt;
        // Scales a short fraction to ticks: ".5" is multiplied by ten six times and gives
        // 5,000,000.
        for (int i = digits; i < 7; ++i) fraction *= 10;
      }
    }
    if (hh > 23 || mi > 59 || ss > 59) return std::nullopt;
  }
  DateTime result;
  result.ticks = (DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kDaysTo1970) *
                     DateTime::TicksPerDay +
                 ((hh * 60 + mi) * 60 + ss) * DateTime::TicksPerSecond + fraction;
  if (r.AtEnd()) return result;
  if (!hasTime) return std::nullopt;
  if (r.Take('Z')) {
    if (!r.AtEnd()) return std::nullopt;
    result.kind = DateTimeKind::Utc;
    return result;
  }
  const char sign = r.Peek();
  if (sign != '+' && sign != '-') return std::nullopt;
  r.Skip();
  int64_t oh = 0, om = 0;
  if (!r.Digits(2, oh) || !r.Take(':') || !r.Digits(2, om) || !r.AtEnd() || oh > 14 || om > 59) return std::nullopt;
  const int64_t offset = (sign == '-' ? -1 : 1) * (oh * 60 + om) * DateTime::TicksPerMinute;
  // Local time minus its offset is UTC: 12:00+02:00 is 10:00. The text's own offset is not kept;
  // the value is moved to this machine's offset at that instant. Both steps can leave the valid
  // range, as 0001-01-01T00:00+01:00 does, so both are checked.
  const int64_t utc = result.ticks - offset;
  if (utc < 0 || utc > DateTime::MaxTicks) return std::nullopt;
  const int64_t local = utc + int64_t{Native::UtcToLocalOffsetMinutes(utc)} * DateTime::TicksPerMinute;
  if (local < 0 || local > DateTime::MaxTicks) return std::nullopt;
  return DateTime{local, DateTimeKind::Local};
}

}  // namespace Korvalin
