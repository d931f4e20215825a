/*
 * Turns a window's key event into a key code, and a key code into the text shown for it. Both are
 * stateless lookups that settle a few special cases themselves and pass the rest to KeyInterop or
 * to the enumeration's own names.
 */
#include "ui/kit/Keys.h"

#include "input/KeyInterop.h"

namespace Korvalin::Ui {

namespace {
constexpr int kVirtualShift = 0x10;
constexpr int kVirtualControl = 0x11;
constexpr int kVirtualMenu = 0x12;
constexpr int kRightShiftScanCode = 0x36;

// Codes whose first enumeration name is not the one people know the key by.
struct DisplayName {
  Input::Key Key;
  std::string_view Name;
};
constexpr DisplayName kDisplayNames[] = {
    {Input::Key::Return, "Enter"},
    {Input::Key::Snapshot, "PrintScreen"},
};
}  // namespace

Input::Key KeyFromEvent(const KeyEvent& event) {
  switch (event.VirtualKey) {
    case kVirtualShift:
      // Only the low byte of the scan code is compared, so 0x136 still counts as the right Shift.
      return (event.ScanCode & 0xFF) == kRightShiftScanCode ? Input::Key::RightShift : Input::Key::LeftShift;
    case kVirtualControl:
      return event.Extended ? Input::Key::RightCtrl : Input::Key::LeftCtrl;
    case kVirtualMenu:
      return event.Extended ? Input::Key::RightAlt : Input::Key::LeftAlt;
    default:
      return Native::KeyInterop::KeyFromVirtualKey(event.VirtualKey);
  }
}

std::string_view KeyDisplayName(Input::Key key) {
  for (const auto& entry : kDisplayNames)
    if (entry.Key == key) return entry.Name;
  return Input::KeyName(key);
}

}  // namespace Korvalin::Ui
