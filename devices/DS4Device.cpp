#include "devices/DS4Device.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "devices/Crc32.h"
#include "native/Console.h"

namespace Brackenfold::InputDevices {

namespace {

constexpr int kCrcErrorLimit = 10;
constexpr double kStandbyResendMs = 4000.0;
constexpr auto kTimeoutPeriod = std::chrono::milliseconds(3000);

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

Korvalin::DateTime UtcNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(now).count();
  return {Korvalin::DateTime::UnixEpochTicks + ticks, Korvalin::DateTimeKind::Utc};
}

// ISO 8601 round-trip form of a UTC time: 2026-12-21T21:06:45.1234567Z
std::string RoundTripText(Korvalin::DateTime t) {
  const int64_t unixTicks = t.ticks - Korvalin::DateTime::UnixEpochTicks;
  const std::time_t seconds = static_cast<std::time_t>(unixTicks / Korvalin::DateTime::TicksPerSecond);
  const int64_t fraction = unixTicks % Korvalin::DateTime::TicksPerSecond;
  std::tm tm{};
#ifdef _WIN32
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

DS4Device::DS4Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet)
    : hDevice(std::move(hidDevice)), displayName(std::move(disName)), featureSet(featureSet) {
  runCalibration = !HasFlag(featureSet, VidPidFeatureSet::NoGyroCalib);
}

DS4Device::~DS4Device() {
  if (OnOwnThread()) {
    // Only reachable when a handler on one of the pad's own threads drops the last
    // reference; the registry keeps removed pads until another thread has joined them.
    ConsoleLine("DS4 device " + MacAddress() + " released on its own thread; its threads are left to end by themselves");
    if (inputThread.joinable()) inputThread.detach();
    if (timeoutThread.joinable()) timeoutThread.detach();
    if (outputCopyThread.joinable()) outputCopyThread.detach();
    return;
  }
  StopUpdate();
}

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

void DS4Device::PostInit() {
  connectionType = HidConnectionType(*hDevice);
  {
    const std::string mac = hDevice->ReadSerial(SerialReportID());
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  deviceType = InputDeviceType::DS4;
  gyroMouseSens = std::make_unique<GyroMouseSens>();
  options = std::make_unique<DS4ControllerOptions>(deviceType);

  const int deviceOutputLength = std::max<int>(hDevice->Capabilities().OutputReportByteLength, 0);
  switch (connectionType) {
    case ConnectionType::USB:
    case ConnectionType::SONYWA: {
      inputReport.assign(64, 0);
      // The report layout needs 11 bytes; a device whose capabilities could not be read
      // (length 0) still gets a buffer the builder can fill.
      const size_t length = static_cast<size_t>(std::max(deviceOutputLength, 11));
      outputReport.assign(length, 0);
      pendingOutputReport.assign(length, 0);
      if (connectionType == ConnectionType::USB) {
        synced = true;
      } else {
        synced = isValidSerial();
        runCalibration = synced.load();
      }
      break;
    }
    case ConnectionType::BT: {
      inputReport.assign(545, 0);
      btInputReport.assign(547, 0);
      if (HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05)) {
        const size_t length = static_cast<size_t>(std::max(deviceOutputLength, 15));
        outputReport.assign(length, 0);
        pendingOutputReport.assign(length, 0);
        btOutputLength = static_cast<int>(length);
      } else {
        outputReport.assign(334, 0);
        pendingOutputReport.assign(334, 0);
        btOutputLength = 78;
      }
      synced = isValidSerial();
      break;
    }
  }

  if (runCalibration) RefreshCalibration();
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(outputReport.size()));
  sendOutputReport(true, true, false);
}

void DS4Device::RefreshCalibration() {
  std::vector<uint8_t> calibration(41, 0);
  const bool bluetooth = connectionType == ConnectionType::BT;
  calibration[0] = bluetooth ? 0x05 : 0x02;
  if (bluetooth) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::fill(calibration.begin() + 1, calibration.end(), uint8_t{0});
      hDevice->readFeatureData(calibration);
      const uint32_t expected = uint32_t(calibration[37]) | (uint32_t(calibration[38]) << 8) |
                                (uint32_t(calibration[39]) << 16) | (uint32_t(calibration[40]) << 24);
      const uint32_t computed = ~Crc32Algorithm::CalculateBasicHash(Crc32Algorithm::FeatureSeedA3, calibration, 0, 37);
      if (expected == computed) break;
    }
  } else {
    hDevice->readFeatureData(calibration);
  }
  sixAxis.setCalibrationData(calibration, connectionType == ConnectionType::USB);
  if (bluetooth && hDevice->Attributes().VendorId == 0x054C && hDevice->Attributes().ProductId == 0x05C4) {
    if (sixAxis.fixupInvertedGyroAxis())
      AppLogger::LogToGui("Automatically fixed inverted YAW gyro axis in DS4 v.1 BT gamepad (" + MacAddress() + ")", false);
  }
}

