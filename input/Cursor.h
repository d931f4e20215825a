#pragma once
// The absolute screen position of the system cursor.
#include <optional>
#include <stdexcept>

namespace Korvalin::AvaloniaImpl {

// A screen point of two doubles (integer pixel coordinates when read from the system).
struct Point {
  double X = 0;
  double Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Raised when the system refuses to tell the cursor position.
class InvalidOperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Cursor {
 public:
  // Throws InvalidOperationError("Failed to get cursor position.") when the system refuses.
  static Point Position();
  // The same without the error.
  static std::optional<Point> TryPosition();
  // Each coordinate truncated toward zero; not-a-number becomes 0, values beyond the 32-bit
  // range the nearest limit. The system's answer is ignored.
  static void SetPosition(Point position);
};

}  // namespace Korvalin::AvaloniaImpl
