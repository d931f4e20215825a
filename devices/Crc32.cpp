#include "devices/Crc32.h"

#include <array>

#include "base/ByteOrder.h"

namespace Brackenfold::InputDevices {

namespace Le = Korvalin::Le;

namespace {

struct Tables {
  std::array<std::array<uint32_t, 256>, 16> rows{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      rows[0][i] = r;
    }
    // Row k pushes row k - 1 through one more zero byte, so rows[k][i] is what byte i leaves in
    // the register when k bytes follow it. Row 0 must be complete first.
    for (int k = 1; k < 16; ++k)
      for (int i = 0; i < 256; ++i) rows[k][i] = (rows[k - 1][i] >> 8) ^ rows[0][rows[k - 1][i] & 0xFF];
  }
};

const Tables& T() {
  // A function-local static is initialised once even when several threads make the first call.
  static const Tables tables;
  return tables;
}

inline uint32_t Le32(const uint8_t* p) { return Le::U32(std::span<const uint8_t>(p, 4), 0); }

// p needs 16 readable bytes. The register mixes into the first four; p[0] has fifteen bytes after
// it and so uses row 15, while p[15] uses row 0.
inline uint32_t Block16(const Tables& t, uint32_t crc, const uint8_t* p) {
  const uint32_t x = crc ^ Le32(p);
  return t.rows[15][x & 0xFF] ^ t.rows[14][(x >> 8) & 0xFF] ^ t.rows[13][(x >> 16) & 0xFF] ^ t.rows[12][x >> 24] ^
         t.rows[11][p[4]] ^ t.rows[10][p[5]] ^ t.rows[9][p[6]] ^ t.rows[8][p[7]] ^ t.rows[7][p[8]] ^
         t.rows[6][p[9]] ^ t.rows[5][p[10]] ^ t.rows[4][p[11]] ^ t.rows[3][p[12]] ^ t.rows[2][p[13]] ^
         t.rows[1][p[14]] ^ t.rows[0][p[15]];
}

inline uint32_t Block8(const Tables& t, uint32_t crc, const uint8_t* p) {
  const uint32_t x = crc ^ Le32(p);
  return t.rows[7][x & 0xFF] ^ t.rows[6][(x >> 8) & 0xFF] ^ t.rows[5][(x >> 16) & 0xFF] ^ t.rows[4][x >> 24] ^
         t.rows[3][p[4]] ^ t.rows[2][p[5]] ^ t.rows[1][p[6]] ^ t.rows[0][p[7]];
}

inline uint32_t Step(const Tables& t, uint32_t crc, uint8_t b) { return (crc >> 8) ^ t.rows[0][(crc ^ b) & 0xFF]; }

// Keeps start/size inside the buffer: a request beyond it covers only what is there.
void Clip(std::span<const uint8_t> buffer, int& start, int& size) {
  if (start < 0) start = 0;
  if (size < 0) size = 0;
  const auto n = static_cast<int>(buffer.size());
  // start is limited before size, so n - start cannot be negative. With 10 bytes, start 8 and size
  // 5 become 8 and 2.
  if (start > n) start = n;
  if (size > n - start) size = n - start;
}

}  // namespace

const uint32_t* Crc32Algorithm::ByteTable() { return T().rows[0].data(); }

uint32_t Crc32Algorithm::CalculateHash(const uint32_t* table, uint32_t seed, std::span<const uint8_t> buffer, int start,
                                       int size) {
  Clip(buffer, start, size);
  uint32_t crc = seed;
  for (int i = start; i < start + size; ++i) crc = (crc >> 8) ^ table[(crc ^ buffer[static_cast<size_t>(i)]) & 0xFF];
  return crc;
}

uint32_t Crc32Algorithm::Compute(std::span<const uint8_t> buffer) {
  // An empty buffer gives 0, the inverse of the untouched preset.
  return ~CalculateHash(ByteTable(), 0xFFFFFFFFu, buffer, 0, static_cast<int>(buffer.size()));
}

uint32_t Crc32Algorithm::CalculateBasicHash(const uint32_t& seed, std::span<const uint8_t> buffer, int start, int size) {
  Clip(buffer, start, size);
  const Tables& t = T();
  uint32_t crc = seed;
  const uint8_t* p = buffer.data() + start;
  while (size >= 16) {
    crc = Block16(t, crc, p);
    p += 16;
    size -= 16;
  }
  while (size >= 8) {
    crc = Block8(t, crc, p);
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = Step(t, crc, *p++);
  return crc;
}

uint32_t Crc32Algorithm::CalculateFasterBT78Hash(const uint32_t& seed, std::span<const uint8_t> buffer, const int& start,
                                                 const int& /*size*/) {
  // A negative start or a short buffer takes the clipping path, which covers only the bytes that
  // are there.
  if (start < 0 || buffer.size() < static_cast<size_t>(start) + 74) return CalculateBasicHash(seed, buffer, start, 74);
  const Tables& t = T();
  const uint8_t* p = buffer.data() + start;
  uint32_t crc = seed;
  // 4 * 16 + 8 + 2 = 74 bytes, unrolled without loop tests.
  crc = Block16(t, crc, p);
  crc = Block16(t, crc, p + 16);
  crc = Block16(t, crc, p + 32);
  crc = Block16(t, crc, p + 48);
  crc = Block8(t, crc, p + 64);
  crc = Step(t, crc, p[72]);
  crc = Step(t, crc, p[73]);
  return crc;
}

}  // namespace Brackenfold::InputDevices
