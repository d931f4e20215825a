#pragma once
// Keys of the UI: the program's key codes (input/Key.h, the numbers keybinds.json stores) from
// the key events of a window, and the name a key is shown by. Pure; used on the UI thread by
// the key-capture dialog and the keybinding pages.
#include <string_view>

#include "input/Key.h"
#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

// The key code of a key event. The generic modifier keys are told apart as Windows reports
// them: Shift by its scan code (0x36 right, anything else left), Ctrl and Alt by the extended
// bit (set: right). A virtual key without a key code gives None.
Input::Key KeyFromEvent(const KeyEvent& event);

// The name a key is shown by: the key enumeration's name, with one readable name for the codes
// that have several ("Enter", "CapsLock", "PageUp", "PageDown", "PrintScreen"). "None" for
// None; empty for a value outside the enumeration.
std::string_view KeyDisplayName(Input::Key key);

}  // namespace Korvalin::Ui
