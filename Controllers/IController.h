#pragma once
// What the mapping engine sees of one connected controller, whatever its backend.
#include <cstdint>
#include <functional>
#include <string>

#include "settings/Gamepad.h"
#include "base/Event.h"

namespace Korvalin::Controllers {

// (button, state): state true means pressed.
using ButtonStateChangedHandler = std::function<void(GamepadButton, bool)>;
using ButtonStateChangedEvent = Event<GamepadButton, bool>;

class IController {
 public:
  virtual ~IController() = default;

  virtual GamepadType Type() const = 0;
  // Battery charge in percent.
  virtual uint8_t BatteryLevel() const = 0;
  // Shown in the log and in toasts.
  virtual std::string Name() const = 0;
  // Raised on the controller's own monitor thread.
  virtual ButtonStateChangedEvent& ButtonStateChanged() = 0;
  // The axes as the backend reports them; any other value reads 0.
  virtual int GetAxis(GamepadAxis axis) const = 0;
  // The device object below the backend, compared by identity by the discovery loops.
  virtual const void* UnderlyingController() const = 0;
  // Rumbles both motors for `milliseconds`, then stops them.
  virtual void SendRumble(uint8_t first, uint8_t second, int milliseconds) = 0;
  // Ends the monitor thread; raises no release events for buttons still held.
  virtual void Stop() = 0;
  virtual bool IsAlive() const = 0;
};

}  // namespace Korvalin::Controllers
