#pragma once
// One copy of one memory region of another process, with a byte-pattern search over it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "native/Memory.h"
#include "native/Process.h"

namespace Korvalin::WoWInfoReader {

class SigScan {
 public:
  // A region larger than this is not copied: no client image comes near it, and a garbage
  // size must not turn into an allocation of gigabytes.
  static constexpr int64_t MaxRegionSize = 256ll * 1024 * 1024;

  // The region is copied through `memory`, the caller's read-only handle on the process,
  // which must outlive the scan. Nothing is copied before the first search.
  SigScan(std::shared_ptr<Native::Process> process, Native::ProcessMemory* memory, uint32_t regionStart, int64_t regionSize);

  // Copies the region; false when there is no process, it has ended, the region is empty or
  // too large, or the read fails or falls short.
  bool DumpMemory();

  // The address of the first match plus `offset`, or 0 when there is none (or the copy
  // cannot be made). Pattern text: spaces are ignored, then pairs of hexadecimal digits, "??"
  // for any byte. Throws std::invalid_argument for an odd length or a pair that is not
  // hexadecimal.
  uint32_t FindPattern(std::string_view pattern, int32_t offset);

  // Whether the pattern matches the copy at `position` (mask true = the byte must equal).
  bool MaskCheck(size_t position, const std::vector<uint8_t>& bytes, const std::vector<bool>& mask) const;

  struct ParsedPattern {
    std::vector<uint8_t> bytes;
    std::vector<bool> mask;
  };
  static ParsedPattern ParsePattern(std::string_view pattern);

  const std::vector<uint8_t>& RegionCopy() const { return regionCopy_; }

 private:
  std::shared_ptr<Native::Process> targetProcess_;
  Native::ProcessMemory* memory_;
  uint32_t regionStart_;
  int64_t regionSize_;
  std::vector<uint8_t> regionCopy_;
};

}  // namespace Korvalin::WoWInfoReader
