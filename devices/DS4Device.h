#pragma once
// The driver of one connected DualShock 4 family pad (the DualShock 4, the Sony wireless
// adapter and the compatible pads of the table), and the base class of every other HID pad
// driver: input, time-out and output threads, calibration, Bluetooth CRC-32, battery, motion
// and touch decoding, rumble and light-bar output reports, disconnect detection.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Event.h"
#include "devices/DS4SixAxis.h"
#include "devices/DS4State.h"
#include "devices/DS4Touchpad.h"
#include "devices/DeviceOptions.h"
#include "devices/DeviceTable.h"
#include "devices/HidDevice.h"

namespace Brackenfold::InputDevices {

struct DS4Color {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const DS4Color&, const DS4Color&) = default;
};

struct DS4LightbarState {
  DS4Color Color;
  bool ForcedOff = false;
  uint8_t FlashOn = 0;
  uint8_t FlashOff = 0;
  bool IsLightBarSet() const { return ForcedOff || Color.Red != 0 || Color.Green != 0 || Color.Blue != 0; }
  friend bool operator==(const DS4LightbarState&, const DS4LightbarState&) = default;
};

struct DS4ForceFeedbackState {
  uint8_t LeftHeavySlowMotor = 0;
  uint8_t RightLightFastMotor = 0;
  bool MotorsForcedOff = false;
  friend bool operator==(const DS4ForceFeedbackState&, const DS4ForceFeedbackState&) = default;
};

struct DS4HapticState {
  DS4LightbarState Lightbar;
  DS4ForceFeedbackState Rumble;
  bool RumbleChanged = false;
  bool IsRumbleSet() const { return Rumble.MotorsForcedOff || Rumble.LeftHeavySlowMotor != 0 || Rumble.RightLightFastMotor != 0; }
  // The changed flag is not compared.
  friend bool operator==(const DS4HapticState& a, const DS4HapticState& b) { return a.Lightbar == b.Lightbar && a.Rumble == b.Rumble; }
};

class DS4Device {
 public:
  // Handlers get the sender; they run synchronously on the pad's input thread and must not
  // wait for that thread.
  using DeviceEvent = Korvalin::Event<DS4Device*>;
  using DeviceHandler = DeviceEvent::Handler;
  using Token = DeviceEvent::Token;

  static constexpr const char* BlankSerial = "00:00:00:00:00:00";

