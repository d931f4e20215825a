#include "Controllers/XInputController.h"

#include <algorithm>

#include "Controllers/ButtonTables.h"
#include "base/Numeric.h"

namespace Korvalin::Controllers::Xbox {

using Ravelbrook::XInputWrapper::XboxController;

XInputController::XInputController(int playerIndex)
    : XInputController(XboxController::RetrieveController(playerIndex)) {}

XInputController::XInputController(XboxController& slot) : slot_(slot), playerIndex_(slot.PlayerIndex()) {
  WakeOnStateChangesOnly();
  stateListeners_ = slot_.StateListenersHandle();
  stateToken_ = slot_.StateListeners().Add([this] { Published(); });
  StartMonitor();
}

XInputController::~XInputController() {
  // The slot may be gone already (a controller held until the program's end outlives the
  // process-wide poller); its listener list then went with it.
  if (auto listeners = stateListeners_.lock()) listeners->Remove(stateToken_);
  StopMonitor();
}

uint8_t XInputController::BatteryLevel() const {
  // Levels run 0 to 3 (full); a driver's larger value reads full instead of wrapping round.
  const int32_t percent = SaturatingInt(slot_.BatteryInformationGamepad().BatteryLevel / 3.0 * 100);
  return static_cast<uint8_t>(std::clamp(percent, 0, 100));
}

int XInputController::GetAxis(GamepadAxis axis) const { return AxisOf(slot_.State().Gamepad, axis); }

int XInputController::AxisOf(const Ravelbrook::XInputWrapper::XInputGamepad& pad, GamepadAxis axis) {
  switch (axis) {
    case GamepadAxis::LeftStickX: return pad.ThumbLX / 256;
    case GamepadAxis::LeftStickY: return -pad.ThumbLY / 256;
    case GamepadAxis::RightStickX: return pad.ThumbRX / 256;
    case GamepadAxis::RightStickY: return -pad.ThumbRY / 256;
    case GamepadAxis::TriggerLeft: return pad.LeftTrigger;
    case GamepadAxis::TriggerRight: return pad.RightTrigger;
  }
  return 0;
}

void XInputController::SendRumble(uint8_t first, uint8_t second, int milliseconds) {
  slot_.Vibrate(first / 255.0, second / 255.0, std::chrono::milliseconds(milliseconds));
}

namespace {

// The buttons read from the state's buttons word, by mask.
struct ButtonMask {
  GamepadButton button;
  uint16_t mask;
};
constexpr std::array<ButtonMask, 14> kButtonMasks{{
    {GamepadButton::RFaceUp, 0x8000},       {GamepadButton::RFaceDown, 0x1000},
    {GamepadButton::RFaceLeft, 0x4000},     {GamepadButton::RFaceRight, 0x2000},
    {GamepadButton::LFaceUp, 0x0001},       {GamepadButton::LFaceDown, 0x0002},
    {GamepadButton::LFaceLeft, 0x0004},     {GamepadButton::LFaceRight, 0x0008},
    {GamepadButton::CenterLeft, 0x0020},    {GamepadButton::CenterRight, 0x0010},
    {GamepadButton::ShoulderLeft, 0x0100},  {GamepadButton::ShoulderRight, 0x0200},
    {GamepadButton::LeftStick, 0x0040},     {GamepadButton::RightStick, 0x0080},
}};

bool MaskPressed(uint16_t buttons, GamepadButton button) {
  for (const auto& entry : kButtonMasks)
    if (entry.button == button) return (buttons & entry.mask) == entry.mask;
  return false;
}

}  // namespace

bool XInputController::Pressed(GamepadButton button, const Ravelbrook::XInputWrapper::XInputGamepad& pad) {
  switch (button) {
    case GamepadButton::CenterMiddle: return (pad.Buttons & XboxController::GuideMask) != 0;
    case GamepadButton::TriggerLeft: return TriggerPressed(button, pad.LeftTrigger);
    case GamepadButton::TriggerRight: return TriggerPressed(button, pad.RightTrigger);
    default: return MaskPressed(pad.Buttons, button);
  }
}

void XInputController::Published() {
  // A new packet whose buttons read as before (a stick or a trigger below its threshold
  // moved) gives the monitor nothing to do; the stick watch still sees it.
  const auto pad = slot_.State().Gamepad;
  uint32_t bits = 0, bit = 1;
  for (GamepadButton button : MonitoredButtons()) {
    if (Pressed(button, pad)) bits |= bit;
    bit <<= 1;
  }
  if (bits != publishedBits_) {
    publishedBits_ = bits;
    StateChanged();
  }
  CheckSticks(AxisOf(pad, GamepadAxis::LeftStickX), AxisOf(pad, GamepadAxis::LeftStickY),
              AxisOf(pad, GamepadAxis::RightStickX), AxisOf(pad, GamepadAxis::RightStickY));
}

void XInputController::MonitorPass() {
  // One published state per pass; a newer one wakes the monitor again. The guide button
  // comes with the state (read through the extended entry).
  const auto pad = slot_.State().Gamepad;
  ExamineButtons([&](GamepadButton button) { return Pressed(button, pad); });
}

std::string XboxData::GetButtonName(GamepadButton button) { return ButtonTables::Xbox().Name(button); }
std::string XboxData::GetButtonImage(GamepadButton button) { return ButtonTables::Xbox().Image(button); }

}  // namespace Korvalin::Controllers::Xbox
