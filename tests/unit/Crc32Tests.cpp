// CRC-32: the check value, agreement with zlib for every length and split, the unrolled
// 74-byte form and the header seeds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <vector>

#include "devices/Crc32.h"

using Brackenfold::InputDevices::Crc32Algorithm;

// Compute applies the final complement itself, so its result can be compared directly with the
// published check value. Empty input gives 0 because the all-ones start value is complemented with
// nothing mixed in.
TEST(Crc32, CheckValueAndEmpty) {
  const std::array<uint8_t, 9> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32Algorithm::Compute(digits), 0xCBF43926u);
  EXPECT_EQ(Crc32Algorithm::Compute(std::span<const uint8_t>{}), 0u);
}

// CalculateBasicHash returns the running register without the final inversion. That is why each
// comparison with zlib needs the ~, and why one call's result can be passed unchanged as the seed
// of the next.
TEST(Crc32, RunningFormAgreesWithZlibForEveryLengthAndSplit) {
  std::vector<uint8_t> data(80);
  // 37 is odd, so the 80 bytes all differ and a skipped or swapped byte changes the input.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (int n = 0; n <= 80; ++n) {
    const uint32_t zlibCrc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(n)));
    const uint32_t seed = 0xFFFFFFFF;
    EXPECT_EQ(~Crc32Algorithm::CalculateBasicHash(seed, data, 0, n), zlibCrc) << n;
    EXPECT_EQ(Crc32Algorithm::Compute(std::span<const uint8_t>(data.data(), static_cast<size_t>(n))), zlibCrc) << n;
    // Split 0 makes the first call empty, and a split equal to n makes the second one empty; both
    // must hand the seed through.
    for (int split : {0, 1, 7, 8, 15, 16, 17}) {
      if (split > n) continue;
      const uint32_t first = Crc32Algorithm::CalculateBasicHash(seed, data, 0, split);
      EXPECT_EQ(~Crc32Algorithm::CalculateBasicHash(first, data, split, n - split), zlibCrc) << n << "/" << split;
    }
  }
  const uint32_t seed = 0x12345678;
  EXPECT_EQ(Crc32Algorithm::CalculateBasicHash(seed, data, 5, 0), seed);
}

TEST(Crc32, BluetoothFormAndHeaderSeeds) {
  std::vector<uint8_t> data(78);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(255 - i * 3);
  // Start 4 is the last one that fits: 4 + 74 = 78, the size of the buffer. The requested 999 must
  // still cover exactly 74 bytes.
  for (int start : {0, 2, 4}) {
    const uint32_t seed = Crc32Algorithm::InputSeedA1;
    EXPECT_EQ(Crc32Algorithm::CalculateFasterBT78Hash(seed, data, start, 999),
              Crc32Algorithm::CalculateBasicHash(seed, data, start, 74));
  }
  for (auto [header, seed] : {std::pair<uint8_t, uint32_t>{0xA1, Crc32Algorithm::InputSeedA1},
                              {0xA2, Crc32Algorithm::OutputSeedA2},
                              {0xA3, Crc32Algorithm::FeatureSeedA3}}) {
    // Each seed is the register after the header byte alone, so the ~ takes back Compute's final
    // complement.
    EXPECT_EQ(~Crc32Algorithm::Compute(std::array<uint8_t, 1>{header}), seed);
    uint8_t buffer[75];
    buffer[0] = header;
    std::copy_n(data.begin(), 74, buffer + 1);
    // Starting from the seed must equal hashing 75 contiguous bytes, header first, so callers need
    // not copy the header in front of the data.
    EXPECT_EQ(~Crc32Algorithm::CalculateFasterBT78Hash(seed, data, 0, 74), static_cast<uint32_t>(crc32(0, buffer, 75)));
  }
  // A request beyond a short buffer covers what is there instead of reading past it.
  std::vector<uint8_t> shortBuffer(10, 1);
  EXPECT_EQ(Crc32Algorithm::CalculateFasterBT78Hash(0xFFFFFFFF, shortBuffer, 0, 74),
            Crc32Algorithm::CalculateBasicHash(0xFFFFFFFF, shortBuffer, 0, 10));
}
