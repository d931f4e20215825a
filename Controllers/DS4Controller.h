#pragma once
// The controller backend of one HID pad of the DualShock family (every HID pad driver
// derives from DS4Device). Its monitor thread wakes each time the pad has published a cycle's
// snapshots and compares the current and previous ones: a button counts as pressed when it
// is set in both. When the pad is removed or its time-out fires, the monitor releases every
// button still held and stops.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Controllers/ControllerMonitor.h"
#include "base/PeriodicWorker.h"
#include "devices/DS4Device.h"
#include "native/Timer.h"

namespace Korvalin::Controllers::DS4 {

class DS4Controller final : public ControllerMonitor {
 public:
  // `onReported`, when given, is called once, on the pad's input thread, after the first
  // state the pad publishes while the controller is alive (it must not block).
  explicit DS4Controller(std::shared_ptr<Brackenfold::InputDevices::DS4Device> device,
                         std::function<void()> onReported = {});
  ~DS4Controller() override;

  GamepadType Type() const override { return GamepadType::PlayStation; }
  uint8_t BatteryLevel() const override;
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
  // The pad's handlers reach the controller through this link, which the destructor cuts
  // before the controller goes away (a raise in progress may still hold the handler).
  struct DeviceLink {
    std::mutex lock;
    DS4Controller* controller = nullptr;  // guarded by lock
  };
  PeriodicWorker::Next RumblePass();
  // The pad has published a state (on its input thread, under the link's lock).
  void Published();
  // The monitored buttons as a monitor pass would read them from the two snapshots, one bit
  // each in the monitored order.
  static uint32_t MonitoredBits(const Brackenfold::DS4State& current, const Brackenfold::DS4State& previous);
  static bool Pressed(GamepadButton button, const Brackenfold::DS4State& current, const Brackenfold::DS4State& previous);

  const std::shared_ptr<Brackenfold::InputDevices::DS4Device> device_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> gone_{false};  // removed or timed out: not alive any more
  const std::function<void()> onReported_;
  std::atomic<bool> reported_{false};  // onReported_ was called
  // What the monitor was last woken for (Published only, under the link's lock): a state whose
  // monitored buttons read as before gives the monitor nothing to do, and does not wake it.
  // The copies of the published snapshots are kept for the next report, which then makes
  // no new motion sample.
  uint32_t publishedBits_ = ~0u;
  Brackenfold::DS4State publishedCurrent_, publishedPrevious_;

  std::mutex rumbleLock;  // guards the stop time; held while the stopper turns the motors off
  std::optional<Native::TimePoint> rumbleStop_;
  PeriodicWorker rumbleStopper_;  // started by the first rumble

  std::shared_ptr<DeviceLink> link_;
  Brackenfold::InputDevices::DS4Device::Token removalToken_ = 0, timedOutToken_ = 0;
  Brackenfold::InputDevices::SnapshotPublisher::Published::Token publishedToken_ = 0;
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
