#pragma once
// The driver of a DualShock 3 that the system lists as a HID device, over USB or over the
// Bluetooth bus of the PlayStation 3 pad driver (parent instance ids "BTHPS3BUS\..."). The
// pad sends no input reports to wait for: the driver polls its feature report 0 once per
// millisecond on a periodic worker of the timing layer. Each poll decodes the report
// (devices/drivers/DS3Report.h), feeds the motion handler, publishes the snapshots, writes an
// output report when one is due, and runs the queued actions.
//
// Threads: the poll worker "DS3 Input thread: " + MAC runs the cycle and raises
// BatteryChanged and Removal; other threads read the published snapshots and set rumble
// through the base class. There is no time-out thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/DS4Device.h"
#include "devices/drivers/DS3Report.h"

namespace Brackenfold::InputDevices {

class DS3Device : public DS4Device {
 public:
  DS3Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet);
  ~DS3Device() override;

  // USB, or Bluetooth when the parent instance id starts with "BTHPS3BUS\".
  static ConnectionType DetermineConnectionType(const InputDevices::HidDevice& hidDevice);

  // The driver's own battery listeners (raised on the poll thread).
  Token AddBatteryChanged(DeviceHandler handler) override { return ds3BatteryChanged_.Add(std::move(handler)); }
  void RemoveBatteryChanged(Token token) override { ds3BatteryChanged_.Remove(token); }
  void PostInit() override;
  void StartUpdate() override;
  // Sends the empty report: motors off, player lights off.
  void StopOutputUpdate() override;
  bool IsAlive() const override { return true; }
  // Refused at set-up: its feature report is too short to be decoded.
  bool RefusedForGood() const override { return featureBuffer_.empty() && ExitOutputThread(); }
  // A DualShock 3 is never disconnected by the program.
  bool DisconnectWireless(bool callRemoval = false) override;
  bool DisconnectBT(bool callRemoval = false) override;
  bool DisconnectDongle(bool callRemoval = false) override;

  // False when the pad's output report is too short for the report (no output is written).
  bool OutputUsable() const { return outputUsable_.load(); }

 protected:
  // One poll: read, decode, publish, output, queued actions. False when the pad went away
  // (it has then raised Removal) or the loop was asked to end.
  bool PollOnce();
  // Builds the report of the current output state and decides whether it is due; called on
  // the poll thread with output.Lock() held.
  bool PrepareOutReport();
  bool WriteReport(std::span<const uint8_t> report);
  void SendEmptyOutputReport();

 private:
  std::vector<uint8_t> featureBuffer_;  // the poll thread's; byte 0 stays 0 (report id 0)
  std::atomic<bool> outputUsable_{false};

  // The poll thread's.
  bool loopStarted_ = false;
  bool outputDirty_ = false;
  bool writeFailing_ = false;  // the last write failed (logged once per run of failures)
  DS4HapticState previousOutputState_;
  ResendClock resend_;
  Korvalin::Native::TimePoint previousPoll_{};
  bool havePreviousPoll_ = false;

  DeviceEvent ds3BatteryChanged_;
};

}  // namespace Brackenfold::InputDevices
