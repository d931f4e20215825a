#pragma once
// The display names and button images of the two button styles, as data.
#include <array>
#include <string>

#include "settings/Gamepad.h"

namespace Korvalin::Controllers {

class ButtonTables {
 public:
  struct Entry {
    const char* name;   // empty: the button has no entry
    const char* image;  // file name without folder and extension
  };

  static const ButtonTables& PlayStation();
  static const ButtonTables& Xbox();

  // "" for a button without an entry (TriggerLeft2, TriggerRight2).
  std::string Name(GamepadButton button) const;
  // The embedded image path, or "" for a button without an entry.
  std::string Image(GamepadButton button) const;

  ButtonTables(const char* folder, const std::array<Entry, GamepadButtonCount>& entries)
      : folder_(folder), entries_(entries) {}

 private:
  const Entry* Find(GamepadButton button) const;

  const char* folder_;
  std::array<Entry, GamepadButtonCount> entries_;
};

}  // namespace Korvalin::Controllers
