#include "devices/drivers/DualSenseDevice.h"

#include <algorithm>
#include <vector>

#include "base/ByteOrder.h"
#include "settings/Log.h"
#include "native/Console.h"

namespace Brackenfold::InputDevices {

namespace {

namespace L = DualSenseLayout;
using Korvalin::Native::MonotonicClock;

constexpr int kCrcErrorLimit = 10;
constexpr int kWriteTimeoutMs = 3000;
// The touch data starts at the first contact.
constexpr int kTouchDataOffset = static_cast<int>(L::In::Touch0);

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

}  // namespace

DualSenseDevice::DualSenseDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName,
                                 VidPidFeatureSet featureSet)
    : DS4Device(std::move(hidDevice), std::move(displayName), featureSet) {}

DualSenseDevice::~DualSenseDevice() {
  // While this class's StopOutputUpdate can still run; the base destructor handles a release
  // on one of the pad's own threads.
  if (!OnOwnThread()) StopUpdate();
}

ConnectionType DualSenseDevice::DetermineConnectionType(const InputDevices::HidDevice& hidDevice) {
  // The input report length alone decides: 64 bytes means USB, and any other length is treated as
  // Bluetooth.
  return hidDevice.Capabilities().InputReportByteLength == 64 ? ConnectionType::USB : ConnectionType::BT;
}

bool DualSenseDevice::DisconnectDongle(bool) { return true; }

void DualSenseDevice::PostInit() {
  deviceType = InputDeviceType::DualSense;
  connectionType = DetermineConnectionType(*hDevice);
  {
    const std::string mac = hDevice->ReadSerial(SerialReportID());
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  gyroMouseSens = std::make_unique<GyroMouseSens>();
  options = std::make_unique<DS4ControllerOptions>(deviceType);

  size_t outputLength;
  if (Bluetooth()) {
    inputReport.assign(L::BtIn::Length, 0);
    // Windows takes an output report of the whole length the pad's capabilities give: the
    // report fills the front and the rest stays zero.
    outputLength = std::max<size_t>(L::Out::BtLength, static_cast<size_t>(std::max<int>(hDevice->Capabilities().OutputReportByteLength, 0)));
    serialValid = isValidSerial();
  } else {
    inputReport.assign(L::In::UsbLength, 0);
    const int deviceLength = hDevice->Capabilities().OutputReportByteLength;
    if (deviceLength < static_cast<int>(L::Out::UsbLength)) {
      // A clone that reports a shorter output report than the one the pad takes: writing the
      // whole report would run past what the device accepts.
      outputRefused = true;
      AppLogger::LogToGui("DualSense " + MacAddress() + " reports an output report of " + std::to_string(deviceLength) +
                              " bytes (the report takes " + std::to_string(L::Out::UsbLength) + "); no output for this pad",
                          true);
      Korvalin::Log::WriteLine("DualSense {0}: output report of {1} bytes is too short; rumble and lights are off for this pad",
                               Korvalin::Log::Args{MacAddress(), std::to_string(deviceLength)});
      outputLength = L::Out::UsbLength;
    } else {
      outputLength = static_cast<size_t>(deviceLength);
    }
  }
  {
    std::lock_guard guard(output.Lock());
    output.pending.assign(outputLength, 0);
  }

  if (runCalibration) RefreshCalibration();

  std::vector<uint8_t> firmware(L::Feature::FirmwareLength, 0);
  firmware[0] = L::Feature::FirmwareId;
  const bool read = Bluetooth() ? ReadBTFeatureReport(firmware) : hDevice->readFeatureData(firmware);
  if (read) {
    const uint16_t version = Korvalin::Le::U16(firmware, L::Feature::FirmwareUpdateVersion);
    firmwareUpdateVersion = version;
    if (version < kDualSenseNewFirmwareVersion) newFirmware = false;
  }

  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(outputLength));
  if (Bluetooth()) SendInitialBTOutputReport();
}

