#pragma once
// The driver of one Joy-Con: a left or right half over Bluetooth, or one half in the USB
// charging grip (each attached half is a HID device of its own, and each half is a
// controller of its own). Set-up: the grip's bounded USB exchange (devices/drivers/
// JoyConReport.h), then the subcommand sequence and the calibration reads of the Switch
// protocol (devices/drivers/SwitchProtocol.h), each reply awaited for a bounded time. A set-up
// that fails leaves the pad refused by discovery. Then the reader thread decodes report 0x30
// into the snapshot, publishes it, and writes rumble.
//
// Threads: set-up runs on the discovery thread. The reader thread "JoyCon Reader Thread"
// runs the cycle, writes rumble and raises BatteryChanged and Removal. Detach and the
// disconnects stop the reader first, so their replies are read by the thread that waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/DS4Device.h"
#include "devices/drivers/JoyConReport.h"
#include "devices/drivers/SwitchProtocol.h"

namespace Brackenfold::InputDevices {

class JoyConDevice : public DS4Device {
 public:
  JoyConDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName, VidPidFeatureSet featureSet);
  ~JoyConDevice() override;

  // USB when the input report length is 64, else Bluetooth.
  static ConnectionType DetermineConnectionType(const InputDevices::HidDevice& hidDevice);
  // The MAC of the half behind a grip device (the zero MAC when it cannot be read in the
  // exchange's bound). Called by discovery before the driver exists.
  static std::string ReadUSBSerial(InputDevices::HidDevice& hidDevice);

  // Connection, buffers, MAC, side; over USB the grip exchange; then the set-up sequence. A
  // failure leaves the pad refused (ExitOutputThread() true).
  void PostInit() override;
  void StartUpdate() override;
  void StopOutputUpdate() override {}
  bool IsAlive() const override { return operational_.load() && !IsDisconnecting(); }
  bool DisconnectWireless(bool callRemoval = false) override { return DisconnectBT(callRemoval); }
  // Stops the reader, detaches, and asks the first radio that takes it to drop the pad;
  // true only when one did (the pad then leaves through Removal when `callRemoval`). With no
  // radio or no usable address nothing is touched; a radio that refuses leaves the pad
  // registered, detached. Either failure is logged.
  bool DisconnectBT(bool callRemoval = false) override;
  bool DisconnectDongle(bool callRemoval = false) override;
  DS4State& getCurrentStateRef() override;

  // Stops the reader (its replies would be taken by it), then motion, vibration and pairing
  // off, each reply awaited off the reader's own thread; then not operational. Once only.
  void Detach();

  JoyConSide Side() const { return side_; }
  bool Operational() const { return operational_.load(); }
  bool LeftUserCalibration() const { return leftUserCalibration_; }
  bool RightUserCalibration() const { return rightUserCalibration_; }
  Switch::StickRange LeftStickRange() const { return leftRange_; }
  Switch::StickRange RightStickRange() const { return rightRange_; }
  std::array<int16_t, 3> GyroOrigin() const { return gyroOrigin_; }
  // The joint snapshot of a pair member (nothing fills it; removal resets it).
  DS4State JointState() const;

 private:
  bool Bluetooth() const { return connectionType == ConnectionType::BT; }
  bool RunUSBSetup();
  bool SetOperational();
  bool CalibrationData();
  // Writes report 0x01; with `waitReply`, the matching reply or none (never another report).
  std::optional<std::vector<uint8_t>> Subcommand(uint8_t id, std::span<const uint8_t> payload, bool waitReply = true);
  std::optional<std::vector<uint8_t>> ReadFlash(uint32_t address, uint8_t length);
  bool Write(std::span<const uint8_t> report);
  void SetInitRumble();
  void WriteRumble();
  void ReadInput();
  void ProcessReport(std::span<const uint8_t> report, double elapsedSeconds);
  void RemoveFromInputThread();
  void OnRemoval();
  void StopReader();

  JoyConSide side_ = JoyConSide::None;
  std::atomic<bool> operational_{false};
  bool homeLightEnabled_ = true;
  bool leftUserCalibration_ = false, rightUserCalibration_ = false;
  Switch::PacketCounter counter_;
  std::vector<uint8_t> inputBuffer_;   // the reader's
  std::vector<uint8_t> rumbleBuffer_;  // the reader's; guarded by output.Lock() while written
  size_t rumbleLength_ = 0;
  Switch::RumbleSide rumble_;          // the own side's send rule
  Switch::StickRange leftRange_, rightRange_;
  std::array<int16_t, 3> gyroOrigin_{};
  std::shared_ptr<SixAxis> lastSample_;  // the reader's

  mutable std::mutex jointLock_;
  DS4State jointState_;

  Switch::ReportRateLimit rateLimit_;  // the reader's
  std::atomic<bool> writeTimedOut_{false};  // a write was not taken in time: set-up gives up
};

}  // namespace Brackenfold::InputDevices