  DS4Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet);
  // Stops and joins every thread the pad started (never call it on one of them).
  virtual ~DS4Device();
  DS4Device(const DS4Device&) = delete;
  DS4Device& operator=(const DS4Device&) = delete;

  // The connection probe of the DualShock 4 family rows.
  static ConnectionType HidConnectionType(const InputDevices::HidDevice& hidDevice);

  // Virtual operations, in slot order.
  virtual Token AddRemoval(DeviceHandler handler);
  virtual void RemoveRemoval(Token token);
  virtual Token AddBatteryChanged(DeviceHandler handler);
  virtual uint8_t SerialReportID() const { return 0x12; }
  virtual void PostInit();
  virtual void RefreshCalibration();
  virtual void StartUpdate();
  void StopUpdate();  // stops and joins the input and time-out threads, then StopOutputUpdate
  virtual void StopOutputUpdate();
  virtual bool IsAlive() const;
  virtual bool DisconnectWireless(bool callRemoval = false);
  virtual bool DisconnectBT(bool callRemoval = false);
  virtual bool DisconnectDongle(bool remove = false);
  // The live current snapshot that the input thread writes (for the input thread itself).
  virtual DS4State& getCurrentStateRef();

  // Tear-free copies of the last published current and previous snapshots.
  DS4State getRawCurrentState() const;
  DS4State getRawPreviousState() const;
  // Both at once, from one moment.
  void getRawStates(DS4State& current, DS4State& previous) const;

  void RemoveBatteryChanged(Token token) { batteryChanged_.Remove(token); }
  void queueEvent(std::function<void()> act);
  void RunRemoval();
  void updateSerial();
  bool isValidSerial() const { return isValidSerial(MacAddress()); }
  static bool isValidSerial(const std::string& serial) { return serial != BlankSerial; }

  InputDevices::HidDevice& HidDevice() const { return *hDevice; }
  const std::shared_ptr<InputDevices::HidDevice>& HidDevicePtr() const { return hDevice; }
  std::string MacAddress() const;
  std::string getMacAddress() const { return MacAddress(); }
  std::string ToString() const { return MacAddress(); }
  const std::string& DisplayName() const { return displayName; }
  VidPidFeatureSet FeatureSet() const { return featureSet; }
  ConnectionType getConnectionType() const { return connectionType; }
  InputDeviceType DeviceType() const { return deviceType; }
  int Battery() const { return battery.load(); }
  bool isCharging() const { return charging.load(); }
  bool isSynced() const { return synced.load(); }
  DS4Touchpad& Touchpad() { return touchpad; }
  Brackenfold::DS4SixAxis& getSixAxis() { return sixAxis; }
  bool IsDisconnecting() const { return isDisconnecting.load(); }
  void setIsDisconnecting(bool value) { isDisconnecting.store(value); }
  bool ExitOutputThread() const { return exitOutputThread.load(); }
  bool ShouldRunCalib() const { return runCalibration.load(); }
  int getDeviceSlotNumber() const { return deviceSlotNumber; }
  const DS4ControllerOptions* Options() const { return options.get(); }

  void PerformStateMerge(bool value) { performStateMerge.store(value); }
  void PrimaryDevice(bool value) { primaryDevice.store(value); }
  void OutputMapGyro(bool value) { outputMapGyro.store(value); }
  bool getPerformStateMerge() const { return performStateMerge.load(); }
  bool getPrimaryDevice() const { return primaryDevice.load(); }
  bool getOutputMapGyro() const { return outputMapGyro.load(); }

  // Output (rumble, light bar).
  void setRumble(uint8_t rightLightFastMotor, uint8_t leftHeavySlowMotor);
  void RightLightFastRumble(uint8_t value);
  void LeftHeavySlowRumble(uint8_t value);
  void MergeStates();
  void sendOutputReport(bool synchronous, bool force = false, bool quitOutputThread = true);
  DS4HapticState RequestedHaptics() const;
  DS4HapticState OutputHaptics() const;

  // Names of the threads the pad runs now ("DS4 Input thread: " + MAC and the like).
  std::vector<std::string> RunningThreadNames() const;

  DeviceEvent SyncChange;
  DeviceEvent DeviceSlotNumberChanged;

 protected:
  // Input loop of the DualShock 4 family.
  void performDs4Input();
  void TimeoutTestThread();
  void OutReportCopy();
  // Decodes one report in the USB layout (inputReport) into the current snapshot and runs
  // the rest of the cycle: touch, motion, output report, snapshot publication, queued actions.
  void ProcessInputReport(double cycleElapsedMs, bool& forceWrite);
  // One cycle of the input loop: read, check, decode. False when the loop must end (read
  // failure or the CRC limit; the pad has then raised Removal).
  bool RunInputCycle(bool& forceWrite);
  void PrepareOutputReportInner(bool& change, bool& due);
  bool writeOutput();
  // Publishes the working current snapshot for other threads, and then copies it into the
  // previous one (the end of a cycle).
  void PublishCurrentState();
  void FinishCycleCopy();
  void RunQueuedEvents();
  void RaiseBatteryChanged() { batteryChanged_.Raise(this); }
  // Starts a thread that runs `body`, registered under `name` until it ends.
  std::thread StartNamedThread(std::string name, void (DS4Device::*body)(), std::atomic<std::thread::id>& idSlot);
  void StopInputAndTimeoutThreads();
  // The end of the input loop on failure: stop the output side, mark the pad as
  // disconnecting, raise Removal, end the time-out thread.
  void DisconnectFromInputThread();
  bool OnOwnThread() const;
  double StandbyElapsedMs() const;

  std::shared_ptr<InputDevices::HidDevice> hDevice;
  mutable std::mutex macLock;  // guards macAddress (re-read on the input thread)
  std::string macAddress = BlankSerial;
  std::string displayName;
  VidPidFeatureSet featureSet;
  ConnectionType connectionType = ConnectionType::USB;
  InputDeviceType deviceType = InputDeviceType::DS4;
  int deviceSlotNumber = -1;

  DS4State currentState;   // written only by the input thread
  DS4State previousState;  // written only by the input thread
  mutable std::mutex stateLock;  // guards the published copies; held for one copy at a time
  DS4State publishedCurrent;
  DS4State publishedPrevious;
  DS4Touchpad touchpad;
  Brackenfold::DS4SixAxis sixAxis;
  std::unique_ptr<DS4ControllerOptions> options;
  std::unique_ptr<GyroMouseSens> gyroMouseSens;

  std::vector<uint8_t> inputReport;
  std::vector<uint8_t> btInputReport;
  std::vector<uint8_t> outputReport;
  std::vector<uint8_t> pendingOutputReport;
  int btOutputLength = 334;
  std::array<uint8_t, 6> gyroBytes{};
  std::array<uint8_t, 6> accelBytes{};
  const std::array<uint8_t, 1> outputCrcHeader{0xA2};
  uint32_t inputCrcSeed = 0x8C2C830C;
  uint8_t outputReportId = 0x11;
  uint8_t outputFlagsByte = 0x07;

  // Threads. Every thread is stopped and joined by StopUpdate / StopOutputUpdate from a
  // thread that is not one of them.
  std::thread inputThread;
  std::thread timeoutThread;
  std::thread outputCopyThread;
  // Ids of the running threads, stored by each thread as it starts (read by OnOwnThread).
  std::atomic<std::thread::id> inputThreadId{}, timeoutThreadId{}, outputCopyThreadId{};
  std::atomic<bool> inputThreadRunning{false};
  std::atomic<bool> exitInputThread{false};
  std::atomic<bool> exitOutputThread{false};
  std::atomic<bool> timeoutArmed{false};
  std::atomic<bool> timeoutDone{false};
  std::mutex timeoutWaitLock;  // pairs the time-out thread's sleep with its wake-up
  std::condition_variable timeoutWake;
  std::atomic<int> crcErrorCount{0};
  std::mutex inputDoneLock;  // pairs inputThreadRunning with the stopping thread's wait
  std::condition_variable inputDone;
  bool updateStarted = false;  // StartUpdate ran once; a pad is never restarted
  mutable std::mutex threadNamesLock;
  std::vector<std::string> threadNames;
  std::mutex threadControlLock;  // serialises StartUpdate and StopUpdate

  std::atomic<int> battery{0};
  std::atomic<bool> charging{false};
  std::atomic<uint8_t> rawBatteryByte{0xFF};
  std::atomic<bool> synced{false};
  std::atomic<bool> runCalibration{true};
  std::atomic<bool> isDisconnecting{false};
  bool timeStampInitialised = false;
  int previousTimeStamp = 0;
  uint32_t timeStampDelta = 0;
  double cycleElapsedMs = 0.0;
  std::chrono::steady_clock::time_point previousCycleStamp{};
  bool havePreviousCycleStamp = false;
  Korvalin::DateTime readTime{0, Korvalin::DateTimeKind::Utc};
  std::atomic<bool> performStateMerge{false};
  std::atomic<bool> primaryDevice{true};
  std::atomic<bool> outputMapGyro{true};

  // Output state. hapticsLock guards the two haptic states, which other threads set.
  mutable std::mutex hapticsLock;
  DS4HapticState requestedHaptics;
  DS4HapticState outputHaptics;
  // The monitor of pendingOutputReport: held while an output report is built and written
  // (by the input thread, the time-out thread or set-up), and by the output-copy thread.
  std::mutex outputReportLock;
  std::condition_variable outputReportPulse;
  bool outputReportPulsed = false;
  std::mutex outputLock;  // serialises StopOutputUpdate
  bool standbyRunning = false;
  std::chrono::steady_clock::time_point standbyStarted{};

  std::recursive_mutex eventQueueLock;  // queued actions run under it and may queue more
  std::deque<std::function<void()>> eventQueue;
  std::atomic<bool> hasQueuedEvents{false};

 private:
  DeviceEvent removal_;
  DeviceEvent batteryChanged_;
};

}  // namespace Brackenfold::InputDevices