std::thread DS4Device::StartNamedThread(std::string name, std::function<void()> body, std::atomic<std::thread::id>& idSlot) {
  {
    std::lock_guard guard(threadNamesLock);
    threadNames.push_back(name);
  }
  return std::thread([this, name = std::move(name), body = std::move(body), &idSlot] {
    idSlot = std::this_thread::get_id();
    body();
    std::lock_guard guard(threadNamesLock);
    auto it = std::find(threadNames.begin(), threadNames.end(), name);
    if (it != threadNames.end()) threadNames.erase(it);
  });
}

std::vector<std::string> DS4Device::RunningThreadNames() const {
  std::lock_guard guard(threadNamesLock);
  return threadNames;
}

void DS4Device::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  if (updateStarted) return;
  updateStarted = true;
  const std::string mac = MacAddress();
  if (connectionType == ConnectionType::BT) {
    timeoutThread = StartNamedThread("DS4 Timeout thread: " + mac, [this] { TimeoutTestThread(); }, timeoutThreadId);
  } else {
    {
      // The copy of the pending report made at start is the change baseline of later reports.
      std::lock_guard output(outputReportLock);
      outputReport = pendingOutputReport;
    }
    outputCopyThread = StartNamedThread("DS4 Arr Copy thread: " + mac, [this] { OutReportCopy(); }, outputCopyThreadId);
  }
  StartInputThread("DS4 Input thread: " + mac, [this] { performDs4Input(); });
}

void DS4Device::StartInputThread(std::string name, std::function<void()> body) {
  inputThreadRunning = true;
  inputThread = StartNamedThread(
      std::move(name),
      [this, body = std::move(body)] {
        body();
        {
          std::lock_guard guard(inputDoneLock);
          inputThreadRunning = false;
        }
        inputDone.notify_all();
      },
      inputThreadId);
}

bool DS4Device::OnOwnThread() const {
  const auto self = std::this_thread::get_id();
  return inputThreadId.load() == self || timeoutThreadId.load() == self || outputCopyThreadId.load() == self;
}

void DS4Device::StopInputAndTimeoutThreads() {
  if (inputThread.joinable()) {
    exitInputThread = true;
    // Cancel until the loop has left its read: a read started just after a cancel would
    // otherwise block until the next report.
    std::unique_lock lock(inputDoneLock);
    while (inputThreadRunning) {
      lock.unlock();
      hDevice->CancelIO();
      lock.lock();
      inputDone.wait_for(lock, std::chrono::milliseconds(20), [&] { return !inputThreadRunning; });
    }
    lock.unlock();
    inputThread.join();
    // A joined thread's id may be handed to a new thread: forget it, or that thread would
    // pass for one of the pad's own.
    inputThreadId = std::thread::id();
  }
  if (timeoutThread.joinable()) {
    {
      std::lock_guard guard(timeoutWaitLock);
      timeoutDone = true;
    }
    timeoutWake.notify_all();
    timeoutThread.join();
    timeoutThreadId = std::thread::id();
  }
}

void DS4Device::StopUpdate() {
  if (OnOwnThread()) {
    ConsoleLine("StopUpdate called on a thread of pad " + MacAddress() + "; ignored");
    return;
  }
  {
    std::lock_guard control(threadControlLock);
    try {
      StopInputAndTimeoutThreads();
    } catch (const std::exception& e) {
      ConsoleLine(e.what());
    }
  }
  StopOutputUpdate();
}

void DS4Device::StopOutputUpdate() {
  std::lock_guard guard(outputLock);
  if (!outputCopyThread.joinable() || outputCopyThreadId.load() == std::this_thread::get_id()) return;
  try {
    {
      std::lock_guard output(outputReportLock);
      exitOutputThread = true;
    }
    outputReportPulse.notify_all();
    outputCopyThread.join();
    outputCopyThreadId = std::thread::id();
  } catch (const std::exception& e) {
    ConsoleLine(e.what());
  }
}

