#include "devices/drivers/SwitchProDevice.h"

#include <algorithm>
#include <chrono>

#include "settings/Log.h"
#include "native/Console.h"
#include "native/Hid.h"

namespace Brackenfold::InputDevices {

namespace {

namespace S = Switch;
namespace Sub = Switch::Subcommands;
namespace In = Switch::Layout::In;
using Korvalin::Native::MonotonicClock;

// Which bit of which button byte of a report 0x30 sets which snapshot field.
struct ProButton {
  uint8_t S::Input::*byte;
  uint8_t mask;
  bool DS4State::*field;
};
constexpr ProButton kProButtons[] = {
    {&S::Input::ButtonsRight, In::A, &DS4State::Circle},      {&S::Input::ButtonsRight, In::B, &DS4State::Cross},
    {&S::Input::ButtonsRight, In::X, &DS4State::Triangle},    {&S::Input::ButtonsRight, In::Y, &DS4State::Square},
    {&S::Input::ButtonsRight, In::R, &DS4State::R1},          {&S::Input::ButtonsRight, In::ZR, &DS4State::R2Pressed},
    {&S::Input::ButtonsShared, In::Minus, &DS4State::Share},  {&S::Input::ButtonsShared, In::Plus, &DS4State::Options},
    {&S::Input::ButtonsShared, In::Home, &DS4State::PS},      {&S::Input::ButtonsShared, In::Capture, &DS4State::Capture},
    {&S::Input::ButtonsShared, In::LStick, &DS4State::L3},    {&S::Input::ButtonsShared, In::RStick, &DS4State::R3},
    {&S::Input::ButtonsLeft, In::Up, &DS4State::DpadUp},      {&S::Input::ButtonsLeft, In::Down, &DS4State::DpadDown},
    {&S::Input::ButtonsLeft, In::Left, &DS4State::DpadLeft},  {&S::Input::ButtonsLeft, In::Right, &DS4State::DpadRight},
    {&S::Input::ButtonsLeft, In::L, &DS4State::L1},           {&S::Input::ButtonsLeft, In::ZL, &DS4State::L2Pressed},
};

constexpr int kWriteTimeoutMs = 3000;

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

// One set-up subcommand: its id and payload.
struct SetupStep {
  uint8_t id;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> HomeLightPayload() {
  std::vector<uint8_t> p{0x1F, 0xF0};
  p.resize(25, 0xFF);
  return p;
}

}  // namespace

SwitchProDevice::SwitchProDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName,
                                 VidPidFeatureSet featureSet)
    : DS4Device(std::move(hidDevice), std::move(disName), featureSet) {
  runCalibration = false;
  removal_.Add([this](DS4Device*) { operational_ = false; });
}

SwitchProDevice::~SwitchProDevice() {
  if (!OnOwnThread()) StopUpdate();
}

ConnectionType SwitchProDevice::DetermineConnectionType(const InputDevices::HidDevice& hidDevice) {
  return ConnectionProbes::ByBluetoothServiceInPath(hidDevice);
}

void SwitchProDevice::PostInit() {
  deviceType = InputDeviceType::SwitchPro;
  connectionType = DetermineConnectionType(*hDevice);
  options = std::make_unique<DS4ControllerOptions>(deviceType);
  gyroMouseSens = std::make_unique<GyroMouseSens>();
  {
    const std::string mac = hDevice->ReadSerial(SerialReportID());
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  inputBuffer_.assign(InputLength, 0);
  rumbleBuffer_.assign(RumbleLength, 0);
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(InputLength));
}

void SwitchProDevice::Log(const std::string& text) const {
  Korvalin::Log::WriteLine("Switch Pro {0}: {1}", Korvalin::Log::Args{MacAddress(), text});
}

bool SwitchProDevice::Write(std::span<const uint8_t> report) {
  std::lock_guard guard(writeLock_);
  if (hDevice->WriteOutputReportViaInterrupt(report, kWriteTimeoutMs)) return true;
  if (hDevice->LastErrorCode() == HidDevice::kWriteTimedOutError) writeTimedOut_ = true;
  return false;
}

std::optional<std::vector<uint8_t>> SwitchProDevice::Subcommand(uint8_t id, std::span<const uint8_t> payload,
                                                                bool wait) {
  const auto report = S::BuildSubcommand(counter_.Next(), id, payload);
  if (!Write(report) || !wait) return std::nullopt;
  // Each read has its own time-out; a pad that keeps sending other reports ends the wait
  // after ReplyMaxReads of them.
  return S::AwaitReply(S::ReplyMatcher(id, payload), InputLength, ReplyMaxReads, [this](std::span<uint8_t> buffer) {
    switch (hDevice->ReadWithFileStream(buffer, ReplyTimeoutMs)) {
      case HidDevice::ReadStatus::Success:
        return S::ReadOutcome::Report;
      case HidDevice::ReadStatus::WaitTimedOut:
      case HidDevice::ReadStatus::NoDataRead:
        return S::ReadOutcome::TimedOut;
      default:
        return S::ReadOutcome::Failed;
    }
  });
}

std::optional<std::vector<uint8_t>> SwitchProDevice::Step(uint8_t id, std::span<const uint8_t> payload) {
  for (int attempt = 1; attempt <= StepAttempts; ++attempt) {
    if (auto reply = Subcommand(id, payload)) return reply;
    if (!hDevice->IsOpen() || writeTimedOut_) break;  // gone, or not taking reports
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> SwitchProDevice::ReadFlash(uint32_t address, uint8_t length) {
  const auto reply = Step(Sub::FlashRead, S::FlashReadPayload(address, length));
  if (!reply) return std::nullopt;
  const auto data = S::FlashData(*reply, length);
  if (!data) return std::nullopt;
  return std::vector<uint8_t>(data->begin(), data->end());
}

void SwitchProDevice::RunUSBSetup() {
  const uint8_t mode[] = {Sub::UsbSetupReportMode};
  if (!Step(Sub::ReportMode, mode)) Log("no reply to the USB report mode");
  namespace U = S::Layout::Usb;
  for (const uint8_t command : {U::Status, U::Handshake, U::HighSpeed, U::Handshake, U::ForceUsb})
    Write(S::BuildUsbCommand(command));
}

bool SwitchProDevice::SetOperational() {
  if (connectionType == ConnectionType::USB) RunUSBSetup();
  const std::vector<SetupStep> steps = {
      {Sub::Pairing, {0x00}},
      {Sub::HomeLight, HomeLightPayload()},
      {Sub::PlayerLights, {0x00}},  // the player-light mask stays 0: all off
      {Sub::Motion, {0x01}},
      {Sub::MotionConfig, {0x03, 0x00, 0x00, 0x00}},
      {Sub::Vibration, {0x01}},
      {Sub::ReportMode, {Sub::FullReportMode}},
  };
  for (const auto& step : steps) {
    if (!Step(step.id, step.payload)) {
      // These replies carry nothing the driver uses; a pad that lost one still works, but a
      // pad that answers not even the first, or stops taking reports, is given up at once
      // (set-up holds the registry).
      Log("no reply to subcommand " + std::to_string(step.id));
      if (&step == &steps.front() || !hDevice->IsOpen() || writeTimedOut_) return false;
    }
  }
  SetInitRumble();
  if (!CalibrationData()) return false;
  ConsoleLine("FINISHED");
  operational_ = true;
  return true;
}

bool SwitchProDevice::CalibrationData() {
  // A mark that never came reads as "no user calibration"; a data block that never came
  // fails set-up: no range is invented from an empty buffer.
  auto hasUser = [this](uint32_t markAddress) {
    const auto mark = ReadFlash(markAddress, S::Flash::MarkLength);
    return mark && S::HasUserCalibration(*mark);
  };
  struct Stick {
    uint32_t mark, user, factory;
    S::StickSide side;
    S::StickRange* range;
  };
  const Stick sticks[] = {
      {S::Flash::LeftUserMark, S::Flash::LeftUser, S::Flash::LeftFactory, S::StickSide::Left, &left_},
      {S::Flash::RightUserMark, S::Flash::RightUser, S::Flash::RightFactory, S::StickSide::Right, &right_},
  };
  for (const auto& stick : sticks) {
    const bool user = hasUser(stick.mark);
    const auto data = ReadFlash(user ? stick.user : stick.factory, S::Flash::StickLength);
    if (!data) {
      Log("no reply to the stick calibration read; set-up failed");
      return false;
    }
    const auto c = S::UnpackStickCalibration(std::span<const uint8_t, 9>(data->data(), 9), stick.side);
    bool widened = false;
    *stick.range = user ? S::UserStickRange(c, &widened) : S::FactoryStickRange(c, S::ProFactoryYMinFactor, &widened);
    if (widened) Log("stick calibration out of order; its range was widened");
  }
  const bool user = hasUser(S::Flash::MotionUserMark);
  const auto motion = ReadFlash(user ? S::Flash::MotionUser : S::Flash::MotionFactory, S::Flash::MotionLength);
  if (!motion) {
    Log("no reply to the motion calibration read; set-up failed");
    return false;
  }
  gyroOrigin_ = S::GyroOrigin(std::span<const uint8_t, 24>(motion->data(), 24));
  return true;
}

void SwitchProDevice::SetInitRumble() { Write(S::BuildNeutralRumble(counter_.Next(), RumbleLength)); }

void SwitchProDevice::StartUpdate() {
  {
    std::lock_guard control(threadControlLock);
    crcErrorCount = 0;
    if (updateStarted) return;
    updateStarted = true;
  }
  bool ok = false;
  try {
    ok = SetOperational();
  } catch (const std::exception& e) {
    Log(std::string("set-up failed: ") + e.what());
  }
  if (!ok || !operational_) {
    AppLogger::LogToGui("Controller " + MacAddress() + " failed to initialize. Closing device", true);
    isDisconnecting = true;
    removal_.Raise(this);
    return;
  }
  std::lock_guard control(threadControlLock);
  if (inputThread.Joinable()) return;
  if (connectionType == ConnectionType::BT) StartSilenceWatch("Switch Pro Timeout thread: " + MacAddress(), {});
  StartInputThread("Switch Pro Reader Thread", [this] { ReadInput(); });
}

void SwitchProDevice::RemoveFromReader() {
  exitInputThread = true;
  isDisconnecting = true;
  removal_.Raise(this);
  timeoutStop.Stop();
}

void SwitchProDevice::ReadInput() {
  hDevice->SetNumInputBuffers(3);
  sixAxis.ResetContinuousCalibration();
  while (!exitInputThread) {
    if (hDevice->ReadWithFileStream(inputBuffer_) != HidDevice::ReadStatus::Success) {
      if (exitInputThread) break;  // cancelled by a stop
      Log("read failed (error " + std::to_string(hDevice->LastErrorCode()) + "); removed");
      RemoveFromReader();
      break;
    }
    silence.Heard();
    if (inputBuffer_[0] != In::ReportId) {
      if (++crcErrorCount > BadReportLimit) {
        Log("too many reports of another kind; removed");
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

void SwitchProDevice::ProcessReport(std::span<const uint8_t> report, double elapsedSeconds) {
  S::Input in;
  if (!S::DecodeInput(report, gyroOrigin_, in)) return;
  DS4State& cs = currentState;
  cs.SnapshotNumber = previousState.SnapshotNumber + 1;
  cs.ReportCounter = static_cast<uint8_t>(cs.SnapshotNumber & 0x7F);
  cs.ReadTime = UtcNow();
  cs.ElapsedSeconds = elapsedSeconds;
  cs.TotalMicroseconds = previousState.TotalMicroseconds + static_cast<uint64_t>(elapsedSeconds * 1'000'000);

  const int percent = HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading) ? 99 : in.BatteryPercent;
  if (percent != battery) {
    battery = percent;
    battery_.Raise(this);
  }
  cs.BatteryPercent = static_cast<uint8_t>(percent);
  if (in.Charging != charging) charging = in.Charging;

  for (const auto& bit : kProButtons) cs.*bit.field = (in.*bit.byte & bit.mask) != 0;
  cs.R2 = cs.R2Copy = cs.R2Pressed ? 255 : 0;
  cs.L2 = cs.L2Copy = cs.L2Pressed ? 255 : 0;
  cs.LeftStickX = S::ScaleStickX(in.LeftStick.X, left_);
  cs.LeftStickY = S::ScaleStickY(in.LeftStick.Y, left_);
  cs.RightStickX = S::ScaleStickX(in.RightStick.X, right_);
  cs.RightStickY = S::ScaleStickY(in.RightStick.Y, right_);

  S::MotionRaw motion = in.Motion;
  sixAxis.PrepareNonDS4SixAxis(motion.G0, motion.G1, motion.G2, motion.A0, motion.A1, motion.A2);
  // A fresh sample each report, whose previous one keeps no chain of its own behind it.
  std::shared_ptr<SixAxis> previous;
  if (previousState.MotionSample) {
    previous = std::make_shared<SixAxis>(*previousState.MotionSample);
    previous->Previous.reset();
  }
  auto sample = std::make_shared<SixAxis>();
  S::FillMotionSample(*sample, motion, elapsedSeconds, std::move(previous));
  cs.MotionSample = sample;
  sixAxis.FireSixAxisEvent(SixAxisEventArgs{cs.ReadTime, sample});

  snapshots.PublishCurrent(cs);
  WriteReport();
  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
}

void SwitchProDevice::WriteReport() {
  MergeStates();
  DS4HapticState haptics;
  {
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
    outputHaptics.RumbleChanged = false;
  }
  const double leftStrength = haptics.Rumble.LeftHeavySlowMotor / 255.0;
  const double rightStrength = haptics.Rumble.RightLightFastMotor / 255.0;
  const bool leftDue = leftRumble_.Update(leftStrength);
  const bool rightDue = rightRumble_.Update(rightStrength);
  if (!leftDue && !rightDue) return;
  S::FillRumbleReport(rumbleBuffer_, counter_.Next(), leftStrength, rightStrength, S::ProRumbleScale);
  Write(rumbleBuffer_);  // a pad gone between read and write is noticed by the next read
}

void SwitchProDevice::Detach() {
  if (!operational_) return;
  // The replies come on the handle the reader reads: stop it first.
  if (!OnOwnThread()) {
    std::lock_guard control(threadControlLock);
    StopInputAndTimeoutThreads();
  }
  const bool wait = !OnOwnThread();
  const uint8_t off[] = {0x00}, leave[] = {0x01};
  Subcommand(Sub::Motion, off, wait);
  Subcommand(Sub::Vibration, off, wait);
  Subcommand(Sub::Pairing, leave, wait);
  if (connectionType == ConnectionType::USB) {
    hDevice->WriteOutputReportViaControl(S::BuildUsbCommand(S::Layout::Usb::AllowTimeout));
    hDevice->WriteOutputReportViaControl(S::BuildUsbCommand(S::Layout::Usb::Reset));
  }
  operational_ = false;
}

bool SwitchProDevice::DisconnectBT(bool callRemoval) {
  const std::string mac = MacAddress();
  const auto address = S::BluetoothAddress(mac);
  auto radios = Korvalin::Native::FindBluetoothRadios();
  if (!address || radios.radios.empty()) {
    // Nothing could drop the pad: it is left connected and working.
    ConsoleLine("Disconnect successful: False");
    Log(address ? "no Bluetooth radio to disconnect it" : "no Bluetooth address to disconnect it by");
    return false;
  }
  Detach();
  bool success = false;
  for (auto& radio : radios.radios) {
    if (radio->DeviceIoControl(S::BluetoothDisconnectIoctl, *address, {}).status == Korvalin::Native::HidIoStatus::Ok) {
      success = true;
      break;
    }
  }
  ConsoleLine(std::string("Disconnect successful: ") + (success ? "True" : "False"));
  if (!success) {
    // The pad stays registered; the user may try again.
    Log("the Bluetooth disconnect failed");
    return false;
  }
  if (callRemoval) {
    isDisconnecting = true;
    removal_.Raise(this);
  }
  return true;
}

bool SwitchProDevice::DisconnectDongle(bool callRemoval) {
  Detach();
  if (callRemoval) {
    isDisconnecting = true;
    removal_.Raise(this);
  }
  return true;
}

}  // namespace Brackenfold::InputDevices
