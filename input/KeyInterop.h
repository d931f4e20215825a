#pragma once
// Key codes of the UI kit to Windows virtual-key codes, through a fixed table of 173 pairs.
#include "input/Key.h"

namespace Korvalin::Native {

class KeyInterop {
 public:
  // The virtual key of a key code; 0 for a key without one and for a value outside the table.
  static int VirtualKeyFromKey(Input::Key key);
  // The first key code whose virtual key is `virtualKey`; None when no key has it (and for 0).
  static Input::Key KeyFromVirtualKey(int virtualKey);
};

}  // namespace Korvalin::Native
