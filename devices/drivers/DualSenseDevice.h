#pragma once
// The driver of one DualSense or DualSense Edge, over USB or Bluetooth: set-up (MAC,
// calibration and firmware feature reports, the first Bluetooth output report), the input
// cycle (read, check the Bluetooth CRC, decode with devices/drivers/DualSenseReport.h,
// publish, raise events, write the output report when it is due) and, over Bluetooth, the
// time-out thread. Built on the base's parts: its threads, snapshot publisher, output lock
// and buffer, and action queue.
//
// Threads: the input thread ("DualSense Input thread: " + MAC) runs the cycle and raises
// BatteryChanged, the touch events and Removal; the time-out thread ("DualSense Timeout
// thread: " + MAC, Bluetooth only) raises TimedOut each time a whole period passed without
// a report. Any thread may request rumble; the thread that stops the pad sends the empty report.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "devices/DS4Device.h"
#include "devices/drivers/DualSenseReport.h"

namespace Brackenfold::InputDevices {

class DualSenseDevice : public DS4Device {
 public:
  DualSenseDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName, VidPidFeatureSet featureSet);
  ~DualSenseDevice() override;

  // USB when the input report length is 64, else Bluetooth.
  static ConnectionType DetermineConnectionType(const InputDevices::HidDevice& hidDevice);
  static int DSFeatureVersion(int major, int minor) { return DualSenseFeatureVersion(major, minor); }

  uint8_t SerialReportID() const override { return DualSenseLayout::Feature::MacId; }
  void PostInit() override;
  void RefreshCalibration() override;
  void StartUpdate() override;
  // Sends the empty report (light bar white, motors off).
  void StopOutputUpdate() override;
  bool IsAlive() const override { return serialValid.load(); }
  bool DisconnectDongle(bool remove = false) override;

  // Reads a Bluetooth feature report (id in byte 0) until its CRC holds, five times at most.
  bool ReadBTFeatureReport(std::span<uint8_t> buffer);

  uint16_t FirmwareUpdateVersion() const { return firmwareUpdateVersion.load(); }
  bool NewFirmware() const { return newFirmware.load(); }
  // True when the pad's USB output report is too short for the report: nothing is written.
  bool OutputRefused() const { return outputRefused.load(); }

 protected:
  // The input thread's body, and one cycle of it: false when the loop must end (read failure
  // or the CRC limit; the pad has then raised Removal).
  void ReadInput();
  bool RunDualSenseCycle();

 private:
  bool Bluetooth() const { return connectionType == ConnectionType::BT; }
  void ProcessReport(std::span<const uint8_t> report, double wallElapsedMs);
  void WriteOutputIfDue();
  bool ShutDownFromInputThread();
  // Writes one report; the caller holds output.Lock(), which serialises every HID write.
  bool WriteLocked(std::span<const uint8_t> report);
  void SendInitialBTOutputReport();
  void SendEmptyOutputReport();

  std::atomic<uint16_t> firmwareUpdateVersion{0};
  std::atomic<bool> newFirmware{true};
  std::atomic<bool> serialValid{true};
  std::atomic<bool> outputRefused{false};
  // Set once a thread other than the pad's own has sent the empty report (the stopper's
  // report is sent once, however often the pad is stopped).
  std::atomic<bool> stopperSentEmpty{false};

  // The input thread's.
  DualSenseSensorClock sensorClock;
  DualSenseOutputSchedule schedule;  // guarded by output.Lock()
};

}  // namespace Brackenfold::InputDevices
