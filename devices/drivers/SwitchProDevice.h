#pragma once
// The driver of a Nintendo Switch Pro controller over Bluetooth or USB, on the Switch-family
// protocol (devices/drivers/SwitchProtocol.h). Set-up runs on the caller's thread (device
// enumeration) as a bounded sequence of subcommands, each waiting for its own reply for a
// bounded time; then one reader thread "Switch Pro Reader Thread" reads, decodes, publishes,
// writes rumble and runs the queued actions.
//
// Threads: set-up on the enumerating thread; the reader thread raises BatteryChanged and
// Removal; Detach and the disconnects run on other threads and stop the reader first, so
// their replies are neither lost to it nor counted toward removal.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/DS4Device.h"
#include "devices/drivers/SwitchProtocol.h"

namespace Brackenfold::InputDevices {

class SwitchProDevice : public DS4Device {
 public:
  static constexpr size_t InputLength = 362;
  static constexpr size_t RumbleLength = 64;
  static constexpr int ReplyTimeoutMs = 500;  // each read of a reply wait
  static constexpr int ReplyMaxReads = 100;   // reports that may pass before the reply
  static constexpr int StepAttempts = 2;      // sends of one set-up subcommand
  static constexpr int BadReportLimit = 10;   // the 11th report of another id removes the pad

  SwitchProDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet);
  ~SwitchProDevice() override;

  // Bluetooth when the upper-cased path holds the Bluetooth HID service class, else USB.
  static ConnectionType DetermineConnectionType(const InputDevices::HidDevice& hidDevice);

  Token AddRemoval(DeviceHandler handler) override { return removal_.Add(std::move(handler)); }
  void RemoveRemoval(Token token) override { removal_.Remove(token); }
  Token AddBatteryChanged(DeviceHandler handler) override { return battery_.Add(std::move(handler)); }
  void RemoveBatteryChanged(Token token) override { battery_.Remove(token); }
  void PostInit() override;
  void StartUpdate() override;
  void StopOutputUpdate() override {}
  bool IsAlive() const override { return operational_.load() && !isDisconnecting.load(); }
  bool DisconnectWireless(bool callRemoval = false) override { return DisconnectBT(callRemoval); }
  bool DisconnectBT(bool callRemoval = false) override;
  bool DisconnectDongle(bool callRemoval = false) override;

  bool Operational() const { return operational_.load(); }
  // The ranges and gyro zero read at set-up.
  Switch::StickRange LeftStickRange() const { return left_; }
  Switch::StickRange RightStickRange() const { return right_; }
  std::array<int16_t, 3> GyroOrigin() const { return gyroOrigin_; }

  // Turns motion and vibration off and leaves the pad's pairing; over USB also restores its
  // time-out and resets it. Stops the reader first. Nothing is sent before set-up finished.
  void Detach();

 private:
  // Writes report 0x01; with `wait`, answers the matching reply, or nothing when none came.
  std::optional<std::vector<uint8_t>> Subcommand(uint8_t id, std::span<const uint8_t> payload, bool wait = true);
  // A set-up step: the subcommand sent up to StepAttempts times until its reply comes.
  std::optional<std::vector<uint8_t>> Step(uint8_t id, std::span<const uint8_t> payload);
  // The data of a flash read; nothing when no reply came.
  std::optional<std::vector<uint8_t>> ReadFlash(uint32_t address, uint8_t length);
  bool SetOperational();
  void RunUSBSetup();
  bool CalibrationData();
  void SetInitRumble();
  bool Write(std::span<const uint8_t> report);
  void ReadInput();
  void ProcessReport(std::span<const uint8_t> report, double elapsedSeconds);
  void WriteReport();
  void RemoveFromReader();
  void Log(const std::string& text) const;

  Switch::PacketCounter counter_;
  std::atomic<bool> operational_{false};
  std::mutex writeLock_;  // one report written at a time (reader's rumble, detach's subcommands)
  std::vector<uint8_t> inputBuffer_;
  std::vector<uint8_t> rumbleBuffer_;
  Switch::StickRange left_, right_;
  std::array<int16_t, 3> gyroOrigin_{};
  Switch::RumbleSide leftRumble_, rightRumble_;  // the reader's

  Switch::ReportRateLimit rateLimit_;  // the reader's
  std::atomic<bool> writeTimedOut_{false};  // a write was not taken in time: set-up gives up

  DeviceEvent removal_;
  DeviceEvent battery_;
};

}  // namespace Brackenfold::InputDevices
