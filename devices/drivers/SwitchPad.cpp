#include "devices/drivers/SwitchPad.h"

#include "base/Numeric.h"
#include "native/Console.h"
#include "native/Hid.h"
#include "settings/Log.h"

namespace Brackenfold::InputDevices {

namespace {

namespace Sub = Switch::Subcommands;
using Korvalin::Native::MonotonicClock;

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

}  // namespace

SwitchPad::SwitchPad(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName,
                     VidPidFeatureSet featureSet, Traits traits)
    : DS4Device(std::move(hidDevice), std::move(displayName), featureSet), traits_(traits) {
  runCalibration = false;
  // First in the list: the driver's own state is reset before discovery drops the pad.
  AddRemoval([this](DS4Device*) { OnRemoved(); });
}

void SwitchPad::Log(const std::string& text) const {
  Korvalin::Log::WriteLine("{0} {1}: {2}", Korvalin::Log::Args{traits_.logName, MacAddress(), text});
}

bool SwitchPad::Write(std::span<const uint8_t> report) {
  std::lock_guard guard(output.Lock());  // one report written at a time
  if (hDevice->WriteOutputReportViaInterrupt(report, WriteTimeoutMs)) return true;
  if (hDevice->LastErrorCode() == HidDevice::kWriteTimedOutError) writeTimedOut_ = true;
  return false;
}

std::optional<std::vector<uint8_t>> SwitchPad::Subcommand(uint8_t id, std::span<const uint8_t> payload, bool wait) {
  const auto report = Switch::BuildSubcommand(counter_.Next(), id, payload);
  if (!Write(report) || !wait) return std::nullopt;
  // Each read has its own time-out; a pad that keeps sending other reports ends the wait
  // after ReplyMaxReads of them.
  return Switch::AwaitReply(Switch::ReplyMatcher(id, payload), inputBuffer_.size(), ReplyMaxReads,
                            [this](std::span<uint8_t> buffer) {
                              switch (hDevice->ReadWithFileStream(buffer, ReplyTimeoutMs)) {
                                case HidDevice::ReadStatus::Success:
                                  return Switch::ReadOutcome::Report;
                                case HidDevice::ReadStatus::WaitTimedOut:
                                case HidDevice::ReadStatus::NoDataRead:
                                  return Switch::ReadOutcome::TimedOut;
                                default:
                                  return Switch::ReadOutcome::Failed;
                              }
                            });
}

std::optional<std::vector<uint8_t>> SwitchPad::ReadFlash(uint32_t address, uint8_t length, int attempts) {
  const auto payload = Switch::FlashReadPayload(address, length);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (auto reply = Subcommand(Sub::FlashRead, payload)) {
      const auto data = Switch::FlashData(*reply, length);
      if (!data) return std::nullopt;
      return std::vector<uint8_t>(data->begin(), data->end());
    }
    if (!hDevice->IsOpen() || WriteTimedOut()) break;  // gone, or not taking reports
  }
  return std::nullopt;
}

void SwitchPad::StartReader() {
  if (inputThread.Joinable()) return;
  if (connectionType == ConnectionType::BT) StartSilenceWatch(traits_.timeoutThread + MacAddress(), {});
  StartInputThread(traits_.readerThread, [this] { ReadInput(); });
}

void SwitchPad::StopReader() {
  // Joined before a caller exchanges subcommands: the reader would take their replies.
  if (OnOwnThread()) return;
  std::lock_guard control(threadControlLock);
  StopInputAndTimeoutThreads();
}

void SwitchPad::RemoveFromReader() {
  exitInputThread = true;
  DisconnectFromInputThread();  // disconnecting, Removal, the time-out thread ends
}

bool SwitchPad::EndsOnOtherReport(std::span<const uint8_t>) {
  if (++crcErrorCount <= BadReportLimit) return false;
  Log(std::to_string(BadReportLimit + 1) + " reports of another kind in a row; removed");
  return true;
}

