#pragma once
// Floating-point to integer conversion as the program needs it everywhere: truncation toward
// zero, not-a-number gives 0, values beyond the 32-bit range give the nearest limit (a plain
// cast would be undefined behaviour there).
#include <cmath>
#include <cstdint>
#include <limits>

namespace Korvalin {

inline int32_t SaturatingInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace Korvalin
