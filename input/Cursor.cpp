#include "input/Cursor.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/Numeric.h"
#include "native/Input.h"

namespace Korvalin::AvaloniaImpl {

std::optional<Point> Cursor::TryPosition() {
  const auto point = Native::GetCursorPos();
  if (!point) return std::nullopt;
  return Point{static_cast<double>(point->x), static_cast<double>(point->y)};
}

Point Cursor::Position() {
  if (auto point = TryPosition()) return *point;
  throw InvalidOperationError("Failed to get cursor position.");
}

void Cursor::SetPosition(Point position) { Native::SetCursorPos(SaturatingInt(position.X), SaturatingInt(position.Y)); }

}  // namespace Korvalin::AvaloniaImpl
