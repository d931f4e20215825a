#include "devices/DS4Device.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/ByteOrder.h"
#include "devices/Crc32.h"
#include "native/Console.h"

namespace Brackenfold::InputDevices {

namespace Le = Korvalin::Le;

namespace {

namespace Layout = Ds4Layout;
using Korvalin::Native::MonotonicClock;

constexpr int kCrcErrorLimit = 10;
constexpr auto kTimeoutPeriod = std::chrono::milliseconds(3000);

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

}  // namespace

Korvalin::DateTime DS4Device::UtcNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Ticks are 100 ns, ten million to the second; they are counted from 1970 here and moved to the
  // DateTime epoch below.
  const int64_t ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(now).count();
  return {Korvalin::DateTime::UnixEpochTicks + ticks, Korvalin::DateTimeKind::Utc};
}

namespace {

// ISO 8601 round-trip form of a UTC time: 2026-12-21T21:06:45.1234567Z
std::string RoundTripText(Korvalin::DateTime t) {
  // Whole seconds go through the C calendar functions and the rest is printed as seven digits. The
  // split expects a time from 1970 on, since an earlier one would leave a negative remainder.
  const int64_t unixTicks = t.ticks - Korvalin::DateTime::UnixEpochTicks;
  const std::time_t seconds = static_cast<std::time_t>(unixTicks / Korvalin::DateTime::TicksPerSecond);
  const int64_t fraction = unixTicks % Korvalin::DateTime::TicksPerSecond;
  std::tm tm{};
#ifdef _WIN32
  // The two platforms take these arguments in opposite order. Both forms fill the local tm instead
  // of a buffer shared between threads.
  gmtime_s(&tm, &seconds);
#else
  gmtime_r(&seconds, &tm);
#endif
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(fraction));
  return text;
}

}  // namespace

std::string DS4Device::ReadFailureLine(const std::string& mac, uint32_t error) {
  return mac + " " + RoundTripText(UtcNow()) + "> disconnect due to read failure: " + std::to_string(error);
}

DS4Device::DS4Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet)
    : hDevice(std::move(hidDevice)), displayName(std::move(disName)), featureSet(featureSet) {
  runCalibration = !HasFlag(featureSet, VidPidFeatureSet::NoGyroCalib);
}

DS4Device::~DS4Device() {
  if (OnOwnThread()) {
    // Only reachable when a handler on one of the pad's own threads drops the last
    // reference; the registry keeps removed pads until another thread has joined them.
    ConsoleLine("DS4 device " + MacAddress() + " released on its own thread; its threads are left to end by themselves");
    // Joining here would make a thread wait for itself, so the slots are detached instead.
    ThreadSet::Detach(inputThread);
    ThreadSet::Detach(timeoutThread);
    ThreadSet::Detach(outputCopyThread);
    if (pollWorker) {
      // A worker cannot be left to end by itself: it is asked to stop and kept (not freed)
      // for its thread, which is still inside it.
      pollWorker->Stop();
      static_cast<void>(pollWorker.release());
    }
    return;
  }
  StopUpdate();
}

// The input report length decides first: any value but 64, 0 included, counts as Bluetooth. Among
// the 64-byte devices, 22 feature data indices mark the wireless adapter.
ConnectionType DS4Device::HidConnectionType(const InputDevices::HidDevice& hidDevice) {
  const auto& caps = hidDevice.Capabilities();
  if (caps.InputReportByteLength != 64) return ConnectionType::BT;
  if (caps.NumberFeatureDataIndices == 22) return ConnectionType::SONYWA;
  return ConnectionType::USB;
}

DS4Device::Token DS4Device::AddRemoval(DeviceHandler handler) { return removal_.Add(std::move(handler)); }
void DS4Device::RemoveRemoval(Token token) { removal_.Remove(token); }
DS4Device::Token DS4Device::AddBatteryChanged(DeviceHandler handler) { return batteryChanged_.Add(std::move(handler)); }

std::string DS4Device::MacAddress() const {
  std::lock_guard guard(macLock);
  return macAddress;
}

