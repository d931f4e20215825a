#pragma once
// Window family: posted messages, window existence, the foreground window, window and client
// rectangles, and window long values.
#include <cstdint>

namespace Korvalin::Native {

using WindowHandle = std::uintptr_t;  // HWND as a number; 0 is no window

inline constexpr uint32_t WmKeyDown = 0x0100;
inline constexpr uint32_t WmKeyUp = 0x0101;

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// user32 PostMessageW; true when the message was queued.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool IsWindow(WindowHandle window);
WindowHandle GetForegroundWindow();
// Each clears the rectangle before the call and tells whether the call succeeded.
bool GetWindowRect(WindowHandle window, Rect& rect);
bool GetClientRect(WindowHandle window, Rect& rect);
// GetWindowLongW / SetWindowLongW (SetWindowLong returns the previous value, 0 on failure).
int32_t GetWindowLong(WindowHandle window, int index);
int32_t SetWindowLong(WindowHandle window, int index, int32_t value);

}  // namespace Korvalin::Native