bool DS4Device::IsAlive() const { return rawBatteryByte.load() != 0xFF; }

bool DS4Device::DisconnectWireless(bool) { return false; }
bool DS4Device::DisconnectBT(bool) { return false; }
bool DS4Device::DisconnectDongle(bool) { return false; }

DS4State& DS4Device::getCurrentStateRef() { return currentState; }

DS4State DS4Device::getRawCurrentState() const {
  std::lock_guard guard(stateLock);
  return publishedCurrent;
}

DS4State DS4Device::getRawPreviousState() const {
  std::lock_guard guard(stateLock);
  return publishedPrevious;
}

void DS4Device::getRawStates(DS4State& current, DS4State& previous) const {
  std::lock_guard guard(stateLock);
  current = publishedCurrent;
  previous = publishedPrevious;
}

void DS4Device::PublishCurrentState() {
  std::lock_guard guard(stateLock);
  publishedCurrent = currentState;
}

void DS4Device::FinishCycleCopy() {
  currentState.CopyTo(previousState);
  std::lock_guard guard(stateLock);
  publishedPrevious = previousState;
}

void DS4Device::queueEvent(std::function<void()> act) {
  std::lock_guard guard(eventQueueLock);
  eventQueue.push_back(std::move(act));
  hasQueuedEvents = true;
}

void DS4Device::RunQueuedEvents() {
  if (!hasQueuedEvents) return;
  std::lock_guard guard(eventQueueLock);
  for (size_t count = eventQueue.size(); count > 0 && !eventQueue.empty(); --count) {
    auto action = std::move(eventQueue.front());
    eventQueue.pop_front();
    if (action) action();
  }
  hasQueuedEvents = false;
}

void DS4Device::RunRemoval() {
  if (removal_.HasHandlers()) removal_.Raise(this);
}

void DS4Device::updateSerial() {
  hDevice->resetSerial();
  const std::string serial = hDevice->ReadSerial(SerialReportID());
  std::lock_guard guard(macLock);
  if (serial != macAddress) macAddress = serial;
}

void DS4Device::DisconnectFromInputThread() {
  StopOutputUpdate();
  isDisconnecting = true;
  RunRemoval();
  {
    std::lock_guard guard(timeoutWaitLock);
    timeoutDone = true;
  }
  timeoutWake.notify_all();
}

void DS4Device::TimeoutTestThread() {
  std::unique_lock lock(timeoutWaitLock);
  while (!timeoutDone) {
    if (timeoutArmed) {
      timeoutDone = true;
      lock.unlock();
      sendOutputReport(true, true, true);
      lock.lock();
    } else {
      timeoutArmed = true;
      timeoutWake.wait_for(lock, kTimeoutPeriod, [&] { return timeoutDone.load(); });
    }
  }
}

void DS4Device::OutReportCopy() {
  std::unique_lock lock(outputReportLock);
  while (!exitOutputThread) {
    outputReportPulse.wait(lock, [&] { return exitOutputThread.load() || outputReportPulsed; });
    if (outputReportPulsed && !exitOutputThread) {
      outputReportPulsed = false;
      outputReport = pendingOutputReport;
    }
  }
}

void DS4Device::performDs4Input() {
  hDevice->SetNumInputBuffers(3);
  timeoutArmed = false;
  bool forceWrite = false;
  sixAxis.ResetContinuousCalibration();
  {
    std::lock_guard output(outputReportLock);
    standbyRunning = true;
    standbyStarted = std::chrono::steady_clock::now();
  }
  while (!exitInputThread) {
    if (!RunInputCycle(forceWrite)) break;
  }

  {
    std::lock_guard guard(timeoutWaitLock);
    timeoutDone = true;
  }
  timeoutWake.notify_all();
}