// A Bluetooth pad with OnlyInputData0x01 is read like a USB pad: RunInputCycle uses inputReport
// for it and makes no CRC check.
bool DS4Device::BluetoothInputLayout() const {
  return connectionType == ConnectionType::BT && !HasFlag(featureSet, VidPidFeatureSet::OnlyInputData0x01);
}

bool DS4Device::BluetoothOutputLayout() const {
  return connectionType == ConnectionType::BT && !HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05);
}

void DS4Device::PostInit() {
  // Comes first, because the layout tests, the buffer sizes and the calibration request below all
  // depend on it.
  connectionType = HidConnectionType(*hDevice);
  {
    // The device is read before macLock is taken, so callers of MacAddress() do not wait for
    // device I/O.
    const std::string mac = hDevice->ReadSerial(SerialReportID());
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  deviceType = InputDeviceType::DS4;
  gyroMouseSens = std::make_unique<GyroMouseSens>();
  options = std::make_unique<DS4ControllerOptions>(deviceType);

  // A negative length would become a huge size_t in the cast, so it is raised to 0 first.
  const size_t deviceOutputLength = static_cast<size_t>(std::max<int>(hDevice->Capabilities().OutputReportByteLength, 0));
  size_t outputLength = 0;
  switch (connectionType) {
    case ConnectionType::USB:
    case ConnectionType::SONYWA:
      inputReport.assign(Layout::In::UsbLength, 0);
      // A device whose capabilities could not be read (length 0) still gets a buffer the
      // builder can fill.
      outputLength = std::max(deviceOutputLength, Layout::Out::UsbLength);
      if (connectionType == ConnectionType::USB) {
        synced = true;
      } else {
        // With the blank serial the adapter counts as having no pad, and the calibration read
        // below is skipped.
        synced = isValidSerial();
        runCalibration = synced.load();
      }
      break;
    case ConnectionType::BT:
      btInputReport.assign(Layout::BtIn::BufferLength, 0);
      // Needed only when this Bluetooth pad is read in the USB layout; otherwise reads go to
      // btInputReport and are decoded there.
      if (!BluetoothInputLayout()) inputReport.assign(Layout::BtIn::UsbLayoutLength, 0);
      if (HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05)) {
        outputLength = std::max(deviceOutputLength, Layout::Out::OnlyOutput05MinLength);
        btOutputLength = static_cast<int>(outputLength);
      } else {
        outputLength = Layout::Out::BtBufferLength;
        btOutputLength = static_cast<int>(Layout::Out::BtLength);
      }
      synced = isValidSerial();
      break;
  }
  {
    // Both buffers get the same length because they are compared and copied whole. Until this
    // point sendOutputReport finds pending empty and returns.
    std::lock_guard guard(output.Lock());
    output.written.assign(outputLength, 0);
    output.pending.assign(outputLength, 0);
  }

  if (runCalibration) RefreshCalibration();
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(outputLength));
  // Forced, so the pad gets a first report whatever the comparison says. The last argument is
  // false: a failed write during set-up does not shut down the output side.
  sendOutputReport(true, true, false);
}

void DS4Device::RefreshCalibration() {
  namespace C = Layout::Calibration;
  std::vector<uint8_t> calibration(C::Length, 0);
  const bool bluetooth = connectionType == ConnectionType::BT;
  // Byte 0 names the feature report to fetch, and the Bluetooth and USB requests use different
  // IDs.
  calibration[0] = bluetooth ? C::BtReportId : C::UsbReportId;
  if (bluetooth) {
    // Up to five reads, ending at the first whose checksum matches. After five mismatches the data
    // of the last read is what goes on to sixAxis.
    for (int attempt = 0; attempt < 5; ++attempt) {
      // Clears all but the report ID, so no bytes of the previous attempt remain if a read fills
      // less.
      std::fill(calibration.begin() + 1, calibration.end(), uint8_t{0});
      hDevice->readFeatureData(calibration);
      const uint32_t expected = Le::U32(calibration, C::Crc);
      // The checksum covers the bytes before its own field, so the field's offset C::Crc is also
      // the byte count. The seed already accounts for a header byte that is not in the buffer.
      const uint32_t computed = ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::FeatureSeedA3, calibration, 0, C::Crc);
      if (expected == computed) break;
    }
  } else {
    hDevice->readFeatureData(calibration);
  }
  sixAxis.setCalibrationData(calibration, connectionType == ConnectionType::USB);
  // The gyro fix is tried for this one vendor and product pair, and only over Bluetooth.
  if (bluetooth && hDevice->Attributes().VendorId == 0x054C && hDevice->Attributes().ProductId == 0x05C4) {
    if (sixAxis.fixupInvertedGyroAxis())
      AppLogger::LogToGui("Automatically fixed inverted YAW gyro axis in DS4 v.1 BT gamepad (" + MacAddress() + ")", false);
  }
}

