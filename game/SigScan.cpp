#include "game/SigScan.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "base/Text.h"

namespace Korvalin::WoWInfoReader {

SigScan::SigScan(std::shared_ptr<Native::Process> process, Native::ProcessMemory* memory, uint32_t regionStart,
                 int64_t regionSize)
    : targetProcess_(std::move(process)), memory_(memory), regionStart_(regionStart), regionSize_(regionSize) {}

bool SigScan::DumpMemory() {
  try {
    if (!targetProcess_ || !memory_ || targetProcess_->HasExited() || regionStart_ == 0 || regionSize_ <= 0) return false;
    if (regionSize_ > MaxRegionSize) return false;
    // Filled locally and moved in only after a full read, so a failed or short read leaves the
    // earlier copy intact.
    std::vector<uint8_t> copy(static_cast<size_t>(regionSize_));
    size_t copied = 0;
    if (!memory_->Read(regionStart_, copy.data(), copy.size(), &copied) || copied != copy.size()) return false;
    regionCopy_ = std::move(copy);
    return true;
  } catch (...) {
    return false;
  }
}

SigScan::ParsedPattern SigScan::ParsePattern(std::string_view pattern) {
  std::string compact;
  compact.reserve(pattern.size());
  for (char c : pattern)
    if (c != ' ') compact.push_back(c);
  if (compact.size() % 2 != 0) throw std::invalid_argument("The pattern string must be divisible by 2.");
  ParsedPattern parsed;
  for (size_t i = 0; i < compact.size(); i += 2) {
    if (compact[i] == '?' && compact[i + 1] == '?') {
      parsed.bytes.push_back(0);
      parsed.mask.push_back(false);
      continue;
    }
    const int hi = Text::HexDigit(compact[i]);
    const int lo = Text::HexDigit(compact[i + 1]);
    if (hi < 0 || lo < 0)
      throw std::invalid_argument("Could not find any recognizable digits in \"" + compact.substr(i, 2) + "\".");
    parsed.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    parsed.mask.push_back(true);
  }
  return parsed;
}

bool SigScan::MaskCheck(size_t position, const std::vector<uint8_t>& bytes, const std::vector<bool>& mask) const {
  // Subtracting after the first test avoids the wrap-around that position + bytes.size() could
  // have.
  if (position > regionCopy_.size() || bytes.size() > regionCopy_.size() - position) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (mask[i] && regionCopy_[position + i] != bytes[i]) return false;
  return true;
}

uint32_t SigScan::FindPattern(std::string_view pattern, int32_t offset) {
  // Parsed outside the try, so a malformed pattern throws, while later failures return 0.
  const ParsedPattern parsed = ParsePattern(pattern);
  try {
    if (regionCopy_.empty() && !DumpMemory()) return 0;
    const size_t n = parsed.bytes.size();
    if (n == 0 || n > regionCopy_.size()) return 0;
    // Jump between occurrences of the first fixed byte rather than testing every position.
    size_t anchor = 0;
    while (anchor < n && !parsed.mask[anchor]) ++anchor;
    const size_t last = regionCopy_.size() - n;  // last position where the whole pattern fits
    size_t pos = 0;
    while (pos <= last) {
      if (anchor < n) {
        const uint8_t* from = regionCopy_.data() + pos + anchor;
        const void* hit = std::memchr(from, parsed.bytes[anchor], last - pos + 1);
        if (!hit) return 0;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(hit) - regionCopy_.data()) - anchor;
      }
      if (MaskCheck(pos, parsed.bytes, parsed.mask))
        return static_cast<uint32_t>(regionStart_ + static_cast<uint32_t>(pos) + static_cast<uint32_t>(offset));
      ++pos;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace Korvalin::WoWInfoReader
