#pragma once
// The binding records that "keybinds.json" stores: one controller button tied to one key.
#include <vector>

#include "settings/Gamepad.h"
#include "input/Key.h"

namespace Korvalin::Keybindings {

struct Keybind {
  Controllers::GamepadButton BindType = Controllers::GamepadButton::LFaceUp;
  Input::Key Key = Input::Key::None;
  friend bool operator==(const Keybind&, const Keybind&) = default;
};

// The root record of the bindings file. Order matters: lookups take a button's first binding.
struct Keybinds {
  std::vector<Keybind> Bindings;
};

}  // namespace Korvalin::Keybindings