std::vector<std::string> DS4Device::RunningThreadNames() const {
  auto names = threads.Names();
  if (pollWorker && pollWorker->Running()) names.push_back(pollWorker->Name());
  return names;
}

void DS4Device::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  if (updateStarted) return;
  updateStarted = true;
  const std::string mac = MacAddress();
  if (connectionType == ConnectionType::BT) {
    // A whole period without a report: one forced report (a pad that is gone fails it).
    StartSilenceWatch("DS4 Timeout thread: " + mac, [this] { sendOutputReport(true, true, true); });
  } else {
    {
      // The copy of the pending report made at start is the change baseline of later reports.
      std::lock_guard guard(output.Lock());
      output.written = output.pending;
    }
    threads.Start(outputCopyThread, "DS4 Arr Copy thread: " + mac, [this] { output.CopyLoop(); });
  }
  StartInputThread("DS4 Input thread: " + mac, [this] { performDs4Input(); });
}

void DS4Device::StartInputThread(std::string name, std::function<void()> body) {
  threads.Start(inputThread, std::move(name), std::move(body));
}

bool DS4Device::OnOwnThread() const {
  return threads.OnOwnThread({&inputThread, &timeoutThread, &outputCopyThread}) ||
         (pollWorker && pollWorker->OnWorkerThread());
}

void DS4Device::StopInputAndTimeoutThreads() {
  if (pollWorker) {
    exitInputThread = true;
    pollWorker->Stop();  // finishes the poll in progress, then joins
  }
  if (inputThread.Joinable() && !inputThread.IsCurrentThread()) {
    exitInputThread = true;
    // The stop holds until the join: a read the loop issues just after it fails at once
    // instead of waiting for a report that may never come.
    hDevice->StopReads();
    threads.Join(inputThread);
    hDevice->ResumeReads();
  }
  if (timeoutThread.Joinable()) {
    timeoutStop.Stop();
    threads.Join(timeoutThread);
  }
}

void DS4Device::StopUpdate() {
  // A pad thread that went on from here would join itself and never return.
  if (OnOwnThread()) {
    ConsoleLine("StopUpdate called on a thread of pad " + MacAddress() + "; ignored");
    return;
  }
  {
    std::lock_guard control(threadControlLock);
    // An exception is logged and swallowed here so that StopOutputUpdate below still runs.
    try {
      StopInputAndTimeoutThreads();
    } catch (const std::exception& e) {
      ConsoleLine(e.what());
    }
  }
  StopOutputUpdate();
}

void DS4Device::StopOutputUpdate() {
  // StopUpdate, a failing input thread and a failed write can all arrive here. The lock lets one
  // of them do the join, and the others then find nothing left to join.
  std::lock_guard guard(outputLock);
  if (!outputCopyThread.Joinable() || outputCopyThread.IsCurrentThread()) return;
  try {
    // The pump must be told to exit first, or the join would wait on a copy loop that has no
    // reason to end.
    output.Exit();
    threads.Join(outputCopyThread);
  } catch (const std::exception& e) {
    ConsoleLine(e.what());
  }
}

// 0xFF is the value before any report, so the pad counts as alive once a decoded report has stored
// a different byte.
bool DS4Device::IsAlive() const { return rawBatteryByte.load() != 0xFF; }

bool DS4Device::DisconnectWireless(bool) { return false; }
bool DS4Device::DisconnectBT(bool) { return false; }
bool DS4Device::DisconnectDongle(bool) { return false; }

DS4State& DS4Device::getCurrentStateRef() { return currentState; }

