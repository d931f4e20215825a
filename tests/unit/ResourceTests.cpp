// The embedded resource table: every picture the windows, pages and overlay load is there
// under its path, decodes as the kind of picture its user expects (PNG or ICO, size, with
// or without alpha), and the lookup finds exactly what is there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Controllers/ButtonTables.h"
#include "base/Resources.h"

namespace Korvalin {
namespace {

using Bytes = std::span<const std::uint8_t>;

// PNG stores lengths, CRCs and dimensions high byte first: 00 00 01 90 gives 0x190 = 400. Callers
// must make sure four bytes exist at that place, since a span does not check its index.
uint32_t BigEndian32(Bytes b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Walks from the last byte down, so the first byte ends up lowest: 20 00 read with count 2 gives
// 0x0020 = 32.
uint32_t LittleEndian(Bytes b, size_t at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// A PNG decoded as far as the tests need: its header and its unfiltered 8-bit pixels.
struct Png {
  uint32_t width = 0;
  uint32_t height = 0;
  // Stays -1 when no IHDR chunk was read; DecodePng turns that into zero channels and a failure.
  int colourType = -1;  // 2 RGB, 6 RGBA
  int channels = 0;
  std::vector<uint8_t> pixels;  // rows without filter bytes

  // Rows follow each other without padding and alpha is a pixel's fourth byte: in a picture 64
  // wide, (40, 40) is at (40 * 64 + 40) * 4 + 3 = 10403. RGB pictures count as solid.
  uint8_t Alpha(uint32_t x, uint32_t y) const {
    return channels == 4 ? pixels[(y * width + x) * 4 + 3] : 255;
  }
};

// Picks the neighbour (left, up, upper left) closest to a + b - c. For 10, 20, 12 the estimate is
// 18, the distances are 8, 2 and 6, so 20 is taken. Ties must go to left, then up, as PNG encoders
// assume the same order.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Checks the signature, every chunk's CRC, the header, and that the image data inflates to
// exactly the rows the header promises; nullopt (and a test failure) otherwise.
std::optional<Png> DecodePng(Bytes b, const std::string& what) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 25 bytes are a whole IHDR chunk: length 4, type 4, data 13, CRC 4. The size is tested first,
  // so that an empty span, which is what Find gives for an absent path, is not read.
  if (b.size() < 8 + 25 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) {
    ADD_FAILURE() << what << ": no PNG signature";
    return std::nullopt;
  }
  Png png;
  std::vector<uint8_t> compressed;
  bool ended = false;
  // IEND is the one regular way out; data that stops before it fails the bounds check below.
  for (size_t at = 8; !ended;) {
    if (at + 12 > b.size()) {
      ADD_FAILURE() << what << ": chunk runs past the end";
      return std::nullopt;
    }
    const uint32_t length = BigEndian32(b, at);
    if (at + 12 + length > b.size()) {
      ADD_FAILURE() << what << ": chunk runs past the end";
      return std::nullopt;
    }
    const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
    // The CRC covers the type and the data but not the length field, hence length + 4 bytes
    // starting at the type.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[at + 4], length + 4));
    if (crc != BigEndian32(b, at + 8 + length)) {
      ADD_FAILURE() << what << ": bad CRC in " << type;
      return std::nullopt;
    }
    const Bytes data = b.subspan(at + 8, length);
    if (type == "IHDR") {
      png.width = BigEndian32(data, 0);
      png.height = BigEndian32(data, 4);
      // The unfiltering below takes one byte per channel and rows in plain order, so it holds only
      // for 8-bit pictures without interlacing.
      EXPECT_EQ(data[8], 8) << what << ": bit depth";
      png.colourType = data[9];
      EXPECT_EQ(data[12], 0) << what << ": interlaced";
    } else if (type == "IDAT") {
      // The IDAT chunks together form a single zlib stream, so they are joined before inflating.
      compressed.insert(compressed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  png.channels = png.colourType == 6 ? 4 : png.colourType == 2 ? 3 : 0;
  if (png.channels == 0) {
    ADD_FAILURE() << what << ": colour type " << png.colourType;
    return std::nullopt;
  }
  const size_t stride = png.width * png.channels;
  // Each row has a filter byte in front. The one spare byte lets a stream that is a byte too long
  // inflate and then fail the length comparison. A 64 x 64 RGBA picture needs 64 * 257 + 1 = 16449
  // bytes.
  std::vector<uint8_t> raw(png.height * (stride + 1) + 1);
  uLongf rawLength = raw.size();
  if (uncompress(raw.data(), &rawLength, compressed.data(), compressed.size()) != Z_OK ||
      rawLength != png.height * (stride + 1)) {
    ADD_FAILURE() << what << ": image data does not inflate to " << png.width << " x " << png.height;
    return std::nullopt;
  }
  png.pixels.resize(png.height * stride);
  const int bpp = png.channels;
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &png.pixels[y * stride];
    // Predictions use rows that are already decoded, so this points into the output and not into
    // the raw data. The first row has nothing above it and counts zeros there.
    const uint8_t* up = y ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // The left neighbour is the same channel one pixel back, thus bpp bytes and not one.
      // Neighbours outside the picture count as 0.
      const int a = i >= size_t(bpp) ? out[i - bpp] : 0, u = up ? up[i] : 0,
                c = (up && i >= size_t(bpp)) ? up[i - bpp] : 0;
      // The index is the filter number of the row: none, left, up, average, Paeth. The sums are
      // made in int, so 200 and 100 average to 150 without wrapping.
      const int predictions[] = {0, a, u, (a + u) / 2, Paeth(a, u, c)};
      if (filter > 4) {
        ADD_FAILURE() << what << ": filter " << int(filter);
        return std::nullopt;
      }
      // The sum wraps at 256 by design of the format: 250 plus a prediction of 10 gives 4.
      out[i] = static_cast<uint8_t>(in[i] + predictions[filter]);
    }
  }
  return png;
}

enum class Alpha { With, Without };

struct Picture {
  const char* path;
  uint32_t width;
  uint32_t height;
  Alpha alpha;
};

// The pictures the windows, pages and overlay name, with the sizes they are drawn for.
constexpr Picture kPictures[] = {
    {"/Overlay/Images/Crosshair.png", 64, 64, Alpha::With},
    {"/Overlay/Images/Background.png", 400, 520, Alpha::With},
    {"/Overlay/Images/BackgroundBottom.png", 400, 20, Alpha::With},
    {"/Overlay/Images/BackgroundIcon.png", 400, 42, Alpha::With},
    {"/Overlay/Images/Header.png", 400, 83, Alpha::With},
    {"/Overlay/Images/ToastIcon1.png", 42, 42, Alpha::Without},
    {"/Overlay/Images/ToastIcon2.png", 42, 42, Alpha::Without},
    {"/Resources/settings.png", 32, 32, Alpha::With},
    {"/Resources/update-check.png", 24, 24, Alpha::With},
    {"/Resources/update-available.png", 24, 24, Alpha::With},
    {"/Resources/update-ok.png", 24, 24, Alpha::With},
    {"/Resources/update-failed.png", 24, 24, Alpha::With},
    {"/Resources/donate.png", 128, 128, Alpha::With},
    {"/Resources/donate-hover.png", 128, 128, Alpha::With},
    {"/Resources/reloadbinds.png", 32, 32, Alpha::With},
    {"/Resources/ds4.png", 64, 64, Alpha::With},
    {"/Resources/xinput.png", 64, 64, Alpha::With},
};

TEST(Resources, NamedPicturesArePngsOfTheirSizeAndKind) {
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(picture.path);
    const auto png = DecodePng(Resources::Find(picture.path), picture.path);
    // Ends the whole test at the first picture that does not decode, while wrong sizes or colour
    // types are reported and the loop goes on.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, picture.width);
    EXPECT_EQ(png->height, picture.height);
    EXPECT_EQ(png->colourType, picture.alpha == Alpha::With ? 6 : 2);
  }
}

// The crosshair is drawn over the game: clear round about, solid where its strokes are.
TEST(Resources, CrosshairIsClearAroundItsStrokes) {
  const auto png = DecodePng(Resources::Find("/Overlay/Images/Crosshair.png"), "crosshair");
  ASSERT_TRUE(png);
  // The four corners and a point on the diagonal, which lies between the arms.
  for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}, {40u, 40u}}) {
    EXPECT_EQ(png->Alpha(x, y), 0) << x << "," << y;
  }
  // The centre and one point on each of the four arms.
  for (auto [x, y] : {std::pair{31u, 31u}, {31u, 15u}, {31u, 48u}, {15u, 31u}, {48u, 31u}}) {
    EXPECT_EQ(png->Alpha(x, y), 255) << x << "," << y;
  }
}

