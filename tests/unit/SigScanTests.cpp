/*
 * Runs the byte-pattern scanner against simulated processes whose module holds just the bytes a
 * test supplies. MakeImage resets the simulated process list, maps the bytes at a fixed base and
 * opens the process; Find scans that whole region and returns the match address plus the offset,
 * or 0 when nothing matches. The later tests build SigScan directly, because they need regions
 * that differ from the mapped bytes, or a scanner that lives through a change in the process.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/OffsetPattern.h"
#include "game/SigScan.h"
#include "native/Memory.h"
#include "native/ProcessList.h"
#include "native/sim/SimProcess.h"

namespace Korvalin::WoWInfoReader {
namespace {

namespace Sim = Native::Sim;

// Owns the handles a SigScan works with. The scanner gets the memory object as a raw pointer, so
// the Image has to outlive it.
struct Image {
  uint32_t pid;
  std::shared_ptr<Native::Process> process;
  std::unique_ptr<Native::ProcessMemory> memory;
  static constexpr uint32_t Base = 0x10000;
};

Image MakeImage(const std::vector<uint8_t>& bytes) {
  Sim::ResetProcesses();
  Sim::VirtualProcess p;
  p.name = "Wow";
  p.moduleBase = Image::Base;
  p.moduleSize = static_cast<uint32_t>(bytes.size());
  const uint32_t pid = Sim::AddProcess(p);
  Sim::WriteMemory(pid, Image::Base, bytes);
  return {pid, Native::OpenProcessById(pid), Native::OpenProcessMemory(pid)};
}

uint32_t Find(const std::vector<uint8_t>& bytes, const char* pattern, int32_t offset = 0) {
  Image img = MakeImage(bytes);
  SigScan scan(img.process, img.memory.get(), Image::Base, static_cast<int64_t>(bytes.size()));
  return scan.FindPattern(pattern, offset);
}

TEST(SigScan, FindsFirstMatchWithWildcardsAndOffset) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    const char* pattern;
    int32_t offset;
    uint32_t expected;  // 0: no match
  };
  const Case cases[] = {
      {"match at position 0 gives the region start plus offset", {0xAA, 0xBB, 0xCC}, "AABB", 5, Image::Base + 5},
      {"wildcards take any byte", {0x00, 0xAA, 0x12, 0xCC, 0x00}, "AA ?? CC", 0, Image::Base + 1},
      {"lower-case digits and spaces anywhere", {0x00, 0x00, 0x5f, 0xc7}, "5 f c7", 0, Image::Base + 2},
      {"the first of two matches wins", {0xAA, 0x01, 0xAA, 0x01}, "AA01", 0, Image::Base},
      {"a prefix at the very end is no match", {0x00, 0x00, 0xAA, 0xBB}, "AABBCC", 0, 0},
      {"a pattern longer than the copy", {0xAA}, "AABB", 0, 0},
      {"leading wildcards", {0x01, 0x02, 0xEE}, "????EE", 0, Image::Base},
      {"all wildcards match at 0", {0x01, 0x02}, "????", 0, Image::Base},
      {"no match", {0x01, 0x02, 0x03}, "0203 04", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.image, c.pattern, c.offset), c.expected) << c.what;
}

TEST(SigScan, BadPatternTextIsAnError) {
  EXPECT_THROW(Find({0xAA}, "AAB"), std::invalid_argument);
  EXPECT_THROW(Find({0xAA}, "AG"), std::invalid_argument);
  try {
    // Spaces are dropped before the length check: this text has five characters but three digits,
    // and three is odd.
    Find({0xAA}, "A A A");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The pattern string must be divisible by 2.");
  }
}

TEST(SigScan, ParsesTheThreeGamePatterns) {
  const auto game = SigScan::ParsePattern(OffsetPattern::GameStatePattern.Pattern);
  const auto aoe = SigScan::ParsePattern(OffsetPattern::AoePattern.Pattern);
  const auto look = SigScan::ParsePattern(OffsetPattern::MouselookPattern.Pattern);
  EXPECT_EQ(game.bytes.size(), 24u);
  EXPECT_EQ(aoe.bytes.size(), 24u);
  EXPECT_EQ(look.bytes.size(), 25u);
  // The wildcards sit exactly on the address operands.
  for (int i = 3; i < 7; ++i) EXPECT_FALSE(game.mask[i]);
  for (int i = 7; i < 11; ++i) EXPECT_FALSE(aoe.mask[i]);
  for (int i = 2; i < 6; ++i) EXPECT_FALSE(look.mask[i]);
  // Each Offset equals the index of the first wildcard, so match address plus Offset points at the
  // four-byte operand inside the matched instruction.
  EXPECT_EQ(OffsetPattern::GameStatePattern.Offset, 3);
  EXPECT_EQ(OffsetPattern::AoePattern.Offset, 7);
  EXPECT_EQ(OffsetPattern::MouselookPattern.Offset, 2);
}

TEST(SigScan, CopyFailuresGiveNoMatch) {
  Image img = MakeImage({0xAA, 0xBB, 0xCC, 0xDD});
  // A region that runs past the mapped image: the read falls short.
  SigScan longer(img.process, img.memory.get(), Image::Base, 8);
  // AA BB lies in the four mapped bytes, yet nothing is found, because a copy that falls short is
  // not searched at all.
  EXPECT_EQ(longer.FindPattern("AABB", 0), 0u);
  // Empty or zero regions.
  SigScan empty(img.process, img.memory.get(), Image::Base, 0);
  EXPECT_FALSE(empty.DumpMemory());
  SigScan zeroStart(img.process, img.memory.get(), 0, 4);
  EXPECT_FALSE(zeroStart.DumpMemory());
  // A size beyond the cap is refused without allocating it.
  SigScan huge(img.process, img.memory.get(), Image::Base, SigScan::MaxRegionSize + 1);
  EXPECT_FALSE(huge.DumpMemory());
  SigScan garbage(img.process, img.memory.get(), Image::Base, int64_t{0xFFFFFFFF});
  EXPECT_EQ(garbage.FindPattern("AA", 0), 0u);
  // An ended process.
  Sim::EndProcess(img.pid);
  // A fresh scanner is needed here, since one that had already copied its region would go on
  // answering from that copy.
  SigScan ended(img.process, img.memory.get(), Image::Base, 4);
  EXPECT_FALSE(ended.DumpMemory());
}

TEST(SigScan, KeepsItsCopyForLaterSearches) {
  Image img = MakeImage({0xAA, 0xBB, 0xCC, 0xDD});
  SigScan scan(img.process, img.memory.get(), Image::Base, 4);
  EXPECT_EQ(scan.FindPattern("CCDD", 0), Image::Base + 2);
  // Overwrites the process after the first search has made the copy. To see new memory a caller
  // has to build another SigScan.
  Sim::WriteMemory(img.pid, Image::Base, {0x11, 0x22, 0x33, 0x44});
  EXPECT_EQ(scan.FindPattern("AABB", 0), Image::Base);  // still the first copy
}

}  // namespace
}  // namespace Korvalin::WoWInfoReader