DS4State DS4Device::getRawCurrentState() const { return snapshots.Current(); }
DS4State DS4Device::getRawPreviousState() const { return snapshots.Previous(); }
void DS4Device::getRawStates(DS4State& current, DS4State& previous) const { snapshots.Both(current, previous); }

// The action runs on the input thread at the end of a cycle that decoded a report. It waits while
// reports are missing, dropped or ignored.
void DS4Device::queueEvent(std::function<void()> act) { actions.Push(std::move(act)); }

void DS4Device::RunRemoval() {
  if (removal_.HasHandlers()) removal_.Raise(this);
}

void DS4Device::updateSerial() {
  hDevice->resetSerial();
  const std::string serial = hDevice->ReadSerial(SerialReportID());
  std::lock_guard guard(macLock);
  if (serial != macAddress) macAddress = serial;
}

// The order matters: the output-copy thread is gone and isDisconnecting is set before the Removal
// handlers run. The time-out thread is only signalled here; StopUpdate joins it.
void DS4Device::DisconnectFromInputThread() {
  StopOutputUpdate();
  isDisconnecting = true;
  RunRemoval();
  timeoutStop.Stop();
}

void DS4Device::StartSilenceWatch(std::string name, std::function<void()> onSilence) {
  threads.Start(timeoutThread, std::move(name), [this, onSilence = std::move(onSilence)] {
    while (timeoutStop.SleepFor(kTimeoutPeriod)) {
      if (!silence.PeriodEnded()) continue;
      if (onSilence) onSilence();
      timedOut_.Raise(this);
    }
  });
}

void DS4Device::performDs4Input() {
  hDevice->SetNumInputBuffers(3);
  bool forceWrite = false;
  sixAxis.ResetContinuousCalibration();
  {
    std::lock_guard guard(output.Lock());
    standby.Restart(MonotonicClock::now());
  }
  while (!exitInputThread) {
    if (!RunInputCycle(forceWrite)) break;
  }
  timeoutStop.Stop();
}

bool DS4Device::RunInputCycle(bool& forceWrite) {
  const bool bluetoothLayout = BluetoothInputLayout();

  auto readFailure = [&](bool bluetoothPath) {
    const uint32_t error = hDevice->LastErrorCode();
    ConsoleLine(ReadFailureLine(MacAddress(), error));
    if (bluetoothPath) {
      AppLogger::LogToGui(MacAddress() + " disconnected due to read failure: " + std::to_string(error), true);
      sendOutputReport(true, true, true);
    }
    DisconnectFromInputThread();
    return false;
  };

  std::span<const uint8_t> report;
  size_t fieldsLength = Layout::In::UsbLength;
  if (bluetoothLayout) {
    const auto status = hDevice->ReadWithFileStream(btInputReport);
    if (status != HidDevice::ReadStatus::Success) return readFailure(true);
    silence.Heard();
    const uint32_t computed =
        ~Crc32Algorithm::CalculateFasterBT78Hash(Crc32Algorithm::InputSeedA1, btInputReport, 0, Layout::BtIn::CrcCovered);
    const uint32_t received = Le::U32(btInputReport, Layout::BtIn::Crc);
    if (computed != received) {
      if (crcErrorCount >= kCrcErrorLimit) {
        AppLogger::LogToGui(MacAddress() + " failed CRC-32 checks " + std::to_string(kCrcErrorLimit) + " times. Disconnecting",
                            true);
        sendOutputReport(true, true, true);
        DisconnectFromInputThread();
        return false;
      }
      ++crcErrorCount;
      return true;  // dropped: no decoding, no output report, no snapshot copy
    }
    crcErrorCount = 0;
    report = std::span<const uint8_t>(btInputReport).subspan(Layout::BtIn::Shift);
    fieldsLength = Layout::In::BluetoothFieldsLength;
  } else {
    const auto status = hDevice->ReadWithFileStream(inputReport);
    if (status != HidDevice::ReadStatus::Success) return readFailure(false);
    silence.Heard();
    report = inputReport;
  }

  const auto stamp = MonotonicClock::now();
  const double cycleElapsedMs =
      havePreviousCycleStamp ? std::chrono::duration<double, std::milli>(stamp - previousCycleStamp).count() : 0.0;
  previousCycleStamp = stamp;
  havePreviousCycleStamp = true;

  if (bluetoothLayout && btInputReport[0] != Layout::BtIn::FullReportId) return true;
  ProcessInputReport(report, fieldsLength, cycleElapsedMs, forceWrite);
  return true;
}

