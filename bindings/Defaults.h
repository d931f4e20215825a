#pragma once
// The built-in bindings, in four modifier styles. Two of ShoulderLeft, ShoulderRight,
// TriggerLeft and TriggerRight send LeftShift and LeftCtrl (the modifiers); the other two
// send F7 and F8. Every style shares the same fifteen other bindings.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "bindings/Keybind.h"

namespace Korvalin::Keybindings {

class Defaults {
 public:
  class KeybindStyles {
   public:
    // A new list: the four style bindings of `style` (0 to 3), then the fifteen common ones;
    // only the common ones for any other style. The caller owns the returned bindings.
    static std::vector<Keybind> GetDefault(int style);
    // The fifteen bindings every style shares, in their fixed order.
    static const std::vector<Keybind>& CommonBindings();
    // The two buttons `style` (0 to 3) sends the modifiers with; all four shoulder and
    // trigger buttons for any other style.
    static std::span<const Controllers::GamepadButton> ModifierButtons(int style);
    // The names the key-bindings page offers the styles under, in style order.
    static constexpr std::array<std::string_view, 4> StyleNames{
        "Default (L1+L2)", "Triggers (L2+R2)", "Reversed (R1+R2)", "Shoulders (L1+R1)"};
  };
};

}  // namespace Korvalin::Keybindings