bool DS4Device::RunInputCycle(bool& forceWrite) {
  const bool bluetoothLayout =
      connectionType == ConnectionType::BT && !HasFlag(featureSet, VidPidFeatureSet::OnlyInputData0x01);

  auto readFailure = [&](bool bluetoothPath) {
    const uint32_t error = hDevice->LastErrorCode();
    ConsoleLine(MacAddress() + " " + RoundTripText(UtcNow()) + "> disconnect due to read failure: " + std::to_string(error));
    if (bluetoothPath) {
      AppLogger::LogToGui(MacAddress() + " disconnected due to read failure: " + std::to_string(error), true);
      sendOutputReport(true, true, true);
    }
    DisconnectFromInputThread();
    return false;
  };

  if (bluetoothLayout) {
    const auto status = hDevice->ReadWithFileStream(btInputReport);
    timeoutArmed = false;
    if (status != HidDevice::ReadStatus::Success) return readFailure(true);
    std::copy(btInputReport.begin() + 2, btInputReport.begin() + 547, inputReport.begin());
    const uint32_t computed = ~Crc32Algorithm::CalculateFasterBT78Hash(inputCrcSeed, btInputReport, 0, 74);
    const uint32_t received = uint32_t(btInputReport[74]) | (uint32_t(btInputReport[75]) << 8) |
                              (uint32_t(btInputReport[76]) << 16) | (uint32_t(btInputReport[77]) << 24);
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
  } else {
    const auto status = hDevice->ReadWithFileStream(inputReport);
    if (status != HidDevice::ReadStatus::Success) return readFailure(false);
  }

  const auto stamp = std::chrono::steady_clock::now();
  cycleElapsedMs = havePreviousCycleStamp ? std::chrono::duration<double, std::milli>(stamp - previousCycleStamp).count() : 0.0;
  previousCycleStamp = stamp;
  havePreviousCycleStamp = true;

  if (bluetoothLayout && btInputReport[0] != 0x11) return true;
  ProcessInputReport(cycleElapsedMs, forceWrite);
  return true;
}