void SwitchPad::ReadInput() {
  hDevice->SetNumInputBuffers(3);
  sixAxis.ResetContinuousCalibration();
  while (!exitInputThread) {
    if (hDevice->ReadWithFileStream(inputBuffer_) != HidDevice::ReadStatus::Success) {
      if (exitInputThread) break;  // stopped: the read was cancelled
      const uint32_t error = hDevice->LastErrorCode();
      ConsoleLine(ReadFailureLine(MacAddress(), error));
      Log("read failed (error " + std::to_string(error) + "); removed");
      RemoveFromReader();
      break;
    }
    silence.Heard();
    if (inputBuffer_[0] != Switch::Layout::In::ReportId) {
      if (EndsOnOtherReport(inputBuffer_)) {
        RemoveFromReader();
        break;
      }
      continue;
    }
    crcErrorCount = 0;
    double elapsed = 0.0;
    if (!rateLimit_.Take(MonotonicClock::now(), elapsed)) continue;  // too close behind the last one
    ProcessReport(inputBuffer_, elapsed);
  }
  timeoutStop.Stop();  // the loop has ended
}

void SwitchPad::ProcessReport(std::span<const uint8_t> report, double elapsedSeconds) {
  Switch::Input in;
  if (!Switch::DecodeInput(report, gyroOrigin_, in)) return;
  DS4State& cs = currentState;
  cs.SnapshotNumber = previousState.SnapshotNumber + 1;
  cs.ReportCounter = static_cast<uint8_t>(cs.SnapshotNumber & 0x7F);
  cs.ReadTime = UtcNow();
  cs.ElapsedSeconds = elapsedSeconds;
  cs.TotalMicroseconds =
      previousState.TotalMicroseconds + static_cast<uint64_t>(Korvalin::SaturatingInt(elapsedSeconds * 1e6));

  const int percent = HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading) ? 99 : in.BatteryPercent;
  if (percent != battery) {
    battery = percent;
    RaiseBatteryChanged();
  }
  cs.BatteryPercent = static_cast<uint8_t>(percent);
  if (in.Charging != charging) charging = in.Charging;

  DecodeFields(report, in, elapsedSeconds, cs);

  snapshots.PublishCurrent(cs);
  WriteRumble();
  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
}

void SwitchPad::PublishMotion(const Switch::MotionRaw& m, double elapsedSeconds, DS4State& cs) {
  // A fresh sample each report (published snapshots keep theirs unchanged), whose previous
  // one keeps no chain of its own behind it.
  std::shared_ptr<SixAxis> previous;
  if (previousState.MotionSample) {
    previous = std::make_shared<SixAxis>(*previousState.MotionSample);
    previous->Previous.reset();
  }
  auto sample = std::make_shared<SixAxis>();
  Switch::FillMotionSample(*sample, m, elapsedSeconds, std::move(previous));
  cs.MotionSample = sample;
  sixAxis.FireSixAxisEvent(SixAxisEventArgs{cs.ReadTime, sample});
}

void SwitchPad::Detach() {
  if (!operational_) return;
  // The replies come on the handle the reader reads: it is stopped first, so they reach the
  // waits below and never count as reports of another kind.
  StopReader();
  const bool wait = !OnOwnThread();
  const uint8_t off[] = {0x00}, leave[] = {0x01};
  Subcommand(Sub::Motion, off, wait);
  Subcommand(Sub::Vibration, off, wait);
  Subcommand(Sub::Pairing, leave, wait);
  AfterDetach();
  operational_ = false;
}

bool SwitchPad::DisconnectBT(bool callRemoval) {
  const std::string mac = MacAddress();
  const auto address = Switch::BluetoothAddress(mac);
  auto radios = Korvalin::Native::FindBluetoothRadios();
  if (!address || radios.radios.empty()) {
    // Nothing could drop the pad: it is left connected and working.
    ConsoleLine("Disconnect successful: False");
    Log(address ? "no Bluetooth radio to disconnect it; the pad stays" : "no Bluetooth address to disconnect it by; the pad stays");
    return false;
  }
  Detach();
  bool success = false;
  for (auto& radio : radios.radios) {
    if (radio->DeviceIoControl(Switch::BluetoothDisconnectIoctl, *address, {}).status == Korvalin::Native::HidIoStatus::Ok) {
      success = true;
      break;
    }
  }
  ConsoleLine(std::string("Disconnect successful: ") + (success ? "True" : "False"));
  if (!success) {
    // The pad stays registered; the user may try again.
    Log("the Bluetooth disconnect failed; the pad stays");
    return false;
  }
  if (callRemoval) {
    isDisconnecting = true;
    RunRemoval();
  }
  return true;
}

bool SwitchPad::DisconnectDongle(bool callRemoval) {
  Detach();
  if (callRemoval) {
    isDisconnecting = true;
    RunRemoval();
  }
  return true;
}

}  // namespace Brackenfold::InputDevices
