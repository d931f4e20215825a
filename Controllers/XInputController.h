#pragma once
// The controller backend of one XInput player slot. Its monitor wakes when the poller
// publishes a new packet or a change of connection for the slot, and examines that state.
#include <memory>

#include "Controllers/ControllerMonitor.h"
#include "Controllers/XboxController.h"

namespace Korvalin::Controllers::Xbox {

class XInputController final : public ControllerMonitor {
 public:
  // Wraps the process-wide poller's slot of this player index.
  explicit XInputController(int playerIndex);
  // Wraps a given slot (a poller of the caller's own).
  explicit XInputController(Ravelbrook::XInputWrapper::XboxController& slot);
  ~XInputController() override;

  GamepadType Type() const override { return GamepadType::Xbox; }
  uint8_t BatteryLevel() const override;
  std::string Name() const override { return "XInput " + std::to_string(playerIndex_); }
  int GetAxis(GamepadAxis axis) const override;
  const void* UnderlyingController() const override { return &slot_; }
  void SendRumble(uint8_t first, uint8_t second, int milliseconds) override;
  // A stopped controller is not alive even while its slot is connected: its monitor no longer
  // runs, so the scan replaces it instead of keeping a controller without button events
  // (the controller manager stops a dead controller on its own, and the pad may be back
  // before the next scan).
  bool IsAlive() const override { return Running() && slot_.IsConnected(); }

  int PlayerIndex() const { return playerIndex_; }

 protected:
  void MonitorPass() override;

 private:
  // The slot has published a new state (on the polling thread).
  void Published();
  static bool Pressed(GamepadButton button, const Ravelbrook::XInputWrapper::XInputGamepad& pad);
  static int AxisOf(const Ravelbrook::XInputWrapper::XInputGamepad& pad, GamepadAxis axis);

  Ravelbrook::XInputWrapper::XboxController& slot_;
  const int playerIndex_;
  std::weak_ptr<Ravelbrook::XInputWrapper::ChangeListeners> stateListeners_;
  Ravelbrook::XInputWrapper::ChangeListeners::Token stateToken_ = 0;
  uint32_t publishedBits_ = ~0u;  // the buttons the monitor was last woken for (Published only)
};

// Display names and images of the buttons in the Xbox style.
class XboxData {
 public:
  static std::string GetButtonName(GamepadButton button);
  // The image resource of the button ("avares://Korvalin/Controllers/Xbox/Buttons/CP_R_UP.png");
  // empty for a button without one.
  static std::string GetButtonImage(GamepadButton button);
};

}  // namespace Korvalin::Controllers::Xbox
