// The frame of an icon file a picture is drawn from: the smallest at least as large as it is
// drawn, else the largest; broken directory entries are passed over.
#include <gtest/gtest.h>

#include <vector>

#include "base/ByteOrder.h"
#include "ui/kit/IconFile.h"

namespace Korvalin::Ui {
namespace {

struct Frame {
  int Side;      // 256 is stored as 0
  int BitCount;
  bool Png;
  bool Broken = false;  // data past the end of the file
};

// An icon file with the frames in this order, each 16 bytes of data (a PNG signature first
// for PNG frames).
std::vector<uint8_t> IconFileOf(const std::vector<Frame>& frames) {
  std::vector<uint8_t> file(6 + 16 * frames.size());
  Le::PutU16(file, 2, 1);
  Le::PutU16(file, 4, static_cast<uint16_t>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    file[entry] = file[entry + 1] = static_cast<uint8_t>(frames[i].Side == 256 ? 0 : frames[i].Side);
    Le::PutU16(file, entry + 6, static_cast<uint16_t>(frames[i].BitCount));
    Le::PutU32(file, entry + 8, 16);
    Le::PutU32(file, entry + 12, frames[i].Broken ? 0xFFFFFF00u : static_cast<uint32_t>(file.size()));
    std::vector<uint8_t> data(16, static_cast<uint8_t>(i));
    if (frames[i].Png) {
      const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      std::copy(png, png + 8, data.begin());
    }
    if (!frames[i].Broken) file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

TEST(IconFile, ChoosesTheFrameNearestAboveTheDrawnSize) {
  const std::vector<Frame> icon = {{16, 32, true}, {24, 32, true}, {32, 32, true}, {48, 32, true}, {256, 32, true}};
  struct Case {
    int AtLeast;
    int Side;
  };
  for (const Case& c : {Case{0, 256}, Case{16, 16}, Case{17, 24}, Case{20, 24}, Case{33, 48}, Case{120, 256},
                        Case{180, 256}, Case{300, 256}}) {
    const auto file = IconFileOf(icon);
    const auto frame = ChooseIconFrame(file, c.AtLeast);
    ASSERT_TRUE(frame) << c.AtLeast;
    EXPECT_EQ(frame->Width, c.Side) << c.AtLeast;
    EXPECT_EQ(frame->Height, c.Side) << c.AtLeast;
    EXPECT_TRUE(frame->IsPng);
    EXPECT_EQ(frame->Bytes.size(), 16u);
    EXPECT_EQ(frame->Entry.size(), 16u);
  }
}

TEST(IconFile, PrefersDeeperColourAndPassesOverBrokenEntries) {
  struct Case {
    const char* Name;
    std::vector<Frame> Frames;
    int Side;
    int BitCount;
  };
  const Case cases[] = {
      {"deeper colour at one size", {{32, 8, false}, {32, 32, false}, {32, 4, false}}, 32, 32},
      {"a broken largest frame", {{48, 32, false}, {256, 32, true, true}}, 48, 32},
      {"a bitmap frame", {{64, 24, false}}, 64, 24},
  };
  for (const Case& c : cases) {
    const auto file = IconFileOf(c.Frames);
    const auto frame = ChooseIconFrame(file);
    ASSERT_TRUE(frame) << c.Name;
    EXPECT_EQ(frame->Width, c.Side) << c.Name;
    EXPECT_EQ(frame->BitCount, c.BitCount) << c.Name;
  }
  EXPECT_FALSE(ChooseIconFrame(IconFileOf({{256, 32, true, true}}))) << "every frame broken";
  EXPECT_FALSE(ChooseIconFrame(std::vector<uint8_t>{0, 0, 1, 0})) << "too short";
  EXPECT_FALSE(ChooseIconFrame(std::vector<uint8_t>(22, 0))) << "not an icon file";
}

}  // namespace
}  // namespace Korvalin::Ui
