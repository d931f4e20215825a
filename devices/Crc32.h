#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, result inverted),
// with a running, not inverted register form that a caller seeds with a header byte and then
// continues over a report. Tables are built once and read-only afterwards.
#include <cstdint>
#include <span>

namespace Brackenfold::InputDevices {

class Crc32Algorithm {
 public:
  // CRC-32 of the whole buffer.
  static uint32_t Compute(std::span<const uint8_t> buffer);
  // Running register after the byte-wise update of buffer[start, start + size).
  static uint32_t CalculateHash(const uint32_t* table, uint32_t seed, std::span<const uint8_t> buffer, int start, int size);
  // Running register after folding `size` bytes from `start` into `seed` (16 bytes per step).
  static uint32_t CalculateBasicHash(const uint32_t& seed, std::span<const uint8_t> buffer, int start, int size);
  // The same over exactly 74 bytes from `start` (the covered part of a 78-byte Bluetooth
  // report); `size` is not consulted. The buffer must hold start + 74 bytes.
  static uint32_t CalculateFasterBT78Hash(const uint32_t& seed, std::span<const uint8_t> buffer, const int& start, const int& size);

  static const uint32_t* ByteTable();

  // Running registers after one header byte.
  static constexpr uint32_t InputSeedA1 = 0x8C2C830C;
  static constexpr uint32_t OutputSeedA2 = 0x1525D2B6;
  static constexpr uint32_t FeatureSeedA3 = 0x6222E220;
};

}  // namespace Brackenfold::InputDevices
