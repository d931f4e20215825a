#include "ui/kit/IconFile.h"

#include <algorithm>

#include "base/ByteOrder.h"

namespace Korvalin::Ui {

namespace {
constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}  // namespace

bool IsIconFile(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeaderSize + kEntrySize && Le::U16(bytes, 0) == 0 && Le::U16(bytes, 2) == 1 &&
         Le::U16(bytes, 4) != 0;
}

std::optional<IconFrame> ChooseIconFrame(std::span<const uint8_t> file, int atLeast) {
  if (!IsIconFile(file)) return std::nullopt;
  const size_t count = Le::U16(file, 4);
  if (atLeast <= 0) atLeast = 0x7FFFFFFF;  // no frame reaches it: the largest
  std::optional<IconFrame> best;
  // Better: reaches `atLeast` where the other does not; then the smaller of two that reach
  // it, the larger of two that do not; then the deeper colour.
  auto better = [atLeast](const IconFrame& a, const IconFrame& b) {
    const bool aReaches = a.Width >= atLeast, bReaches = b.Width >= atLeast;
    if (aReaches != bReaches) return aReaches;
    if (a.Width != b.Width) return aReaches ? a.Width < b.Width : a.Width > b.Width;
    return a.BitCount > b.BitCount;
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + i * kEntrySize;
    if (entry + kEntrySize > file.size()) break;
    IconFrame frame;
    frame.Width = file[entry] ? file[entry] : 256;
    frame.Height = file[entry + 1] ? file[entry + 1] : 256;
    frame.BitCount = Le::U16(file, entry + 6);
    const uint32_t size = Le::U32(file, entry + 8);
    const uint32_t offset = Le::U32(file, entry + 12);
    if (size == 0 || offset > file.size() || size > file.size() - offset) continue;
    frame.Bytes = file.subspan(offset, size);
    frame.Entry = file.subspan(entry, kEntrySize);
    frame.IsPng = size >= 8 && std::equal(kPngSignature, kPngSignature + 8, frame.Bytes.begin());
    if (!best || better(frame, *best)) best = frame;
  }
  return best;
}

}  // namespace Korvalin::Ui
