// Synthesized input, scan codes, the cursor, posted messages and window queries on user32.
#include <windows.h>

// The seam's names are the plain API names; windows.h maps some of them to their W forms.
#undef PostMessage
#undef MapVirtualKey
#undef GetWindowLong
#undef SetWindowLong

#include <vector>

#include "native/Input.h"
#include "native/Window.h"

namespace Korvalin::Native {

namespace {
#if defined(_M_IX86) || defined(__i386__)
// The 32-bit layout: a 32-bit type, then a union sized by MOUSEINPUT (24 bytes).
static_assert(sizeof(INPUT) == 28, "INPUT is 28 bytes in the 32-bit layout");
// With the 4-byte type in front of the union, 4 + 24 gives the 28 bytes asserted above.
static_assert(sizeof(MOUSEINPUT) == 24, "MOUSEINPUT is 24 bytes in the 32-bit layout");
#endif

INPUT ToInput(const InputRecord& record) {
  INPUT input;
  // Clears the whole union, whose members differ in size, so bytes that the chosen case does not
  // fill go to the system as 0.
  ZeroMemory(&input, sizeof input);
  switch (record.type) {
    case InputType::Keyboard:
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = record.ki.wVk;
      input.ki.wScan = record.ki.wScan;
      input.ki.dwFlags = record.ki.dwFlags;
      input.ki.time = record.ki.time;
      input.ki.dwExtraInfo = static_cast<ULONG_PTR>(record.ki.dwExtraInfo);
      break;
    case InputType::Mouse:
      input.type = INPUT_MOUSE;
      input.mi.dx = record.mi.dx;
      input.mi.dy = record.mi.dy;
      input.mi.mouseData = record.mi.mouseData;
      input.mi.dwFlags = record.mi.dwFlags;
      input.mi.time = record.mi.time;
      input.mi.dwExtraInfo = static_cast<ULONG_PTR>(record.mi.dwExtraInfo);
      break;
    case InputType::Hardware:
      // Only the type is passed on; the hardware fields stay 0.
      input.type = INPUT_HARDWARE;
      break;
  }
  return input;
}

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
}  // namespace

// Converts all records first and hands them over in one call, so other input cannot come between
// them. The result is the number of events inserted, which can be less than the number given; an
// empty span returns 0 without a system call.
uint32_t SendInput(std::span<const InputRecord> records) {
  if (records.empty()) return 0;
  std::vector<INPUT> inputs;
  inputs.reserve(records.size());
  for (const auto& record : records) inputs.push_back(ToInput(record));
  return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), InputRecordSize());
}

// The size of the system's INPUT, not of InputRecord: SendInput fails if it is told another size.
int InputRecordSize() { return static_cast<int>(sizeof(INPUT)); }

uint32_t MapVirtualKey(uint32_t code, uint32_t mapType) { return ::MapVirtualKeyW(code, mapType); }

std::optional<CursorPoint> GetCursorPos() {
  POINT point{};
  if (!::GetCursorPos(&point)) return std::nullopt;
  return CursorPoint{static_cast<int32_t>(point.x), static_cast<int32_t>(point.y)};
}

bool SetCursorPos(int32_t x, int32_t y) { return ::SetCursorPos(x, y) != FALSE; }

// True means the message was queued, not that the window has handled it.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return ::PostMessageW(ToHwnd(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != FALSE;
}

// Handle 0 is answered here, without asking the system.
bool IsWindow(WindowHandle window) { return window != 0 && ::IsWindow(ToHwnd(window)) != FALSE; }

WindowHandle GetForegroundWindow() { return reinterpret_cast<WindowHandle>(::GetForegroundWindow()); }

bool GetWindowRect(WindowHandle window, Rect& rect) {
  // Cleared first, so a failed call leaves zeros and not the caller's old values. On success the
  // edges are in screen coordinates.
  rect = {};
  RECT r{};
  if (!::GetWindowRect(ToHwnd(window), &r)) return false;
  rect = {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
  return true;
}

// Client coordinates start at the window's own client area, so left and top are 0, and right and
// bottom are its width and height.
bool GetClientRect(WindowHandle window, Rect& rect) {
  rect = {};
  RECT r{};
  if (!::GetClientRect(ToHwnd(window), &r)) return false;
  rect = {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
  return true;
}

// 0 can be the stored value or a failure; the result alone does not tell them apart.
int32_t GetWindowLong(WindowHandle window, int index) {
  return static_cast<int32_t>(::GetWindowLongW(ToHwnd(window), index));
}

// Returns the value that was replaced, so 0 can mean a previous value of 0 as well as a failure.
int32_t SetWindowLong(WindowHandle window, int index, int32_t value) {
  return static_cast<int32_t>(::SetWindowLongW(ToHwnd(window), index, static_cast<LONG>(value)));
}

}  // namespace Korvalin::Native
