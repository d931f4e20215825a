#pragma once
// The driver of one Joy-Con: a left or right half over Bluetooth, or one half in the USB
// charging grip (each attached half is a HID device of its own, and each half is a
// controller of its own). Set-up: the grip's bounded USB exchange (devices/drivers/
// JoyConReport.h), then the subcommand sequence and the calibration reads of the Switch
// protocol (devices/drivers/SwitchProtocol.h), each reply awaited for a bounded time. A set-up
// that fails leaves the pad refused by discovery. Then the reader thread decodes report 0x30
// into the snapshot, publishes it, and writes rumble (devices/drivers/SwitchPad.h: the part
// shared with the Switch Pro driver).
//
// Threads: set-up runs on the discovery thread. The reader thread "JoyCon Reader Thread"
// runs the cycle, writes rumble and raises BatteryChanged and Removal. Detach and the
// disconnects stop the reader first, so their replies are read by the thread that waits.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "devices/drivers/JoyConReport.h"
#include "devices/drivers/SwitchPad.h"

namespace Brackenfold::InputDevices {

class JoyConDevice : public SwitchPad {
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
  DS4State& getCurrentStateRef() override;

  JoyConSide Side() const { return side_; }
  bool LeftUserCalibration() const { return leftUserCalibration_; }
  bool RightUserCalibration() const { return rightUserCalibration_; }
  Switch::StickRange LeftStickRange() const { return leftRange_; }
  Switch::StickRange RightStickRange() const { return rightRange_; }
  // The joint snapshot of a pair member (nothing fills it; removal resets it).
  DS4State JointState() const;

 private:
  bool Bluetooth() const { return connectionType == ConnectionType::BT; }
  bool RunUSBSetup();
  bool SetOperational();
  bool CalibrationData();
  void SetInitRumble();
  // Over Bluetooth the 11th report of another kind in a row; in the grip, the report that
  // says the half was pulled.
  bool EndsOnOtherReport(std::span<const uint8_t> report) override;
  void DecodeFields(std::span<const uint8_t> report, const Switch::Input& in, double elapsedSeconds,
                    DS4State& cs) override;
  void WriteRumble() override;
  void OnRemoved() override;

  JoyConSide side_ = JoyConSide::None;
  bool homeLightEnabled_ = true;
  bool leftUserCalibration_ = false, rightUserCalibration_ = false;
  std::vector<uint8_t> rumbleBuffer_;  // the reader's; written under output.Lock()
  size_t rumbleLength_ = 0;
  Switch::RumbleSide rumble_;          // the own side's send rule
  Switch::StickRange leftRange_, rightRange_;

  mutable std::mutex jointLock_;
  DS4State jointState_;
};

}  // namespace Brackenfold::InputDevices
