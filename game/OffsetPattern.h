#pragma once
// The byte patterns that locate the game's state variables in its 32-bit client image. Each
// matches an instruction that stores one variable; `Offset` is the distance from the start
// of a match to that instruction's 4-byte address operand.
#include <cstdint>
#include <string>

namespace Korvalin::WoWInfoReader {

class OffsetPattern {
 public:
  OffsetPattern(std::string pattern, int32_t offset) : Pattern(std::move(pattern)), Offset(offset) {}

  std::string Pattern;
  int32_t Offset;

  static const OffsetPattern GameStatePattern;
  static const OffsetPattern AoePattern;
  static const OffsetPattern MouselookPattern;
};

}  // namespace Korvalin::WoWInfoReader