// Every button picture of both styles, as the engine's button tables name them, is a PNG
// with alpha; each folder holds exactly the distinct files the tables use.
TEST(Resources, ButtonPicturesOfBothStylesArePresent) {
  for (const auto& [tables, folder] :
       {std::pair{&Controllers::ButtonTables::PlayStation(), std::string_view("/Controllers/DS4/Buttons/")},
        std::pair{&Controllers::ButtonTables::Xbox(), std::string_view("/Controllers/Xbox/Buttons/")}}) {
    std::set<std::string> named;
    for (int i = 0; i < Controllers::GamepadButtonCount; ++i) {
      std::string image = tables->Image(static_cast<Controllers::GamepadButton>(i));
      // A button without a picture has an empty name and is left out of the comparison.
      if (image.empty()) continue;
      // Buttons may share a picture; the set counts it once.
      named.insert(std::string(Resources::PathOfAsset(image)));
    }
    std::set<std::string> present;
    for (const auto& entry : Resources::All()) {
      if (entry.Path.starts_with(folder)) present.insert(std::string(entry.Path));
    }
    // Without the count, two empty sets would pass the comparison that follows.
    EXPECT_EQ(named.size(), 17u) << folder;
    // Comparing whole sets catches both a picture the tables name but the resources lack and one
    // that no button uses.
    EXPECT_EQ(present, named) << folder;
    for (const std::string& path : named) {
      const auto png = DecodePng(Resources::Find(path), path);
      ASSERT_TRUE(png) << path;
      EXPECT_EQ(png->colourType, 6) << path;
      EXPECT_EQ(png->width, png->height) << path;
    }
  }
}

