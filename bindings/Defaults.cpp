/*
 * Builds the default key list of a modifier style from constant tables: four shoulder and trigger
 * bindings that differ by style, followed by the bindings common to every style. A second table
 * names the buttons that send LeftShift and LeftCtrl in each style; it is written by hand, so a
 * change to one table must be matched in the other. Nothing here changes after it is built, so
 * lookups need no lock.
 */
#include "bindings/Defaults.h"

namespace Korvalin::Keybindings {

namespace {
using Controllers::GamepadButton;
using Input::Key;

// The four style bindings of each style, in the order the style lists them.
constexpr std::array<std::array<Keybind, 4>, 4> kStyleBindings{{
    {{{GamepadButton::ShoulderLeft, Key::LeftShift},
      {GamepadButton::ShoulderRight, Key::F7},
      {GamepadButton::TriggerLeft, Key::LeftCtrl},
      {GamepadButton::TriggerRight, Key::F8}}},
    {{{GamepadButton::ShoulderLeft, Key::F7},
      {GamepadButton::ShoulderRight, Key::F8},
      {GamepadButton::TriggerLeft, Key::LeftShift},
      {GamepadButton::TriggerRight, Key::LeftCtrl}}},
    {{{GamepadButton::ShoulderLeft, Key::F7},
      {GamepadButton::TriggerLeft, Key::F8},
      {GamepadButton::ShoulderRight, Key::LeftShift},
      {GamepadButton::TriggerRight, Key::LeftCtrl}}},
    {{{GamepadButton::TriggerLeft, Key::F7},
      {GamepadButton::TriggerRight, Key::F8},
      {GamepadButton::ShoulderLeft, Key::LeftShift},
      {GamepadButton::ShoulderRight, Key::LeftCtrl}}},
}};

// The buttons of each style that send LeftShift and LeftCtrl above.
constexpr std::array<std::array<GamepadButton, 2>, 4> kModifierButtons{{
    {GamepadButton::ShoulderLeft, GamepadButton::TriggerLeft},
    {GamepadButton::TriggerLeft, GamepadButton::TriggerRight},
    {GamepadButton::ShoulderRight, GamepadButton::TriggerRight},
    {GamepadButton::ShoulderLeft, GamepadButton::ShoulderRight},
}};
// The answer for a style outside 0 to 3, where no row tells which two buttons are the modifiers.
constexpr std::array<GamepadButton, 4> kAllModifierButtons{GamepadButton::ShoulderLeft, GamepadButton::ShoulderRight,
                                                           GamepadButton::TriggerLeft, GamepadButton::TriggerRight};
}  // namespace

// The span points into constants with static storage, so a caller may keep it. Style 2 gives
// ShoulderRight and TriggerRight.
std::span<const GamepadButton> Defaults::KeybindStyles::ModifierButtons(int style) {
  if (style < 0 || style >= static_cast<int>(kModifierButtons.size())) return kAllModifierButtons;
  return kModifierButtons[static_cast<size_t>(style)];
}

const std::vector<Keybind>& Defaults::KeybindStyles::CommonBindings() {
  // Built once (thread-safe static initialisation) and never changed.
  static const std::vector<Keybind> common{
      {GamepadButton::RFaceUp, Key::F9},          {GamepadButton::RFaceRight, Key::F10},
      {GamepadButton::RFaceDown, Key::F11},       {GamepadButton::RFaceLeft, Key::F12},
      {GamepadButton::LFaceUp, Key::F1},          {GamepadButton::LFaceRight, Key::F2},
      {GamepadButton::LFaceDown, Key::F3},        {GamepadButton::LFaceLeft, Key::F4},
      {GamepadButton::CenterLeft, Key::F5},       {GamepadButton::CenterRight, Key::F6},
      {GamepadButton::CenterMiddle, Key::Multiply}, {GamepadButton::LeftStickUp, Key::W},
      {GamepadButton::LeftStickLeft, Key::A},     {GamepadButton::LeftStickDown, Key::S},
      {GamepadButton::LeftStickRight, Key::D},
  };
  return common;
}

// Returns a fresh list the caller owns and may edit, as BindManager does with the user's bindings.
// No button occurs twice, so a first-match search finds its only key.
std::vector<Keybind> Defaults::KeybindStyles::GetDefault(int style) {
  std::vector<Keybind> list;
  // 4 style bindings and 15 common ones.
  list.reserve(19);
  // An unknown style, say 7, skips this and yields just the 15 common bindings: shoulders and
  // triggers then look up as None, and SetKey throws for them after such a reset.
  if (style >= 0 && style < static_cast<int>(kStyleBindings.size()))
    list.assign(kStyleBindings[static_cast<size_t>(style)].begin(), kStyleBindings[static_cast<size_t>(style)].end());
  const auto& common = CommonBindings();
  list.insert(list.end(), common.begin(), common.end());
  return list;
}

}  // namespace Korvalin::Keybindings
