#pragma once
// The driver of one connected DualShock 4 family pad (the DualShock 4, the Sony wireless
// adapter and the compatible pads of the table), and the base class of every other HID pad
// driver. A driver is a report layout and its pure decode (devices/DS4Report.h), a thin input
// cycle (read, check, decode, publish, raise events, write output), and the owned parts of
// devices/DriverParts.h: its threads, its snapshot publisher, its output pump and its queue of
// actions for the input thread.
//
// Threads: the input thread runs the cycle; a Bluetooth pad has a time-out thread that sends
// a report and raises TimedOut each time no report came for a whole period (once per
// silence, for the whole life of the pad); a USB pad has the output-copy thread. Events are
// raised on the thread named beside them.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "base/PeriodicWorker.h"
#include "devices/DS4Report.h"
#include "devices/DS4SixAxis.h"
#include "devices/DS4State.h"
#include "devices/DriverParts.h"
#include "devices/DS4Touchpad.h"
#include "devices/DeviceOptions.h"
#include "devices/DeviceTable.h"
#include "devices/HidDevice.h"

namespace Brackenfold::InputDevices {

class DS4Device {
 public:
  // Handlers get the sender; they run synchronously on the pad's input thread (TimedOut: on
  // its time-out thread) and must not wait for that thread.
  using DeviceEvent = Korvalin::Event<DS4Device*>;
  using DeviceHandler = DeviceEvent::Handler;
  using Token = DeviceEvent::Token;

  static constexpr const char* BlankSerial = "00:00:00:00:00:00";

  DS4Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet);
  // Stops and joins every thread the pad started (never call it on one of them). A driver
  // that overrides StopOutputUpdate calls StopUpdate in its own destructor, while its
  // override can still run.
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

  virtual void RemoveBatteryChanged(Token token) { batteryChanged_.Remove(token); }
  // Raised when a wireless pad sent no report for a whole time-out period (the pad is then
  // silent until its next report); raised again for each later silence.
  Token AddTimedOut(DeviceHandler handler) { return timedOut_.Add(std::move(handler)); }
  void RemoveTimedOut(Token token) { timedOut_.Remove(token); }
  bool IsSilent() const { return silence.Silent(); }
  // Called on the input thread after each cycle has published its snapshots (both copies
  // hold the new report); handlers must not block.
  SnapshotPublisher::Published::Token AddStatePublished(std::function<void()> handler) {
    return snapshots.Subscribe(std::move(handler));
  }
  void RemoveStatePublished(SnapshotPublisher::Published::Token token) { snapshots.Unsubscribe(token); }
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
  bool ExitOutputThread() const { return output.Exiting(); }
  // A pad that set-up refused (ExitOutputThread) for a reason that will not pass while it
  // stays connected: discovery does not try it again until it leaves.
  virtual bool RefusedForGood() const { return false; }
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
  // Starts the time-out thread: at the end of every period without a read, `onSilence` runs
  // (on that thread) and TimedOut is raised. It ends when timeoutStop is stopped.
  void StartSilenceWatch(std::string name, std::function<void()> onSilence);
  // One cycle of the input loop: read, check, decode, publish. False when the loop must end
  // (read failure or the CRC limit; the pad has then raised Removal).
  bool RunInputCycle(bool& forceWrite);
  // The rest of a cycle after the read and its checks: decodes `report` (USB layout) and
  // runs touch, motion, output, publication and the queued actions.
  void ProcessInputReport(std::span<const uint8_t> report, size_t fieldsLength, double cycleElapsedMs, bool& forceWrite);
  // Builds the pending output report; sets `change` when it differs from the one last
  // written, `due` when it must be written now. Called with output.Lock() held.
  void PrepareOutputReportInner(bool& change, bool& due);
  bool writeOutput();
  void RaiseBatteryChanged() { batteryChanged_.Raise(this); }
  void RaiseTimedOut() { timedOut_.Raise(this); }
  // The current UTC time, and the console line of an input loop that ends on a failed read:
  // MAC, the time in ISO 8601 round-trip form, the error code.
  static Korvalin::DateTime UtcNow();
  static std::string ReadFailureLine(const std::string& mac, uint32_t error);
  // Starts the pad's input thread (every driver keeps its input loop there, so StopUpdate
  // stops it: the loop ends once exitInputThread is set and its pending read is cancelled).
  void StartInputThread(std::string name, std::function<void()> body);
  // Stops the input loop (its reads are stopped until the loop has been joined, then resumed
  // for whoever exchanges reports next) and the time-out thread.
  void StopInputAndTimeoutThreads();
  // The end of the input loop on failure: stop the output side, mark the pad as
  // disconnecting, raise Removal, end the time-out thread.
  void DisconnectFromInputThread();
  bool OnOwnThread() const;
  bool BluetoothInputLayout() const;
  bool BluetoothOutputLayout() const;