void DS4Device::ProcessInputReport(double elapsedMs, bool& forceWrite) {
  const auto& r = inputReport;
  DS4State& cs = currentState;
  readTime = UtcNow();
  cs.SnapshotNumber = previousState.SnapshotNumber + 1;
  cs.ReadTime = readTime;

  cs.LeftStickX = r[1];
  cs.LeftStickY = r[2];
  cs.RightStickX = r[3];
  cs.RightStickY = r[4];
  cs.L2 = r[8];
  cs.L2Copy = r[8];
  cs.R2 = r[9];
  cs.R2Copy = r[9];

  cs.Triangle = (r[5] & 0x80) != 0;
  cs.Circle = (r[5] & 0x40) != 0;
  cs.Cross = (r[5] & 0x20) != 0;
  cs.Square = (r[5] & 0x10) != 0;
  // D-pad hat: 0 up, clockwise in eighths; 8 and above centred.
  static constexpr uint8_t kHat[16] = {0x1, 0x3, 0x2, 0x6, 0x4, 0xC, 0x8, 0x9, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t hat = kHat[r[5] & 0x0F];  // bit 0 up, 1 right, 2 down, 3 left
  cs.DpadUp = (hat & 0x1) != 0;
  cs.DpadRight = (hat & 0x2) != 0;
  cs.DpadDown = (hat & 0x4) != 0;
  cs.DpadLeft = (hat & 0x8) != 0;
  cs.R3 = (r[6] & 0x80) != 0;
  cs.L3 = (r[6] & 0x40) != 0;
  cs.Options = (r[6] & 0x20) != 0;
  cs.Share = (r[6] & 0x10) != 0;
  cs.R2Pressed = (r[6] & 0x08) != 0;
  cs.L2Pressed = (r[6] & 0x04) != 0;
  cs.R1 = (r[6] & 0x02) != 0;
  cs.L1 = (r[6] & 0x01) != 0;
  cs.PS = (r[7] & 0x01) != 0;
  cs.TouchClick = (r[7] & 0x02) != 0;
  cs.TouchClickCopy = cs.TouchClick;
  cs.ReportCounter = static_cast<uint8_t>(r[7] >> 2);

  if (!HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading)) {
    const bool cable = (r[30] & 0x10) != 0;
    if (cable != charging) charging = cable;
    const int percent = std::min((r[30] & 0x0F) * 100 / (charging ? 11 : 8), 100);
    if (percent != battery) {
      battery = percent;
      RaiseBatteryChanged();
    }
    cs.BatteryPercent = static_cast<uint8_t>(battery.load());
    rawBatteryByte = r[30];
  } else {
    rawBatteryByte = 0x0F;
    battery = 99;
    cs.BatteryPercent = 99;
  }

  const int ts = r[10] | (r[11] << 8);
  if (!timeStampInitialised) {
    timeStampInitialised = true;
    timeStampDelta = static_cast<uint32_t>(ts) * 16u / 3u;
  } else if (ts < previousTimeStamp) {
    timeStampDelta = static_cast<uint32_t>(65536 - previousTimeStamp + ts) * 16u / 3u;
  } else {
    timeStampDelta = static_cast<uint32_t>(ts - previousTimeStamp) * 16u / 3u;
  }
  double elapsed;
  if (timeStampDelta != 0) {
    elapsed = timeStampDelta * 0.000001;
    cs.TotalMicroseconds = previousState.TotalMicroseconds + timeStampDelta;
  } else {
    elapsed = elapsedMs * 0.001;
    cs.TotalMicroseconds = previousState.TotalMicroseconds + static_cast<uint64_t>(elapsed * 1000000.0);
  }
  cs.ElapsedSeconds = elapsed;
  cs.ReportTimeStamp16 = static_cast<uint16_t>(ts);
  previousTimeStamp = ts;

  auto contact = [&](size_t at) {
    TouchContact c;
    c.Raw = r[at];
    c.Id = r[at] & 0x7F;
    c.Active = (r[at] & 0x80) == 0;
    c.X = static_cast<uint16_t>(((r[at + 2] & 0x0F) << 8) | r[at + 1]);
    c.Y = static_cast<uint16_t>((r[at + 3] << 4) | (r[at + 2] >> 4));
    return c;
  };
  cs.TouchContact0 = contact(35);
  cs.TouchContact1 = contact(39);

  if (connectionType == ConnectionType::SONYWA) {
    // Bit 2 of byte 31 set means no pad is linked to the adapter; the other bits carry
    // other status and say nothing about the link.
    const bool linked = (r[31] & 0x04) == 0;
    if (linked != synced) {
      synced = linked;
      runCalibration = linked;
      SyncChange.Raise(this);
      if (linked) {
        forceWrite = true;
        sixAxis.ResetContinuousCalibration();
      } else {
        {
          std::lock_guard output(outputReportLock);
          standbyRunning = false;
        }
        sixAxis.StopContinuousCalibration();
      }
    }
  }

  // Touch packets: the count byte is the pad's word, but only the packets that fit in the
  // report are read: a USB-layout report is 64 bytes, and a full Bluetooth report carries 72
  // bytes of it before its CRC. The rest of the Bluetooth buffer is padding, not touches.
  const bool bluetoothLayout =
      connectionType == ConnectionType::BT && !HasFlag(featureSet, VidPidFeatureSet::OnlyInputData0x01);
  const size_t reportLength = std::min(r.size(), bluetoothLayout ? size_t{72} : size_t{64});
  const int maxPackets = static_cast<int>((reportLength - 34) / 9);
  int packets = std::max<int>(r[33], 1);
  if (packets > maxPackets) {
    AppLogger::LogToGui(MacAddress() + " reported " + std::to_string(packets) + " touch packets; reading the " +
                            std::to_string(maxPackets) + " that fit in the report",
                        true);
    packets = maxPackets;
  }
  const bool isSynced = synced;
  for (int k = 0; k < packets; ++k) {
    const size_t off = static_cast<size_t>(9 * k);
    cs.TouchCounter = r[34 + off];
    cs.TouchActive0 = (r[35 + off] & 0x80) == 0;
    cs.TouchId0 = r[35 + off] & 0x7F;
    cs.TouchActive1 = (r[39 + off] & 0x80) == 0;
    cs.TouchId1 = r[39 + off] & 0x7F;
    cs.TouchAny = cs.TouchActive0 || cs.TouchActive1;
    cs.TouchBoth = cs.TouchActive0 && cs.TouchActive1;
    const int x = ((r[37 + off] & 0x0F) << 8) | r[36 + off];
    cs.TouchOnLeft = x < 768;
    cs.TouchOnRight = x >= 768;
    if (isSynced) touchpad.handleTouchpad(r, cs, DS4Touchpad::TouchDataOffset, static_cast<int>(off));
  }

  std::copy_n(r.begin() + 13, 6, gyroBytes.begin());
  std::copy_n(r.begin() + 19, 6, accelBytes.begin());
  if (isSynced) sixAxis.handleSixaxis(gyroBytes, accelBytes, cs, elapsed);

  PublishCurrentState();
  sendOutputReport(true, forceWrite, true);
  forceWrite = false;
  FinishCycleCopy();
  RunQueuedEvents();
}

