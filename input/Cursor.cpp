#include "input/Cursor.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "native/Input.h"

namespace Korvalin::AvaloniaImpl {

namespace {
// Truncation toward zero; not-a-number is 0 and out-of-range values saturate.
int32_t ToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
}  // namespace

std::optional<Point> Cursor::TryPosition() {
  const auto point = Native::GetCursorPos();
  if (!point) return std::nullopt;
  return Point{static_cast<double>(point->x), static_cast<double>(point->y)};
}

Point Cursor::Position() {
  if (auto point = TryPosition()) return *point;
  throw InvalidOperationError("Failed to get cursor position.");
}

void Cursor::SetPosition(Point position) { Native::SetCursorPos(ToInt32(position.X), ToInt32(position.Y)); }

}  // namespace Korvalin::AvaloniaImpl
