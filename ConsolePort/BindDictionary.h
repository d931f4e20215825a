#pragma once
// The values of the ConsolePort template's placeholders, computed from the bindings in force
// and a few settings.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Gamepad.h"
#include "base/DateTime.h"

namespace Korvalin::ConsolePort {

// One binding as the writer reads it: a button and its key code.
struct BindingEntry {
  Controllers::GamepadButton BindType = Controllers::GamepadButton::LFaceUp;
  int32_t Key = 0;
};

class BindDictionary {
 public:
  // Everything the dictionary depends on.
  struct Inputs {
    std::vector<BindingEntry> Bindings;  // the bindings source, in order
    int32_t ButtonStyle = 0;
    // The active controller's family; none when no controller is active.
    std::optional<Controllers::GamepadType> ActiveType;
    DateTime BindingsModified;
  };

  // Reads the settings and bindings in force. Throws std::runtime_error when the source
  // holds no binding to LeftShift or none to LeftCtrl.
  BindDictionary();
  explicit BindDictionary(const Inputs& inputs);

  // The entry's text; throws std::out_of_range for a name without entry.
  const std::string& GetBindKey(const std::string& name) const;
  bool HasEntry(const std::string& name) const { return entries_.count(name) != 0; }
  // The game's name of the key bound to the button ("" when unbound).
  std::string GetWoWStringName(Controllers::GamepadButton button) const;
  // The add-on's texture name of a shoulder or trigger button ("" for others).
  static std::string GetTextureName(Controllers::GamepadButton button);

  // The game's name of a key code: its entry in the game's key table, or its key-code name
  // in upper case.
  static std::string KeyName(int32_t key);
  // A settings date-time (local unless marked UTC) as UTC ticks.
  static int64_t ToUtcTicks(const DateTime& time);
  // `BindingsModified` (local time) as a Windows file time in UTC, in decimal.
  static std::string FileTimeText(const DateTime& localTime);
  // The TYPE entry for the given style and active controller; none leaves "<TYPE>" in place.
  static std::optional<std::string> TypeName(int32_t buttonStyle, std::optional<Controllers::GamepadType> active);

  // The template filled: every line that holds a placeholder with an entry gets the entry's
  // text (escaped for a Lua string); lines end with CR LF, no byte-order mark.
  std::string FillTemplate(std::string_view templateText) const;

  // Reads the inputs in force (settings, bindings source, active controller). While no
  // controller is active, the type is the family of the last active one since the writer
  // started, if any.
  static Inputs CurrentInputs();

 private:
  std::vector<BindingEntry> bindings_;
  std::map<std::string, std::string> entries_;
};

// Escapes backslash and both quote characters for a Lua string literal.
std::string LuaEscape(std::string_view text);

}  // namespace Korvalin::ConsolePort
