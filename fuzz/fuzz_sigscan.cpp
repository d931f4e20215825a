// Any bytes as a pattern text and as the memory of a game's image: parsing a pattern either
// succeeds or raises its one error, a scan never reads outside its copy, and a match it
// reports really matches there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "game/SigScan.h"
#include "native/ProcessList.h"
#include "native/sim/SimProcess.h"

namespace {
namespace Sim = Korvalin::Native::Sim;
using Korvalin::WoWInfoReader::SigScan;
constexpr uint32_t kBase = 0x00400000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // Layout: pattern length (2 bytes), offset (4), region size change (1), pattern, memory.
  const size_t patternLength = std::min<size_t>(size - 7, static_cast<size_t>(data[0] | data[1] << 8));
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
                                              static_cast<uint32_t>(data[4]) << 16 | static_cast<uint32_t>(data[5]) << 24);
  const int8_t sizeChange = static_cast<int8_t>(data[6]);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 7, patternLength);
  const std::vector<uint8_t> memory(data + 7 + patternLength, data + size);

  SigScan::ParsedPattern parsed;
  bool parses = true;
  try {
    parsed = SigScan::ParsePattern(pattern);
  } catch (const std::invalid_argument&) {
    parses = false;
  }
  if (parses && parsed.bytes.size() != parsed.mask.size()) std::abort();

  Sim::ResetProcesses();
  Sim::VirtualProcess game;
  game.name = "Wow";
  game.moduleBase = kBase;
  game.moduleSize = static_cast<uint32_t>(memory.size());
  const uint32_t pid = Sim::AddProcess(game);
  if (!memory.empty()) Sim::WriteMemory(pid, kBase, memory);
  auto process = Korvalin::Native::OpenProcessById(pid);
  auto handle = Korvalin::Native::OpenProcessMemory(pid);
  if (!process || !handle) std::abort();
  SigScan scan(process, handle.get(), kBase, static_cast<int64_t>(memory.size()) + sizeChange);
  try {
    const uint32_t found = scan.FindPattern(pattern, offset);
    if (!parses) std::abort();  // a pattern that does not parse cannot match
    if (found != 0) {
      const auto at = static_cast<uint32_t>(found - static_cast<uint32_t>(offset) - kBase);
      if (!scan.MaskCheck(at, parsed.bytes, parsed.mask)) std::abort();
    }
  } catch (const std::invalid_argument&) {
    if (parses) std::abort();
  }
  handle.reset();
  Sim::ResetProcesses();
  return 0;
}
