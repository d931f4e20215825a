#pragma once
// Little-endian fields: every decode and encode of outside bytes (pad reports and feature
// answers, archives) reads and writes its multi-byte fields through these, on a span whose
// length the caller's layout has checked (the functions index the span without checking
// again).
#include <cstddef>
#include <cstdint>
#include <span>

namespace Korvalin::Le {

inline constexpr uint16_t U16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline constexpr int16_t I16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
inline constexpr uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

inline constexpr void PutU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline constexpr void PutI16(std::span<uint8_t> b, size_t at, int16_t v) { PutU16(b, at, static_cast<uint16_t>(v)); }
inline constexpr void PutU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace Korvalin::Le