void DS4Device::ProcessInputReport(std::span<const uint8_t> r, size_t fieldsLength, double elapsedMs, bool& forceWrite) {
  Ds4Decoded decoded;
  const Ds4DecodeArgs args{r, fieldsLength, !HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading), UtcNow(), elapsedMs};
  if (!DecodeDs4Input(args, previousState, reportClock, decoded)) {
    AppLogger::LogToGui(MacAddress() + " sent a report of " + std::to_string(r.size()) + " bytes; ignored", true);
    return;
  }
  currentState = std::move(decoded.state);
  reportClock = decoded.clock;
  DS4State& cs = currentState;

  if (args.readBattery && decoded.charging != charging) charging = decoded.charging;
  rawBatteryByte = decoded.rawBattery;
  if (decoded.batteryPercent != battery) {
    battery = decoded.batteryPercent;
    if (args.readBattery) RaiseBatteryChanged();
  }

  if (connectionType == ConnectionType::SONYWA) {
    // Bit 2 of the status byte set means no pad is linked to the adapter; the other bits
    // carry other status and say nothing about the link.
    const bool linked = decoded.dongleLinked;
    if (linked != synced) {
      synced = linked;
      runCalibration = linked;
      SyncChange.Raise(this);
      if (linked) {
        forceWrite = true;
        sixAxis.ResetContinuousCalibration();
      } else {
        {
          std::lock_guard guard(output.Lock());
          standby.Stop();
        }
        sixAxis.StopContinuousCalibration();
      }
    }
  }

  if (decoded.reportedTouchPackets > decoded.touchPackets)
    AppLogger::LogToGui(MacAddress() + " reported " + std::to_string(decoded.reportedTouchPackets) +
                            " touch packets; reading the " + std::to_string(decoded.touchPackets) + " that fit in the report",
                        true);
  const bool isSynced = synced;
  if (isSynced) {
    // The touchpad sees each packet with the snapshot's touch fields as that packet set them.
    for (int k = 0; k < decoded.touchPackets; ++k) {
      const int offset = k * static_cast<int>(Layout::In::TouchPacketSize);
      if (k + 1 == decoded.touchPackets) {
        touchpad.handleTouchpad(r, cs, DS4Touchpad::TouchDataOffset, offset);
      } else {
        DS4State packetView = cs;
        ApplyDs4TouchPacket(r, k, packetView);
        touchpad.handleTouchpad(r, packetView, DS4Touchpad::TouchDataOffset, offset);
      }
    }
    sixAxis.handleSixaxis(r.subspan(Layout::In::Gyro, Layout::In::MotionLength),
                          r.subspan(Layout::In::Accel, Layout::In::MotionLength), cs, decoded.elapsedSeconds);
  }

  snapshots.PublishCurrent(cs);
  sendOutputReport(true, forceWrite, true);
  forceWrite = false;
  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
}

// ---------------------------------------------------------------------------------------
// Output reports.

void DS4Device::setRumble(uint8_t rightLightFastMotor, uint8_t leftHeavySlowMotor) {
  // Only records the request. It reaches the pad when a later sendOutputReport merges it, normally
  // on the next input cycle.
  std::lock_guard guard(hapticsLock);
  requestedHaptics.Rumble.RightLightFastMotor = rightLightFastMotor;
  requestedHaptics.Rumble.LeftHeavySlowMotor = leftHeavySlowMotor;
  // Zero for both motors is marked as a deliberate stop; MergeStates clears the mark when it
  // copies the speeds.
  requestedHaptics.Rumble.MotorsForcedOff = rightLightFastMotor == 0 && leftHeavySlowMotor == 0;
  requestedHaptics.RumbleChanged = true;
}

