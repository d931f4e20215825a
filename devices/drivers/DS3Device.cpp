#include "devices/drivers/DS3Device.h"

#include <algorithm>
#include <chrono>

#include "settings/Log.h"
#include "native/Console.h"

namespace Brackenfold::InputDevices {

namespace {

namespace Layout = Ds3Layout;
using Korvalin::Native::MonotonicClock;

constexpr auto kPollPeriod = std::chrono::milliseconds(1);
constexpr int kWriteTimeoutMs = 3000;

// A negative capability length counts as 0; cast straight to size_t it would become a huge number
// and pass the minimum-length checks in PostInit.
size_t Length(int16_t capsLength) { return static_cast<size_t>(std::max<int>(capsLength, 0)); }

}  // namespace

DS3Device::DS3Device(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName, VidPidFeatureSet featureSet)
    : DS4Device(std::move(hidDevice), std::move(disName), featureSet) {}

// StopUpdate joins the worker, which a thread cannot do to itself, so it is skipped when the
// release happens on one of the pad's own threads.
DS3Device::~DS3Device() {
  // Here, while the override of StopOutputUpdate can still run (the base's destructor then
  // finds everything stopped).
  if (!OnOwnThread()) StopUpdate();
}

ConnectionType DS3Device::DetermineConnectionType(const InputDevices::HidDevice& hidDevice) {
  return ConnectionProbes::ByBthPs3Parent(hidDevice);
}

void DS3Device::PostInit() {
  connectionType = DetermineConnectionType(*hDevice);
  const std::string mac = hDevice->GenerateFakeHwSerial();
  {
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  deviceType = InputDeviceType::DS3;
  gyroMouseSens = std::make_unique<GyroMouseSens>();

  const auto& caps = hDevice->Capabilities();
  const size_t featureLength = Length(caps.FeatureReportByteLength);
  const size_t outputLength = Length(caps.OutputReportByteLength);
  if (featureLength < Layout::In::Length) {
    // No poll could ever be decoded: the pad is not taken.
    Korvalin::Log::WriteLine("DualShock 3 {0}: its feature report holds {1} bytes, fewer than the {2} it must; not used",
                             Korvalin::Log::Args{mac, std::to_string(featureLength), std::to_string(Layout::In::Length)});
    output.Exit();
    // Returning before pollWorker exists keeps the pad idle: StartUpdate finds no worker and
    // starts nothing.
    return;
  }
  featureBuffer_.assign(featureLength, 0);
  // A short output report does not refuse the pad. Input still works, and both output paths check
  // this flag before they write.
  outputUsable_ = outputLength >= Layout::Out::Length;
  if (!outputUsable_)
    Korvalin::Log::WriteLine("DualShock 3 {0}: its output report holds {1} bytes, fewer than the {2} it must; no rumble",
                             Korvalin::Log::Args{mac, std::to_string(outputLength), std::to_string(Layout::Out::Length)});
  {
    std::lock_guard guard(output.Lock());
    output.pending.assign(outputLength, 0);
  }
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(outputLength));

  pollWorker = std::make_unique<Korvalin::PeriodicWorker>(
      Korvalin::PeriodicWorker::Options{.name = "DS3 Input thread: " + mac, .period = kPollPeriod, .passAtStart = false},
      Korvalin::PeriodicWorker::Pass([this] {
        if (PollOnce()) return Korvalin::PeriodicWorker::Next::Period();
        pollWorker->Stop();  // on its own thread: only asks; StopUpdate joins it
        return Korvalin::PeriodicWorker::Next::WhenWoken();
      }));
}

void DS3Device::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  if (updateStarted || !pollWorker) {
    Korvalin::Native::ConsoleWrite("Thread already running for DS4: " + MacAddress() + "\n");
    return;
  }
  updateStarted = true;
  pollWorker->Start();
}

void DS3Device::StopOutputUpdate() { SendEmptyOutputReport(); }

bool DS3Device::DisconnectWireless(bool) { return false; }
bool DS3Device::DisconnectBT(bool) { return false; }
bool DS3Device::DisconnectDongle(bool) { return false; }

