#pragma once
// Window-style helpers over the window family's long values: read and write a window long
// with pointer-sized values (the program is 32-bit, so these are the 32-bit calls), and make
// a window click-through.
#include <cstdint>

#include "native/Window.h"

namespace Korvalin::Native {

struct NativeMethods {
  static constexpr int GwlExStyle = -20;
  static constexpr int32_t WsExLayered = 0x00080000;
  static constexpr int32_t WsExTransparent = 0x00000020;

  static intptr_t GetWindowLongPtr(WindowHandle window, int index) { return GetWindowLong(window, index); }
  // Returns the previous value; the value is narrowed to 32 bits.
  static intptr_t SetWindowLongPtr(WindowHandle window, int index, intptr_t value) {
    return SetWindowLong(window, index, static_cast<int32_t>(value));
  }
  // Adds the layered and transparent extended styles: every mouse click passes through the
  // window to the one below it. The write's result is not checked.
  static void SetWindowExTransparent(WindowHandle window) {
    const intptr_t style = GetWindowLongPtr(window, GwlExStyle);
    SetWindowLongPtr(window, GwlExStyle, style | WsExLayered | WsExTransparent);
  }
};

}  // namespace Korvalin::Native
