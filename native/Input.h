#pragma once
// Input family: synthesized keyboard and mouse input (user32 SendInput), virtual-key to
// scan-code mapping (MapVirtualKeyW) and the cursor position (GetCursorPos/SetCursorPos).
//
// The records mirror the fields of the Windows INPUT structure; the win32 layer copies them
// into zero-filled INPUT records (28 bytes each in the 32-bit layout) and passes the measured
// record size to SendInput.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Korvalin::Native {

enum class InputType : uint32_t { Mouse = 0, Keyboard = 1, Hardware = 2 };

// KEYBDINPUT dwFlags
inline constexpr uint32_t KeyEventKeyUp = 0x0002;
// MOUSEINPUT dwFlags
inline constexpr uint32_t MouseEventMove = 0x0001;
inline constexpr uint32_t MouseEventLeftDown = 0x0002;
inline constexpr uint32_t MouseEventLeftUp = 0x0004;
inline constexpr uint32_t MouseEventRightDown = 0x0008;
inline constexpr uint32_t MouseEventRightUp = 0x0010;
// MapVirtualKeyW map type that turns a virtual key into a scan code.
inline constexpr uint32_t MapVkToVsc = 0;

struct MouseInput {
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t mouseData = 0;
  uint32_t dwFlags = 0;
  uint32_t time = 0;
  uintptr_t dwExtraInfo = 0;
};

struct KeyboardInput {
  uint16_t wVk = 0;
  uint16_t wScan = 0;
  uint32_t dwFlags = 0;
  uint32_t time = 0;
  uintptr_t dwExtraInfo = 0;
};

// One synthesized-input record: `type` says which member counts.
struct InputRecord {
  InputType type = InputType::Mouse;
  MouseInput mi;
  KeyboardInput ki;
};

struct CursorPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Inserts the records into the system's input stream; returns how many were inserted.
uint32_t SendInput(std::span<const InputRecord> records);
// The size of one record as SendInput receives it (28 in the 32-bit Windows layout).
int InputRecordSize();
uint32_t MapVirtualKey(uint32_t code, uint32_t mapType);
// The cursor's screen position; empty when the system refuses to tell it.
std::optional<CursorPoint> GetCursorPos();
bool SetCursorPos(int32_t x, int32_t y);

}  // namespace Korvalin::Native