// The caller puts the report id in byte 0, so the buffer must not be empty. The rest is zeroed
// before each attempt, so that bytes left by an earlier one cannot pass for a fresh answer. When
// all attempts fail, the buffer holds what the last one left.
bool DualSenseDevice::ReadBTFeatureReport(std::span<uint8_t> buffer) {
  for (int attempt = 0; attempt < L::Feature::Attempts; ++attempt) {
    std::fill(buffer.begin() + 1, buffer.end(), uint8_t{0});
    hDevice->readFeatureData(buffer);  // a failed read leaves a buffer whose CRC does not hold
    if (DualSenseFeatureCrcOk(buffer, buffer.size())) return true;
  }
  AppLogger::LogToGui("Feature report read failure", true);
  return false;
}

void DualSenseDevice::RefreshCalibration() {
  std::vector<uint8_t> calibration(L::Feature::CalibrationLength, 0);
  calibration[0] = L::Feature::CalibrationId;
  if (Bluetooth()) {
    bool ok = false;
    for (int attempt = 0; attempt < L::Feature::Attempts && !ok; ++attempt) {
      std::fill(calibration.begin() + 1, calibration.end(), uint8_t{0});
      hDevice->readFeatureData(calibration);
      ok = DualSenseFeatureCrcOk(calibration, calibration.size());
    }
    // Failure is only logged: the handler below still receives the buffer of the last attempt.
    if (!ok) AppLogger::LogToGui("Gyro Calibration Failed", true);
  } else {
    hDevice->readFeatureData(calibration);
  }
  // The USB layout in both connections; the handler copes with zero and inverted ranges.
  sixAxis.setCalibrationData(calibration, true);
}

void DualSenseDevice::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  const std::string mac = MacAddress();
  if (updateStarted) {
    ConsoleLine("Thread already running for DS4: " + mac);
    return;
  }
  updateStarted = true;
  if (Bluetooth()) {
    // A whole period without a report: the MAC feature report is asked for (a pad that is
    // gone fails it).
    StartSilenceWatch("DualSense Timeout thread: " + mac, [this] {
      std::vector<uint8_t> probe(L::Feature::MacLength, 0);
      probe[0] = L::Feature::MacId;
      hDevice->readFeatureData(probe);
    });
  }
  StartInputThread("DualSense Input thread: " + mac, [this] { ReadInput(); });
}

void DualSenseDevice::ReadInput() {
  hDevice->SetNumInputBuffers(3);
  sixAxis.ResetContinuousCalibration();
  {
    std::lock_guard guard(output.Lock());
    schedule.Start(MonotonicClock::now());
  }
  while (!exitInputThread) {
    if (!RunDualSenseCycle()) break;
  }
  timeoutStop.Stop();
}

// Returns false so that a failing cycle can return this call directly and thereby end the loop in
// ReadInput.
bool DualSenseDevice::ShutDownFromInputThread() {
  exitInputThread = true;
  DisconnectFromInputThread();  // the empty report, disconnecting, Removal, the time-out thread ends
  return false;
}

bool DualSenseDevice::RunDualSenseCycle() {
  const bool bluetooth = Bluetooth();
  const auto status = hDevice->ReadWithFileStream(inputReport);
  if (status != HidDevice::ReadStatus::Success) {
    const uint32_t error = hDevice->LastErrorCode();
    ConsoleLine(ReadFailureLine(MacAddress(), error));
    AppLogger::LogToGui(MacAddress() + " disconnected due to read failure: " + std::to_string(error), true);
    return ShutDownFromInputThread();
  }
  silence.Heard();

  if (bluetooth) {
    if (!DualSenseBtInputCrcOk(inputReport)) {
      currentState.SnapshotNumber = previousState.SnapshotNumber + 1;
      if (crcErrorCount >= kCrcErrorLimit) {
        AppLogger::LogToGui(MacAddress() + " failed CRC-32 checks " + std::to_string(kCrcErrorLimit) + " times. Disconnecting",
                            true);
        return ShutDownFromInputThread();
      }
      ++crcErrorCount;
      return true;  // dropped: no decoding, no output report, no snapshot copy
    }
    crcErrorCount = 0;
  }

  const auto stamp = MonotonicClock::now();
  const double wallElapsedMs =
      havePreviousCycleStamp ? std::chrono::duration<double, std::milli>(stamp - previousCycleStamp).count() : 0.0;
  previousCycleStamp = stamp;
  havePreviousCycleStamp = true;

  if (bluetooth && inputReport[0] != L::BtIn::ReportId) return true;
  ProcessReport(std::span<const uint8_t>(inputReport).subspan(bluetooth ? L::BtIn::Shift : 0), wallElapsedMs);
  return true;
}