  std::shared_ptr<InputDevices::HidDevice> hDevice;
  mutable std::mutex macLock;  // guards macAddress (re-read on the input thread)
  std::string macAddress = BlankSerial;
  std::string displayName;
  VidPidFeatureSet featureSet;
  ConnectionType connectionType = ConnectionType::USB;
  InputDeviceType deviceType = InputDeviceType::DS4;
  int deviceSlotNumber = -1;

  // The owned parts.
  ThreadSet threads;
  ThreadSet::Slot inputThread, timeoutThread, outputCopyThread;
  // A driver that polls its pad instead of waiting for reports runs its input cycle on this
  // worker, made by its PostInit (before the pad is registered) and started by StartUpdate;
  // StopUpdate stops and joins it as it does the input thread.
  std::unique_ptr<Korvalin::PeriodicWorker> pollWorker;
  SnapshotPublisher snapshots;
  OutputPump output;
  ActionQueue actions;

  DS4State currentState;   // written only by the input thread
  DS4State previousState;  // written only by the input thread
  Ds4ReportClock reportClock;  // the input thread's
  DS4Touchpad touchpad;
  Brackenfold::DS4SixAxis sixAxis;
  std::unique_ptr<DS4ControllerOptions> options;
  std::unique_ptr<GyroMouseSens> gyroMouseSens;

  std::vector<uint8_t> inputReport;    // USB-layout reads
  std::vector<uint8_t> btInputReport;  // Bluetooth reads; decoded from byte 2 in place
  int btOutputLength = static_cast<int>(Ds4Layout::Out::BtLength);
  uint8_t outputReportId = Ds4Layout::Out::DefaultBtReportId;
  uint8_t outputFlagsByte = Ds4Layout::Out::DefaultFlags;

  std::atomic<bool> exitInputThread{false};
  // The time-out thread: each completed read marks the pad heard; a period without one
  // makes it silent.
  SilenceRule silence;
  Korvalin::StopSignal timeoutStop;
  std::atomic<int> crcErrorCount{0};
  bool updateStarted = false;  // StartUpdate ran once; a pad is never restarted
  std::mutex threadControlLock;  // serialises StartUpdate and StopUpdate

  std::atomic<int> battery{0};
  std::atomic<bool> charging{false};
  std::atomic<uint8_t> rawBatteryByte{0xFF};
  std::atomic<bool> synced{false};
  std::atomic<bool> runCalibration{true};
  std::atomic<bool> isDisconnecting{false};
  Korvalin::Native::TimePoint previousCycleStamp{};
  bool havePreviousCycleStamp = false;
  std::atomic<bool> performStateMerge{false};
  std::atomic<bool> primaryDevice{true};
  std::atomic<bool> outputMapGyro{true};

  // Output state. hapticsLock guards the two haptic states, which other threads set.
  mutable std::mutex hapticsLock;
  DS4HapticState requestedHaptics;
  DS4HapticState outputHaptics;
  std::mutex outputLock;  // serialises StopOutputUpdate
  // The standby resend clock; guarded by output.Lock().
  ResendClock standby;

 private:
  DeviceEvent removal_;
  DeviceEvent batteryChanged_;
  DeviceEvent timedOut_;
};

}  // namespace Brackenfold::InputDevices