// Writes to the output state directly and leaves RumbleChanged alone, so it starts no write
// itself. A merged setRumble request replaces the value.
void DS4Device::RightLightFastRumble(uint8_t value) {
  std::lock_guard guard(hapticsLock);
  if (outputHaptics.Rumble.RightLightFastMotor != value) outputHaptics.Rumble.RightLightFastMotor = value;
}

void DS4Device::LeftHeavySlowRumble(uint8_t value) {
  std::lock_guard guard(hapticsLock);
  if (outputHaptics.Rumble.LeftHeavySlowMotor != value) outputHaptics.Rumble.LeftHeavySlowMotor = value;
}

DS4HapticState DS4Device::RequestedHaptics() const {
  std::lock_guard guard(hapticsLock);
  return requestedHaptics;
}

DS4HapticState DS4Device::OutputHaptics() const {
  std::lock_guard guard(hapticsLock);
  return outputHaptics;
}

void DS4Device::MergeStates() {
  std::lock_guard guard(hapticsLock);
  if (requestedHaptics.IsRumbleSet()) {
    requestedHaptics.Rumble.MotorsForcedOff = false;
    outputHaptics.Rumble.LeftHeavySlowMotor = requestedHaptics.Rumble.LeftHeavySlowMotor;
    outputHaptics.Rumble.RightLightFastMotor = requestedHaptics.Rumble.RightLightFastMotor;
    outputHaptics.Rumble.MotorsForcedOff = false;
  }
  // The flag is handed over and cleared under one lock. A request that arrives after the merge
  // sets it again and is picked up by the next send.
  outputHaptics.RumbleChanged = requestedHaptics.RumbleChanged;
  requestedHaptics.RumbleChanged = false;
}

void DS4Device::PrepareOutputReportInner(bool& change, bool& due) {
  // Works on a copy, so threads that set rumble do not wait while the report is built.
  DS4HapticState haptics;
  {
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
  }
  const size_t n = BuildDs4OutputReport(output.pending, haptics, {BluetoothOutputLayout(), outputReportId, outputFlagsByte});
  // Compares just the n bytes of the new report with the last baseline. The size test comes first
  // because std::equal would otherwise read past the end of written.
  if (!change && n > 0)
    change = output.written.size() < n ||
             !std::equal(output.pending.begin(), output.pending.begin() + static_cast<std::ptrdiff_t>(n), output.written.begin());
  // A rumble request makes the report due even when its bytes equal the baseline, for example when
  // the same speeds are set again.
  change = change || haptics.RumbleChanged;
  due = due || change;
}

bool DS4Device::writeOutput() {
  // Bluetooth sends the copy that sendOutputReport has just prepared in written; the other
  // connections send pending as built.
  if (connectionType == ConnectionType::BT) return hDevice->WriteOutputReportViaInterrupt(output.written, 3000);
  return hDevice->WriteOutputReportViaInterrupt(output.pending, 3000);
}

void DS4Device::sendOutputReport(bool /*synchronous*/, bool force, bool quitOutputThread) {
  MergeStates();
  if (HasFlag(featureSet, VidPidFeatureSet::NoOutputData)) return;
  bool written = true;
  bool due = false;
  {
    // One report is built and written at a time: the input thread, the time-out thread and
    // set-up all send through here.
    std::lock_guard guard(output.Lock());
    if (output.pending.empty()) return;  // set-up has not allocated the buffers
    bool change = force;
    const auto now = MonotonicClock::now();
    due = force || standby.Due(now);
    PrepareOutputReportInner(change, due);
    if (due) {
      if (change)
        standby.Stop();
      else
        standby.Restart(now);
      if (connectionType == ConnectionType::BT) {
        output.written = output.pending;
        if (!HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05))
          SealDs4BluetoothOutput(output.written, static_cast<size_t>(btOutputLength));
      }
      written = writeOutput();
    }
  }
  if (due && !written && quitOutputThread) {
    if (!isDisconnecting)
      AppLogger::LogToGui("Gamepad data write connection is lost. Disconnecting the gamepad. LastErrorCode=" +
                              std::to_string(hDevice->LastErrorCode()),
                          true);
    StopOutputUpdate();
    output.Exit();
  }
  std::lock_guard guard(hapticsLock);
  outputHaptics.RumbleChanged = false;
}

}  // namespace Brackenfold::InputDevices
