#pragma once
// The driver of a Nintendo Switch Pro controller over Bluetooth or USB, on the Switch-family
// protocol (devices/drivers/SwitchProtocol.h). Set-up runs on the caller's thread (device
// enumeration) as a bounded sequence of subcommands, each waiting for its own reply for a
// bounded time; then one reader thread "Switch Pro Reader Thread" reads, decodes, publishes,
// writes rumble and runs the queued actions (devices/drivers/SwitchPad.h: the part shared
// with the Joy-Con driver).
//
// Threads: set-up on the enumerating thread; the reader thread raises BatteryChanged and
// Removal; Detach and the disconnects run on other threads and stop the reader first, so
// their replies are neither lost to it nor counted toward removal.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/drivers/SwitchPad.h"

namespace Brackenfold::InputDevices {

class SwitchProDevice : public SwitchPad {
 public:
  static constexpr size_t InputLength = 362;
  static constexpr size_t RumbleLength = 64;
  static constexpr int StepAttempts = 2;  // sends of one set-up subcommand

  SwitchProDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet);
  ~SwitchProDevice() override;

  // Bluetooth when the upper-cased path holds the Bluetooth HID service class, else USB.
  static ConnectionType DetermineConnectionType(const InputDevices::HidDevice& hidDevice);

  void PostInit() override;
  void StartUpdate() override;

  // The ranges read at set-up.
  Switch::StickRange LeftStickRange() const { return left_; }
  Switch::StickRange RightStickRange() const { return right_; }

 private:
  // A set-up step: the subcommand sent up to StepAttempts times until its reply comes.
  std::optional<std::vector<uint8_t>> Step(uint8_t id, std::span<const uint8_t> payload);
  bool SetOperational();
  void RunUSBSetup();
  bool CalibrationData();
  void SetInitRumble();
  void DecodeFields(std::span<const uint8_t> report, const Switch::Input& in, double elapsedSeconds,
                    DS4State& cs) override;
  void WriteRumble() override;
  // Over USB: the pad's own time-out back on, and a reset.
  void AfterDetach() override;

  std::vector<uint8_t> rumbleBuffer_;
  Switch::StickRange left_, right_;
  Switch::RumbleSide leftRumble_, rightRumble_;  // the reader's
};

}  // namespace Brackenfold::InputDevices