// ---------------------------------------------------------------------------------------
// Output reports.

void DS4Device::setRumble(uint8_t rightLightFastMotor, uint8_t leftHeavySlowMotor) {
  std::lock_guard guard(hapticsLock);
  requestedHaptics.Rumble.RightLightFastMotor = rightLightFastMotor;
  requestedHaptics.Rumble.LeftHeavySlowMotor = leftHeavySlowMotor;
  requestedHaptics.Rumble.MotorsForcedOff = rightLightFastMotor == 0 && leftHeavySlowMotor == 0;
  requestedHaptics.RumbleChanged = true;
}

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
  outputHaptics.RumbleChanged = requestedHaptics.RumbleChanged;
  requestedHaptics.RumbleChanged = false;
}

double DS4Device::StandbyElapsedMs() const {
  if (!standbyRunning) return 0.0;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - standbyStarted).count();
}

void DS4Device::PrepareOutputReportInner(bool& change, bool& due) {
  DS4HapticState haptics;
  {
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
  }
  auto& p = pendingOutputReport;
  // Bluetooth reports carry two more header bytes; the haptics block is the same after them.
  const bool bluetoothLayout =
      connectionType == ConnectionType::BT && !HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05);
  const size_t at = bluetoothLayout ? 2 : 0;
  if (bluetoothLayout) {
    p[0] = outputReportId;
    p[1] = 0xC0;
    p[3] = outputFlagsByte;
    p[4] = 0x04;
  } else {
    p[0] = 0x05;
    p[1] = outputFlagsByte;
    p[2] = 0x04;
  }
  p[at + 4] = haptics.Rumble.RightLightFastMotor;
  p[at + 5] = haptics.Rumble.LeftHeavySlowMotor;
  p[at + 6] = haptics.Lightbar.Color.Red;
  p[at + 7] = haptics.Lightbar.Color.Green;
  p[at + 8] = haptics.Lightbar.Color.Blue;
  p[at + 9] = haptics.Lightbar.FlashOn;
  p[at + 10] = haptics.Lightbar.FlashOff;
  const size_t n = at + 11;
  if (!change) change = !std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), outputReport.begin());
  change = change || haptics.RumbleChanged;
  due = due || change;
}

bool DS4Device::writeOutput() {
  if (connectionType == ConnectionType::BT) return hDevice->WriteOutputReportViaInterrupt(outputReport, 3000);
  return hDevice->WriteOutputReportViaInterrupt(pendingOutputReport, 3000);
}

void DS4Device::sendOutputReport(bool /*synchronous*/, bool force, bool quitOutputThread) {
  MergeStates();
  if (HasFlag(featureSet, VidPidFeatureSet::NoOutputData)) return;
  bool written = true;
  bool due = false;
  {
    // One report is built and written at a time: the input thread, the time-out thread and
    // set-up all send through here.
    std::lock_guard output(outputReportLock);
    if (pendingOutputReport.empty()) return;  // set-up has not allocated the buffers
    bool change = force;
    due = force || StandbyElapsedMs() >= kStandbyResendMs;
    PrepareOutputReportInner(change, due);
    if (due) {
      if (change) {
        standbyRunning = false;
      } else {
        standbyRunning = true;
        standbyStarted = std::chrono::steady_clock::now();
      }
      if (connectionType == ConnectionType::BT) {
        outputReport = pendingOutputReport;
        if (!HasFlag(featureSet, VidPidFeatureSet::OnlyOutputData0x05)) {
          const uint32_t seed = ~Crc32Algorithm::Compute(outputCrcHeader);
          const uint32_t crc = ~Crc32Algorithm::CalculateBasicHash(seed, outputReport, 0, btOutputLength - 4);
          const size_t at = static_cast<size_t>(btOutputLength - 4);
          outputReport[at] = static_cast<uint8_t>(crc);
          outputReport[at + 1] = static_cast<uint8_t>(crc >> 8);
          outputReport[at + 2] = static_cast<uint8_t>(crc >> 16);
          outputReport[at + 3] = static_cast<uint8_t>(crc >> 24);
        }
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
    exitOutputThread = true;
  }
  std::lock_guard guard(hapticsLock);
  outputHaptics.RumbleChanged = false;
}

}  // namespace Brackenfold::InputDevices