bool DS3Device::PollOnce() {
  if (exitInputThread || featureBuffer_.size() < Layout::In::Length) return false;  // stopping, or refused at set-up
  if (!loopStarted_) {
    loopStarted_ = true;
    hDevice->SetNumInputBuffers(3);
    sixAxis.ResetContinuousCalibration();
    resend_.Restart(MonotonicClock::now());
  }

  featureBuffer_[Layout::In::ReportId] = 0;
  if (!hDevice->readFeatureData(featureBuffer_)) {
    exitInputThread = true;
    DisconnectFromInputThread();
    return false;
  }

  const auto stamp = MonotonicClock::now();
  const double elapsedMs =
      havePreviousPoll_ ? std::chrono::duration<double, std::milli>(stamp - previousPoll_).count() : 0.0;
  previousPoll_ = stamp;
  havePreviousPoll_ = true;

  const bool readBattery = !HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading);
  Ds3Decoded decoded;
  if (!DecodeDs3Input({featureBuffer_, readBattery, battery.load(), UtcNow(), elapsedMs}, previousState, decoded))
    return true;  // unreachable: set-up refuses a pad whose feature report is too short
  currentState = std::move(decoded.state);
  DS4State& cs = currentState;

  if (readBattery && decoded.charging != charging) charging = decoded.charging;
  if (decoded.batteryPercent != battery) {
    battery = decoded.batteryPercent;
    if (readBattery) {
      ds3BatteryChanged_.Raise(this);
      outputDirty_ = true;
    }
  }

  sixAxis.handleDS3Sixaxis(decoded.gyro, decoded.accel, cs, decoded.elapsedSeconds);
  snapshots.PublishCurrent(cs);

  {
    std::lock_guard guard(output.Lock());
    if (PrepareOutReport()) {
      if (WriteReport(output.pending)) {
        std::lock_guard haptics(hapticsLock);
        outputHaptics.RumbleChanged = false;
        previousOutputState_ = outputHaptics;
        outputDirty_ = false;
        writeFailing_ = false;
      } else if (!writeFailing_) {
        // Kept due: the next poll writes it again, so a lost motor-off is not lost for good.
        writeFailing_ = true;
        Korvalin::Log::WriteLine("DualShock 3 {0}: an output report could not be written; retrying",
                                 Korvalin::Log::Args{MacAddress()});
      }
    }
    std::lock_guard haptics(hapticsLock);
    outputHaptics.RumbleChanged = false;
  }

  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
  return true;
}

bool DS3Device::PrepareOutReport() {
  MergeStates();
  if (!outputUsable_ || HasFlag(featureSet, VidPidFeatureSet::NoOutputData)) {
    outputDirty_ = false;
    return false;
  }
  DS4HapticState haptics;
  {
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
  }
  const bool rumbleOn = haptics.IsRumbleSet();
  BuildDs3OutputReport(output.pending, {haptics.Rumble.RightLightFastMotor, haptics.Rumble.LeftHeavySlowMotor, 0});

  const auto now = MonotonicClock::now();
  if (haptics.RumbleChanged || !(haptics == previousOutputState_)) {
    outputDirty_ = true;
    if (rumbleOn)
      resend_.Restart(now);
    else
      resend_.Stop();
  } else if (rumbleOn && resend_.Due(now)) {
    outputDirty_ = true;
    resend_.Restart(now);
  }
  return outputDirty_;
}

bool DS3Device::WriteReport(std::span<const uint8_t> report) {
  return hDevice->WriteOutputReportViaInterrupt(report, kWriteTimeoutMs);
}

void DS3Device::SendEmptyOutputReport() {
  if (!outputUsable_ || HasFlag(featureSet, VidPidFeatureSet::NoOutputData)) return;
  // Built apart from the poll thread's buffer; the write lock keeps the two writes apart.
  std::lock_guard guard(output.Lock());
  // The finished report is not all zeros: the builder still fills the header, durations and light
  // blocks, with both motors and the light mask at 0.
  std::vector<uint8_t> report(output.pending.size(), 0);
  if (!BuildDs3OutputReport(report, {})) return;
  WriteReport(report);
}

}  // namespace Brackenfold::InputDevices
