#pragma once
// The fuzz input read front to back: single bytes and runs of bytes; past the end it reads
// zeros and empty runs, so a target never reads outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvalin::Fuzz {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> out;
    while (n-- > 0 && at < size) out.push_back(data[at++]);
    return out;
  }
  bool Done() const { return at >= size; }
};

}  // namespace Korvalin::Fuzz