void DualSenseDevice::ProcessReport(std::span<const uint8_t> r, double wallElapsedMs) {
  const bool readBattery = !HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading);
  DualSenseDecoded decoded;
  // Decoding builds on the previous snapshot and sensor clock. If it fails, state, clock and
  // battery stay untouched and no output is written in this cycle.
  if (!DecodeDualSenseInput({r, readBattery, UtcNow(), wallElapsedMs}, previousState, sensorClock, decoded)) return;
  currentState = std::move(decoded.state);
  sensorClock = decoded.clock;
  DS4State& cs = currentState;

  // charging is updated before the battery event is raised, so listeners, which run on this
  // thread, see both values of the same report.
  if (readBattery && decoded.charging != charging) charging = decoded.charging;
  if (decoded.batteryPercent != battery) {
    battery = decoded.batteryPercent;
    RaiseBatteryChanged();
  }

  if (serialValid) {
    // The guard covers touch alone: a throwing touch decoder is logged, and motion, publishing and
    // output still follow.
    try {
      touchpad.handleTouchpad(r, cs, kTouchDataOffset, 0);
    } catch (const std::exception& e) {
      AppLogger::LogToGui(MacAddress() + " touch decoding failed: " + e.what(), true);
    }
    sixAxis.handleSixaxis(r.subspan(L::In::Gyro, L::In::MotionLength), r.subspan(L::In::Accel, L::In::MotionLength), cs,
                          decoded.elapsedSeconds);
  }

  snapshots.PublishCurrent(cs);
  WriteOutputIfDue();
  // Copied only after both handlers have worked on currentState, since the next decode starts from
  // this copy.
  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
}

// The caller must hold output.Lock(); taking it in here as well would lock the mutex twice.
bool DualSenseDevice::WriteLocked(std::span<const uint8_t> report) {
  return hDevice->WriteOutputReportViaInterrupt(report, kWriteTimeoutMs);
}

void DualSenseDevice::WriteOutputIfDue() {
  MergeStates();
  DS4HapticState haptics;
  {
    // Haptics are copied and the lock released before the write, which may wait up to
    // kWriteTimeoutMs, so threads setting rumble are not held up by a slow pad.
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
  }
  if (!outputRefused) {
    std::lock_guard guard(output.Lock());
    if (schedule.Due(haptics, MonotonicClock::now())) {
      const bool bluetooth = Bluetooth();
      BuildDualSenseOutputReport(output.pending, haptics, {bluetooth, newFirmware.load()});
      // The seal goes on the finished report, so nothing may change the buffer between here and
      // the write.
      if (bluetooth) SealDualSenseBtOutput(output.pending);
      // The schedule is told whether the write succeeded, not merely that it was tried.
      schedule.Written(haptics, WriteLocked(output.pending));
    }
  }
  // The flag is cleared even when no report was due or output is refused; the schedule has already
  // seen it in the copy.
  std::lock_guard guard(hapticsLock);
  outputHaptics.RumbleChanged = false;
}

void DualSenseDevice::SendInitialBTOutputReport() {
  if (outputRefused) return;
  std::lock_guard guard(output.Lock());
  std::vector<uint8_t> report(output.pending.size(), 0);
  BuildDualSenseInitialBtReport(report);
  WriteLocked(report);
}

void DualSenseDevice::SendEmptyOutputReport() {
  if (outputRefused) return;
  std::vector<uint8_t> report;
  {
    // This lock covers only reading the size. It must be released before the second guard below
    // takes the same mutex.
    std::lock_guard guard(output.Lock());
    report.assign(output.pending.size(), 0);
  }
  if (report.empty()) return;  // set-up has not run
  // Built apart from the input thread's buffer: the stopper may run while a cycle builds.
  BuildDualSenseEmptyReport(report, Bluetooth());
  std::lock_guard guard(output.Lock());
  WriteLocked(report);
}

void DualSenseDevice::StopOutputUpdate() {
  // The input loop's failure paths send it on the input thread; a stopper sends it once more
  // after the loop has ended, and later stops of the same pad send nothing further.
  if (!OnOwnThread() && stopperSentEmpty.exchange(true)) return;
  SendEmptyOutputReport();
}

}  // namespace Brackenfold::InputDevices
