/*
 * Turns the button bindings and a few settings into a map from placeholder name to text, and fills
 * a Lua template from it. The constructor does the computing: it copies the bindings, finds those
 * on left Shift and left Ctrl, works out which shoulder and trigger buttons they leave over, and
 * stores the texts. FillTemplate and GetBindKey only read that map, so a dictionary is a snapshot
 * and changed bindings need a new one. Texts stay raw in the map and are escaped for Lua only
 * while a template is filled.
 */
#include "ConsolePort/BindDictionary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "settings/AppSettings.h"
#include "input/Key.h"
#include "native/Environment.h"

namespace Korvalin::ConsolePort {

using Controllers::GamepadButton;
using Controllers::GamepadType;

namespace {

constexpr int32_t kLeftShift = 116;
constexpr int32_t kLeftCtrl = 118;

// The keys the game names differently from their key-code names. A key code with two names
// is known to the game's binding system by one of them only: Return is ENTER, Snapshot is
// PRINTSCREEN (CapsLock, PageUp and PageDown already carry the game's names first).
struct GameKeyName {
  int32_t key;
  const char* name;
};
constexpr GameKeyName kGameKeyNames[] = {
    {116, "LSHIFT"}, {117, "RSHIFT"}, {118, "LCTRL"}, {119, "RCTRL"}, {120, "LALT"}, {121, "RALT"},
    {85, "NUMPADPLUS"}, {87, "NUMPADMINUS"}, {84, "NUMPADMULTIPLY"}, {89, "NUMPADDIVIDE"}, {88, "NUMPADDECIMAL"},
    {34, "0"}, {35, "1"}, {36, "2"}, {37, "3"}, {38, "4"}, {39, "5"}, {40, "6"}, {41, "7"}, {42, "8"}, {43, "9"},
    {143, "-"}, {141, "="}, {154, "\\"}, {146, "`"}, {142, ","}, {149, "["}, {151, "]"}, {140, ";"}, {145, "/"},
    {152, "\""}, {6, "ENTER"}, {30, "PRINTSCREEN"},
};

struct TextureName {
  GamepadButton button;
  const char* name;
};
constexpr TextureName kTextureNames[] = {
    {GamepadButton::ShoulderLeft, "CP_TL1"},
    {GamepadButton::ShoulderRight, "CP_TR1"},
    {GamepadButton::TriggerLeft, "CP_TL2"},
    {GamepadButton::TriggerRight, "CP_TR2"},
};

// Placeholders filled with the key name of one button, in the order the entries are made.
struct KeyPlaceholder {
  const char* name;
  GamepadButton button;
};
constexpr KeyPlaceholder kKeyPlaceholders[] = {
    {"CP_R_UP", GamepadButton::RFaceUp},         {"CP_R_DOWN", GamepadButton::RFaceDown},
    {"CP_R_LEFT", GamepadButton::RFaceLeft},     {"CP_R_RIGHT", GamepadButton::RFaceRight},
    {"CP_L_UP", GamepadButton::LFaceUp},         {"CP_L_DOWN", GamepadButton::LFaceDown},
    {"CP_L_LEFT", GamepadButton::LFaceLeft},     {"CP_L_RIGHT", GamepadButton::LFaceRight},
    {"CP_X_LEFT", GamepadButton::CenterLeft},    {"CP_X_CENTER", GamepadButton::CenterMiddle},
    {"CP_X_RIGHT", GamepadButton::CenterRight},  {"CP_L_PULL", GamepadButton::TriggerLeft2},
    {"CP_R_PULL", GamepadButton::TriggerRight2},
};

// Ticks of 1601-01-01T00:00:00, the start of Windows file time.
constexpr int64_t kFileTimeEpochTicks = 504'911'232'000'000'000;

// The first match in source order wins. The pointer goes into the given vector, so it holds only
// while that vector is unchanged.
const BindingEntry* FirstWithKey(const std::vector<BindingEntry>& bindings, int32_t key) {
  for (const auto& b : bindings)
    if (b.Key == key) return &b;
  return nullptr;
}

}  // namespace

// Puts a backslash before each special character, so a key named " comes out as \". Line breaks
// pass through as they are.
std::string LuaEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string BindDictionary::KeyName(int32_t key) {
  for (const auto& k : kGameKeyNames)
    if (k.key == key) return k.name;
  std::string name(Input::KeyName(static_cast<Input::Key>(key)));
  if (name.empty()) return std::to_string(key);  // a value outside the table
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string BindDictionary::GetTextureName(GamepadButton button) {
  for (const auto& t : kTextureNames)
    if (t.button == button) return t.name;
  return {};
}

// The offset is looked up for the given time, not for now. With an offset of 120 minutes, 7200
// seconds' worth of ticks are subtracted; the product is widened to 64 bits first so it cannot
// overflow an int32_t.
int64_t BindDictionary::ToUtcTicks(const DateTime& time) {
  if (time.kind == DateTimeKind::Utc) return time.ticks;
  return time.ticks - int64_t{Native::LocalUtcOffsetMinutes(time.ticks)} * 60 * DateTime::TicksPerSecond;
}

// A time before 1601 gives "0" rather than a negative number.
std::string BindDictionary::FileTimeText(const DateTime& localTime) {
  const int64_t fileTime = ToUtcTicks(localTime) - kFileTimeEpochTicks;
  return std::to_string(fileTime < 0 ? 0 : fileTime);
}

// Style 0 follows the active controller and falls back to XBOX when there is none; styles 1 and 2
// ignore the controller.
std::optional<std::string> BindDictionary::TypeName(int32_t buttonStyle, std::optional<GamepadType> active) {
  switch (buttonStyle) {
    case 0:
      return !active || *active == GamepadType::Xbox ? "XBOX" : "PS4";
    case 1:
      return "PS4";
    case 2:
      return "XBOX";
    default:
      return std::nullopt;
  }
}

BindDictionary::BindDictionary() : BindDictionary(CurrentInputs()) {}

BindDictionary::BindDictionary(const Inputs& inputs) : bindings_(inputs.Bindings) {
  // Searches the member copy, not the argument, so both pointers stay valid for the whole
  // constructor.
  const BindingEntry* ctrl = FirstWithKey(bindings_, kLeftCtrl);
  const BindingEntry* shift = FirstWithKey(bindings_, kLeftShift);
  if (!ctrl || !shift) throw std::runtime_error("The bindings hold no LeftShift or no LeftCtrl modifier.");

  std::vector<GamepadButton> remaining{GamepadButton::ShoulderLeft, GamepadButton::ShoulderRight,
                                       GamepadButton::TriggerLeft, GamepadButton::TriggerRight};
  for (const BindingEntry* modifier : {ctrl, shift}) {
    auto it = std::find(remaining.begin(), remaining.end(), modifier->BindType);
    // A modifier outside the four buttons, or on a button already removed, is not found, and
    // erasing end() would be undefined. At most two of four are removed, so at(0) and at(1) below
    // always succeed. Shift on ShoulderLeft and Ctrl on TriggerLeft, for example, leave
    // ShoulderRight as t1 and TriggerRight as t2.
    if (it != remaining.end()) remaining.erase(it);
  }
  // Both modifiers may sit outside the four buttons; the first two left are the T buttons.
  const GamepadButton t1 = remaining.at(0);
  const GamepadButton t2 = remaining.at(1);

  // An unbound button still gets an entry, with empty text, so its placeholder is replaced by
  // nothing instead of staying in the output.
  for (const auto& k : kKeyPlaceholders) entries_[k.name] = GetWoWStringName(k.button);
  entries_["CP_T1"] = GetWoWStringName(t1);
  entries_["CP_T2"] = GetWoWStringName(t2);
  entries_["T_T1"] = GetTextureName(t1);
  entries_["T_T2"] = GetTextureName(t2);
  entries_["T_M1"] = GetTextureName(shift->BindType);
  entries_["T_M2"] = GetTextureName(ctrl->BindType);
  if (auto type = TypeName(inputs.ButtonStyle, inputs.ActiveType)) entries_["TYPE"] = *type;
  entries_["TOGGLERUN"] = "NUMPADDIVIDE";
  entries_["ID"] = FileTimeText(inputs.BindingsModified);
}

const std::string& BindDictionary::GetBindKey(const std::string& name) const { return entries_.at(name); }

std::string BindDictionary::GetWoWStringName(GamepadButton button) const {
  for (const auto& b : bindings_)
    if (b.BindType == button) return KeyName(b.Key);
  return {};
}

// Only the first <...> of a line selects an entry; every repeat of that same placeholder on the
// line is then replaced, and other names there stay as written.
std::string BindDictionary::FillTemplate(std::string_view text) const {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string out;
  out.reserve(text.size() + 256);
  size_t start = 0;
  // The <= lets a final empty line through: "a\nb" becomes two CR LF lines, and "a\n" also becomes
  // two, the second one empty.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    // Dropping the CR keeps a CR LF template from ending its lines with two CRs.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string filled(line);
    const size_t open = line.find('<');
    const size_t close = open == std::string_view::npos ? std::string_view::npos : line.find('>', open);
    if (close != std::string_view::npos) {
      const std::string name(line.substr(open + 1, close - open - 1));
      auto it = entries_.find(name);
      if (it != entries_.end()) {
        const std::string placeholder = "<" + name + ">";
        const std::string value = LuaEscape(it->second);
        filled.clear();
        size_t from = 0;
        // Searches the original line, not the filled text, so a value that itself looks like a
        // placeholder is not expanded again.
        for (size_t at = line.find(placeholder); at != std::string_view::npos; at = line.find(placeholder, from)) {
          filled.append(line.substr(from, at - from));
          filled.append(value);
          from = at + placeholder.size();
        }
        filled.append(line.substr(from));
      }
    }
    out.append(filled);
    out.append("\r\n");
    if (last) break;
    start = end + 1;
  }
  return out;
}

}  // namespace Korvalin::ConsolePort
