#pragma once
// The frames of an icon file (.ico): a directory of pictures of one icon at several sizes,
// each a PNG or a bitmap without its file header. A picture is drawn from the frame nearest
// above the size it is drawn at, scaled down, rather than from a small frame scaled up.
// Pure; any thread.
#include <cstdint>
#include <optional>
#include <span>

namespace Korvalin::Ui {

struct IconFrame {
  int Width = 0;   // pixels (a directory size of 0 means 256)
  int Height = 0;
  int BitCount = 0;
  std::span<const uint8_t> Bytes;  // the frame's image data, inside the file
  std::span<const uint8_t> Entry;  // its 16-byte directory entry, inside the file
  bool IsPng = false;
};

// Whether the bytes start like an icon file (reserved 0, type 1, at least one frame).
bool IsIconFile(std::span<const uint8_t> bytes);

// The smallest frame at least `atLeast` pixels wide, else the largest one (atLeast 0: the
// largest); of equal sizes the deepest colour. Frames whose data lie outside the file are
// passed over; nullopt when none is left or the bytes are no icon file.
std::optional<IconFrame> ChooseIconFrame(std::span<const uint8_t> file, int atLeast = 0);

}  // namespace Korvalin::Ui