// The program icon: an ICO whose entries are PNG pictures of the sizes the shell asks for.
TEST(Resources, ProgramIconHoldsEverySize) {
  const Bytes ico = Resources::Find("/Resources/tallyrig.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(LittleEndian(ico, 0, 2), 0u);
  EXPECT_EQ(LittleEndian(ico, 2, 2), 1u) << "type: icon";
  const uint32_t count = LittleEndian(ico, 4, 2);
  // The header takes 6 bytes and each entry 16, so five entries need 86. The loop reads entries
  // without further checks and relies on this.
  ASSERT_GE(ico.size(), 6 + 16 * count);
  std::set<uint32_t> sizes;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 6 + 16 * i;
    // A side is stored in one byte, which cannot hold 256; the format writes 0 for it.
    const uint32_t side = ico[at] == 0 ? 256 : ico[at];
    EXPECT_EQ(ico[at + 1] == 0 ? 256u : ico[at + 1], side);
    EXPECT_EQ(LittleEndian(ico, at + 6, 2), 32u) << "bits per pixel";
    const uint32_t length = LittleEndian(ico, at + 8, 4), offset = LittleEndian(ico, at + 12, 4);
    // Checked before subspan, whose behaviour is undefined when the range leaves the span.
    // Widening to size_t keeps the sum from wrapping in 32 bits.
    ASSERT_LE(size_t(offset) + length, ico.size());
    const auto png = DecodePng(ico.subspan(offset, length), "icon " + std::to_string(side));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, side);
    EXPECT_EQ(png->height, side);
    EXPECT_EQ(png->colourType, 6);
    sizes.insert(side);
  }
  // The set makes the order of the entries in the icon irrelevant.
  EXPECT_EQ(sizes, (std::set<uint32_t>{16, 24, 32, 48, 256}));
}

TEST(Resources, TableIsSortedAndFindsOnlyWhatIsThere) {
  const auto all = Resources::All();
  ASSERT_FALSE(all.empty());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(std::string(all[i].Path));
    EXPECT_TRUE(all[i].Path.starts_with("/"));
    EXPECT_FALSE(all[i].Path.starts_with("/tools/")) << "the drawing script is not a resource";
    if (i > 0) {
      // Strictly less, so a path that occurs twice fails as well as one out of order.
      EXPECT_LT(all[i - 1].Path, all[i].Path);
    }
    const Bytes found = Resources::Find(all[i].Path);
    // Compares addresses, not contents: Find must hand out the table's own bytes, and another
    // entry with equal contents would not do.
    EXPECT_EQ(found.data(), all[i].Bytes.data());
    EXPECT_EQ(found.size(), all[i].Bytes.size());
  }
  // Near misses: a lost leading slash, other letter case, a trailing space, a bare folder. The
  // byte 0xFF sorts behind every path that starts with a slash, so it tries a lookup that lands
  // past the last entry.
  for (std::string_view absent : {"", "/", "/Resources/missing.png", "Resources/settings.png",
                                  "/resources/settings.png", "/Resources/settings.png ", "/Resources",
                                  "/Overlay/Images/Crosshair.PNG", "\xff"}) {
    EXPECT_TRUE(Resources::Find(absent).empty()) << absent;
  }
}

}  // namespace
}  // namespace Korvalin
