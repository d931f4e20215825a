#include <gtest/gtest.h>

#include "ui/kit/Keys.h"

namespace Korvalin::Ui {
namespace {
using Input::Key;

struct EventCase {
  int virtualKey;
  int scanCode;
  bool extended;
  bool system;
  Key expected;
};

const EventCase kEventCases[] = {
    // The generic modifiers, told apart by scan code (Shift) or the extended bit (Ctrl, Alt).
    {0x10, 0x2A, false, false, Key::LeftShift},
    {0x10, 0x36, false, false, Key::RightShift},
    {0x10, 0x0136, false, false, Key::RightShift},  // the scan code with the extended prefix
    {0x10, 0, false, false, Key::LeftShift},        // a synthesised key without a scan code
    {0x11, 0x1D, false, false, Key::LeftCtrl},
    {0x11, 0x1D, true, false, Key::RightCtrl},
    {0x12, 0x38, false, true, Key::LeftAlt},
    {0x12, 0x38, true, true, Key::RightAlt},
    // The sided virtual keys as they are.
    {0xA0, 0x2A, false, false, Key::LeftShift},
    {0xA1, 0x36, false, false, Key::RightShift},
    {0xA3, 0x1D, true, false, Key::RightCtrl},
    {0xA4, 0x38, false, true, Key::LeftAlt},
    // Everything else through the key table.
    {0x41, 0x1E, false, false, Key::A},
    {0x0D, 0x1C, false, false, Key::Return},
    {0x0D, 0x1C, true, false, Key::Return},  // the number pad's Enter
    {0x79, 0x44, false, true, Key::F10},
    {0x1B, 0x01, false, false, Key::Escape},
    {0x5B, 0x5B, true, false, Key::LWin},
    {0x6A, 0x37, false, false, Key::Multiply},
    {0x00, 0, false, false, Key::None},
    {0x07, 0, false, false, Key::None},  // unassigned
    {0xFF, 0, false, false, Key::None},
    {-5, 0, false, false, Key::None},
    {0x1000, 0, false, false, Key::None},
};

TEST(UiKeys, KeyFromEvent) {
  for (const auto& c : kEventCases) {
    KeyEvent event;
    event.VirtualKey = c.virtualKey;
    event.ScanCode = c.scanCode;
    event.Extended = c.extended;
    event.System = c.system;
    EXPECT_EQ(KeyFromEvent(event), c.expected) << std::hex << c.virtualKey << " " << c.scanCode << " " << c.extended;
  }
}

TEST(UiKeys, DisplayNames) {
  const std::pair<Key, std::string_view> cases[] = {
      {Key::Return, "Enter"},       {Key::Enter, "Enter"},         {Key::CapsLock, "CapsLock"},
      {Key::Capital, "CapsLock"},   {Key::PageUp, "PageUp"},       {Key::Prior, "PageUp"},
      {Key::PageDown, "PageDown"},  {Key::Next, "PageDown"},       {Key::Snapshot, "PrintScreen"},
      {Key::LeftShift, "LeftShift"}, {Key::Multiply, "Multiply"},  {Key::F9, "F9"},
      {Key::None, "None"},          {static_cast<Key>(173), ""},   {static_cast<Key>(-1), ""},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(KeyDisplayName(key), name) << static_cast<int>(key);
}

}  // namespace
}  // namespace Korvalin::Ui
