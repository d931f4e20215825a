#pragma once
// The controller backend of one HID pad of the DualShock family (every HID pad driver
// derives from DS4Device). Its monitor thread compares the pad's current and previous
// snapshots every millisecond: a button counts as pressed when it is set in both.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Controllers/ControllerMonitor.h"
#include "devices/DS4Device.h"

namespace Korvalin::Controllers::DS4 {

class DS4Controller final : public ControllerMonitor {
 public:
  explicit DS4Controller(std::shared_ptr<Brackenfold::InputDevices::DS4Device> device);
  ~DS4Controller() override;

  GamepadType Type() const override { return GamepadType::PlayStation; }
  uint8_t BatteryLevel() const override { return batteryLevel_.load(); }
  std::string Name() const override { return device_->MacAddress(); }
  int GetAxis(GamepadAxis axis) const override;
  const void* UnderlyingController() const override { return device_.get(); }
  // Sets the motors at once (first: the right, light and fast motor; second: the left, heavy
  // and slow one) and stops them when the duration has passed. A later rumble replaces the
  // earlier one's stop time, so it is never cut short by it.
  void SendRumble(uint8_t first, uint8_t second, int milliseconds) override;
  void Stop() override;
  bool IsAlive() const override;

  Brackenfold::InputDevices::DS4Device* Ds4() const { return device_.get(); }
  const std::shared_ptr<Brackenfold::InputDevices::DS4Device>& Device() const { return device_; }
  // The model name by the pad's family ("DualShock 4", "DualSense", ...).
  std::string GetDeviceName() const;
  static std::string DeviceNameOf(Brackenfold::InputDevices::InputDeviceType type);

 protected:
  void MonitorPass() override;

 private:
  void RumbleStopper(std::stop_token stop);

  const std::shared_ptr<Brackenfold::InputDevices::DS4Device> device_;
  std::atomic<uint8_t> batteryLevel_{0};
  std::atomic<bool> stopped_{false};

  std::mutex rumbleLock;  // guards the stop time and the stopper thread
  std::condition_variable rumbleChanged_;
  std::optional<std::chrono::steady_clock::time_point> rumbleStop_;
  std::jthread rumbleStopper_;  // started by the first rumble
};

// Display names and images of the buttons in the PlayStation style.
class DS4Data {
 public:
  static std::string GetButtonName(GamepadButton button);
  // The image resource of the button ("avares://Korvalin/Controllers/DS4/Buttons/CP_R_UP.png");
  // empty for a button without one.
  static std::string GetButtonImage(GamepadButton button);
};

}  // namespace Korvalin::Controllers::DS4
