#pragma once
// The controller vocabulary of the mapping engine. The numbering of GamepadButton is part of
// two file formats ("settings.json" and "keybinds.json").
#include <cstdint>

namespace Korvalin::Controllers {

enum class GamepadButton : int32_t {
  LFaceUp = 0,
  LFaceDown,
  LFaceLeft,
  LFaceRight,
  RFaceUp,
  RFaceDown,
  RFaceLeft,
  RFaceRight,
  CenterLeft,
  CenterRight,
  CenterMiddle,
  LeftStick,
  RightStick,
  ShoulderLeft,
  ShoulderRight,
  TriggerLeft,
  TriggerLeft2,
  TriggerRight,
  TriggerRight2,
  LeftStickUp,
  LeftStickDown,
  LeftStickLeft,
  LeftStickRight,
  TouchpadClick,
};
inline constexpr int GamepadButtonCount = 24;

enum class GamepadType : int32_t { None = 0, PlayStation = 1, Xbox = 2 };

enum class GamepadAxis : int32_t {
  LeftStickX = 0,
  LeftStickY = 1,
  RightStickX = 2,
  RightStickY = 3,
  TriggerLeft = 4,
  TriggerRight = 5,
};

}  // namespace Korvalin::Controllers
