#include "devices/drivers/JoyConDevice.h"

#include <algorithm>
#include <chrono>

#include "settings/Log.h"
#include "base/Numeric.h"
#include "native/Console.h"

namespace Brackenfold::InputDevices {

namespace {

namespace L = JoyConLayout;
namespace Sub = Switch::Subcommands;
namespace Flash = Switch::Flash;
using Korvalin::Native::MonotonicClock;
using Exchange = JoyConGripExchange;

constexpr int kWriteTimeoutMs = 3000;
constexpr int kReplyTimeoutMs = 500;
constexpr int kReplyMaxReads = 100;
constexpr int kBadReportLimit = 10;  // the 11th report of another id in a row removes the pad
constexpr auto kMcuResetPause = std::chrono::milliseconds(1000);

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

Exchange::ReadOutcome Outcome(HidDevice::ReadStatus status) {
  switch (status) {
    case HidDevice::ReadStatus::Success:
      return Exchange::ReadOutcome::Report;
    case HidDevice::ReadStatus::WaitTimedOut:
    case HidDevice::ReadStatus::NoDataRead:
      return Exchange::ReadOutcome::TimedOut;
    default:
      return Exchange::ReadOutcome::Failed;
  }
}

// Runs the grip exchange on the device: writes what it asks for, reads with its time-out.
void RunExchange(HidDevice& device, Exchange& exchange) {
  std::vector<uint8_t> buffer(L::Usb::Length, 0);
  while (exchange.Outcome() == Exchange::Result::Running) {
    if (auto command = exchange.CommandToWrite()) {
      const auto report = Switch::BuildUsbCommand(*command);
      exchange.Written(device.WriteOutputReportViaInterrupt(report, kWriteTimeoutMs), MonotonicClock::now());
      continue;
    }
    // The timed read cancels and drains its request before it returns: the cleared buffer
    // is never written by an older read.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    const auto status = device.ReadWithFileStream(buffer, Exchange::ReadTimeoutMs);
    exchange.Read(Outcome(status), buffer, MonotonicClock::now());
  }
}

const char* ResultText(Exchange::Result result) {
  switch (result) {
    case Exchange::Result::WriteFailed:
      return "a command could not be written";
    case Exchange::Result::ReadFailed:
      return "a read failed";
    case Exchange::Result::NoReply:
      return "no reply in time";
    default:
      return "done";
  }
}

}  // namespace

JoyConDevice::JoyConDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string displayName, VidPidFeatureSet featureSet)
    : DS4Device(std::move(hidDevice), std::move(displayName), featureSet) {
  runCalibration = false;
  // First in the list: the snapshot is reset before discovery drops the pad.
  AddRemoval([this](DS4Device*) { OnRemoval(); });
}

JoyConDevice::~JoyConDevice() {
  if (!OnOwnThread()) StopUpdate();
}

ConnectionType JoyConDevice::DetermineConnectionType(const InputDevices::HidDevice& hidDevice) {
  return ConnectionProbes::ByInputLength(hidDevice);
}

std::string JoyConDevice::ReadUSBSerial(InputDevices::HidDevice& hidDevice) {
  if (!hidDevice.IsFileStreamOpen()) hidDevice.OpenFileStream(static_cast<int>(L::UsbLength));
  Exchange exchange(Exchange::Purpose::Serial, MonotonicClock::now());
  RunExchange(hidDevice, exchange);
  if (exchange.Outcome() != Exchange::Result::Done)
    Korvalin::Log::WriteLine("Joy-Con grip {0}: status not read ({1}); no MAC",
                             Korvalin::Log::Args{hidDevice.DevicePath(), ResultText(exchange.Outcome())});
  return exchange.MacText();
}

void JoyConDevice::PostInit() {
  connectionType = DetermineConnectionType(*hDevice);
  const size_t length = Bluetooth() ? L::BtInputLength : L::UsbLength;
  inputBuffer_.assign(length, 0);
  rumbleLength_ = Bluetooth() ? L::BtRumbleLength : L::UsbLength;
  rumbleBuffer_.assign(rumbleLength_, 0);
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(length));
  gyroMouseSens = std::make_unique<GyroMouseSens>();

  bool ok = true;
  if (Bluetooth()) {
    const std::string mac = hDevice->ReadSerial(0x12);
    {
      std::lock_guard guard(macLock);
      macAddress = mac;
    }
    side_ = JoyConSideFromProductId(hDevice->Attributes().ProductId);
    if (const auto* identity = JoyConIdentityOf(side_)) deviceType = identity->deviceType;
  } else {
    ok = RunUSBSetup();
  }
  options = std::make_unique<DS4ControllerOptions>(deviceType);

  if (ok) {
    try {
      ok = SetOperational();
    } catch (const std::exception& e) {
      ConsoleLine(e.what());
      ok = false;
    }
  }
  if (!ok) {
    AppLogger::LogToGui("Controller " + MacAddress() + " failed to initialize. Closing device", true);
    Korvalin::Log::WriteLine("Joy-Con {0}: set-up failed; the pad is not used", Korvalin::Log::Args{MacAddress()});
    output.Exit();  // discovery refuses the pad
  }
}

bool JoyConDevice::RunUSBSetup() {
  Exchange exchange(Exchange::Purpose::Setup, MonotonicClock::now());
  RunExchange(*hDevice, exchange);
  if (exchange.SideByte()) {
    side_ = JoyConSideFromStatusByte(*exchange.SideByte());
    if (const auto* identity = JoyConIdentityOf(side_)) {
      deviceType = identity->deviceType;
      displayName = identity->displayName;
      std::lock_guard guard(macLock);
      macAddress = exchange.MacText();
    }
  }
  if (exchange.Outcome() != Exchange::Result::Done) {
    Korvalin::Log::WriteLine("Joy-Con grip {0}: USB set-up failed ({1})",
                             Korvalin::Log::Args{hDevice->DevicePath(), ResultText(exchange.Outcome())});
    return false;
  }
  const uint8_t mode[] = {Sub::FullReportMode};
  Subcommand(Sub::ReportMode, mode);
  return true;
}

bool JoyConDevice::Write(std::span<const uint8_t> report) {
  std::lock_guard guard(output.Lock());
  if (hDevice->WriteOutputReportViaInterrupt(report, kWriteTimeoutMs)) return true;
  if (hDevice->LastErrorCode() == HidDevice::kWriteTimedOutError) writeTimedOut_ = true;
  return false;
}

std::optional<std::vector<uint8_t>> JoyConDevice::Subcommand(uint8_t id, std::span<const uint8_t> payload, bool waitReply) {
  const auto report = Switch::BuildSubcommand(counter_.Next(), id, payload);
  if (!Write(report) || !waitReply) return std::nullopt;
  return Switch::AwaitReply(Switch::ReplyMatcher(id, payload), inputBuffer_.size(), kReplyMaxReads, [this](std::span<uint8_t> buffer) {
    const auto status = hDevice->ReadWithFileStream(buffer, kReplyTimeoutMs);
    return status == HidDevice::ReadStatus::Success ? Switch::ReadOutcome::Report
           : status == HidDevice::ReadStatus::WaitTimedOut ? Switch::ReadOutcome::TimedOut
                                                           : Switch::ReadOutcome::Failed;
  });
}

std::optional<std::vector<uint8_t>> JoyConDevice::ReadFlash(uint32_t address, uint8_t length) {
  const auto payload = Switch::FlashReadPayload(address, length);
  auto reply = Subcommand(Sub::FlashRead, payload);
  if (!reply) return std::nullopt;
  auto data = Switch::FlashData(*reply, length);
  if (!data) return std::nullopt;
  return std::vector<uint8_t>(data->begin(), data->end());
}

bool JoyConDevice::SetOperational() {
  const uint8_t zero[] = {0x00}, one[] = {0x01};
  Subcommand(Sub::Pairing, zero);
  // A pad that does not take its reports in time is given up at once: set-up holds the
  // registry, and each further write would wait as long again.
  if (writeTimedOut_) return false;
  if (side_ == JoyConSide::Right && homeLightEnabled_) {
    std::array<uint8_t, 25> home{};
    home.fill(0xFF);
    home[0] = 0x1F;
    home[1] = 0xF0;
    Subcommand(Sub::HomeLight, home);
  }
  const uint8_t lights[] = {0x00};  // no player lights
  Subcommand(Sub::PlayerLights, lights);
  Subcommand(Sub::Motion, one);
  const uint8_t motionConfig[] = {0x03, 0x00, 0x00, 0x00};
  Subcommand(Sub::MotionConfig, motionConfig);
  Subcommand(Sub::Vibration, one);
  if (side_ == JoyConSide::Right) {
    ConsoleLine("RESET NFC/IR MCU");
    Subcommand(Sub::McuReset, {});
    Korvalin::Native::SleepFor(kMcuResetPause);
  }
  if (Bluetooth()) {
    const uint8_t mode[] = {Sub::FullReportMode};
    Subcommand(Sub::ReportMode, mode);
  }
  SetInitRumble();
  if (writeTimedOut_ || !CalibrationData()) return false;
  ConsoleLine("FINISHED");
  operational_ = true;
  return true;
}

bool JoyConDevice::CalibrationData() {
  const std::string mac = MacAddress();
  if (side_ != JoyConSide::None) {
    const bool left = side_ == JoyConSide::Left;
    // No reply to the mark means no user calibration; no reply to a data block fails set-up.
    const auto mark = ReadFlash(left ? Flash::LeftUserMark : Flash::RightUserMark, Flash::MarkLength);
    const bool user = mark && Switch::HasUserCalibration(*mark);
    const uint32_t address = left ? (user ? Flash::LeftUser : Flash::LeftFactory) : (user ? Flash::RightUser : Flash::RightFactory);
    const auto data = ReadFlash(address, Flash::StickLength);
    if (!data) {
      Korvalin::Log::WriteLine("Joy-Con {0}: stick calibration not read", Korvalin::Log::Args{mac});
      return false;
    }
    const auto calibration = Switch::UnpackStickCalibration(std::span<const uint8_t, 9>(data->data(), 9),
                                                            left ? Switch::StickSide::Left : Switch::StickSide::Right);
    bool widened = false;
    const auto range = user ? Switch::UserStickRange(calibration, &widened)
                            : Switch::FactoryStickRange(calibration, Switch::JoyConFactoryYMinFactor, &widened);
    if (widened)
      Korvalin::Log::WriteLine("Joy-Con {0}: stick calibration out of order; its range was widened", Korvalin::Log::Args{mac});
    (left ? leftRange_ : rightRange_) = range;
    (left ? leftUserCalibration_ : rightUserCalibration_) = user;
  }
  const auto mark = ReadFlash(Flash::MotionUserMark, Flash::MarkLength);
  const bool user = mark && Switch::HasUserCalibration(*mark);
  const auto block = ReadFlash(user ? Flash::MotionUser : Flash::MotionFactory, Flash::MotionLength);
  if (!block) {
    Korvalin::Log::WriteLine("Joy-Con {0}: motion calibration not read", Korvalin::Log::Args{mac});
    return false;
  }
  gyroOrigin_ = Switch::GyroOrigin(std::span<const uint8_t, 24>(block->data(), 24));
  return true;
}

void JoyConDevice::SetInitRumble() {
  Write(Switch::BuildNeutralRumble(counter_.Next(), rumbleLength_));
}

void JoyConDevice::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  if (updateStarted) return;
  updateStarted = true;
  if (!operational_) {
    isDisconnecting = true;
    RunRemoval();
    return;
  }
  if (Bluetooth()) StartSilenceWatch("JoyCon Timeout thread: " + MacAddress(), {});
  StartInputThread("JoyCon Reader Thread", [this] { ReadInput(); });
}

void JoyConDevice::StopReader() {
  // Joined before a caller exchanges subcommands: the reader would take their replies.
  if (OnOwnThread()) return;
  std::lock_guard control(threadControlLock);
  StopInputAndTimeoutThreads();
}

void JoyConDevice::RemoveFromInputThread() {
  exitInputThread = true;
  DisconnectFromInputThread();
}

void JoyConDevice::ReadInput() {
  hDevice->SetNumInputBuffers(3);
  sixAxis.ResetContinuousCalibration();
  while (!exitInputThread) {
    const auto status = hDevice->ReadWithFileStream(inputBuffer_);
    if (status != HidDevice::ReadStatus::Success) {
      if (exitInputThread) break;  // stopped: the read was cancelled
      const uint32_t error = hDevice->LastErrorCode();
      ConsoleLine(ReadFailureLine(MacAddress(), error));
      RemoveFromInputThread();
      break;
    }
    silence.Heard();
    const auto& r = inputBuffer_;
    if (r[0] != L::In::FullReportId) {
      if (Bluetooth()) {
        if (++crcErrorCount > kBadReportLimit) {
          AppLogger::LogToGui(MacAddress() + " sent " + std::to_string(kBadReportLimit + 1) + " unexpected reports. Disconnecting",
                              true);
          RemoveFromInputThread();
          break;
        }
      } else if (IsJoyConDetachedReport(r)) {
        RemoveFromInputThread();
        break;
      }
      continue;
    }
    crcErrorCount = 0;
    double elapsed = 0.0;
    if (!rateLimit_.Take(MonotonicClock::now(), elapsed)) continue;  // too close behind the last one
    ProcessReport(r, elapsed);
  }
  timeoutStop.Stop();  // the loop has ended
}

void JoyConDevice::ProcessReport(std::span<const uint8_t> r, double elapsedSeconds) {
  Switch::Input in;
  if (!Switch::DecodeInput(r, gyroOrigin_, in)) return;
  DS4State& cs = currentState;
  cs.SnapshotNumber = previousState.SnapshotNumber + 1;
  cs.ReportCounter = static_cast<uint8_t>(cs.SnapshotNumber & 0x7F);
  cs.ReadTime = UtcNow();
  cs.ElapsedSeconds = elapsedSeconds;
  cs.TotalMicroseconds = previousState.TotalMicroseconds + static_cast<uint64_t>(Korvalin::SaturatingInt(elapsedSeconds * 1e6));

  const int percent = HasFlag(featureSet, VidPidFeatureSet::NoBatteryReading) ? 99 : in.BatteryPercent;
  if (percent != battery) {
    battery = percent;
    RaiseBatteryChanged();
  }
  cs.BatteryPercent = static_cast<uint8_t>(percent);
  if (in.Charging != charging) charging = in.Charging;

  DecodeJoyConButtons(side_, r, cs);
  if (side_ != JoyConSide::None) {
    const bool left = side_ == JoyConSide::Left;
    Switch::StickRange& range = left ? leftRange_ : rightRange_;
    const Switch::StickRaw raw = left ? in.LeftStick : in.RightStick;
    if (!(left ? leftUserCalibration_ : rightUserCalibration_)) {
      // A factory range is shrunk: a reading beyond it widens it, evenly about the centre.
      Switch::WidenStickRange(range, raw);
    }
    (left ? cs.LeftStickX : cs.RightStickX) = Switch::ScaleStickX(raw.X, range);
    (left ? cs.LeftStickY : cs.RightStickY) = Switch::ScaleStickY(raw.Y, range);
  }

  Switch::MotionRaw m = in.Motion;
  sixAxis.PrepareNonDS4SixAxis(m.G0, m.G1, m.G2, m.A0, m.A1, m.A2);
  if (side_ == JoyConSide::Right) {
    m.A0 = -m.A0;
    m.A2 = -m.A2;
    m.G0 = -m.G0;
    m.G1 = -m.G1;
  }
  // A new sample each cycle: published snapshots keep theirs unchanged.
  auto sample = std::make_shared<SixAxis>();
  std::shared_ptr<SixAxis> previous;
  if (lastSample_) {
    previous = std::make_shared<SixAxis>(*lastSample_);
    previous->Previous = nullptr;
  }
  Switch::FillMotionSample(*sample, m, elapsedSeconds, previous);
  cs.MotionSample = sample;
  lastSample_ = sample;
  sixAxis.FireSixAxisEvent({cs.ReadTime, sample});

  snapshots.PublishCurrent(cs);
  WriteRumble();
  previousState = currentState;
  snapshots.PublishPrevious(previousState);
  actions.RunPending();
}

void JoyConDevice::WriteRumble() {
  MergeStates();
  DS4HapticState haptics = OutputHaptics();
  const bool left = side_ == JoyConSide::Left;
  if (side_ == JoyConSide::None) return;
  const double strength = (left ? haptics.Rumble.LeftHeavySlowMotor : haptics.Rumble.RightLightFastMotor) / 255.0;
  if (!rumble_.Update(strength)) return;
  Switch::FillRumbleReport(rumbleBuffer_, counter_.Next(), left ? std::optional<double>(strength) : std::nullopt,
                           left ? std::nullopt : std::optional<double>(strength), Switch::JoyConRumbleScale);
  // A failed write (the pad just went) is left to the next read, which then fails.
  Write(rumbleBuffer_);
}

void JoyConDevice::Detach() {
  if (!operational_) return;
  // The replies come on the handle the reader reads: it is stopped first, so they reach the
  // waits below and never count as reports of another id.
  StopReader();
  const bool wait = !OnOwnThread();
  const uint8_t zero[] = {0x00}, one[] = {0x01};
  Subcommand(Sub::Motion, zero, wait);
  Subcommand(Sub::Vibration, zero, wait);
  Subcommand(Sub::Pairing, one, wait);
  operational_ = false;
}

bool JoyConDevice::DisconnectBT(bool callRemoval) {
  const std::string mac = MacAddress();
  const auto address = Switch::BluetoothAddress(mac);
  auto radios = Korvalin::Native::FindBluetoothRadios();
  if (!address || radios.radios.empty()) {
    // Nothing could drop the half: it is left connected and working.
    ConsoleLine("Disconnect successful: False");
    Korvalin::Log::WriteLine("Joy-Con {0}: no Bluetooth radio or address to disconnect it; the pad stays",
                             Korvalin::Log::Args{mac});
    return false;
  }
  StopReader();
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
    Korvalin::Log::WriteLine("Joy-Con {0}: the Bluetooth disconnect failed; the pad stays", Korvalin::Log::Args{mac});
    return false;
  }
  if (callRemoval) {
    isDisconnecting = true;
    RunRemoval();
  }
  return true;
}

bool JoyConDevice::DisconnectDongle(bool callRemoval) {
  StopReader();
  Detach();
  if (callRemoval) {
    isDisconnecting = true;
    RunRemoval();
  }
  return true;
}

DS4State& JoyConDevice::getCurrentStateRef() { return performStateMerge ? jointState_ : currentState; }

DS4State JoyConDevice::JointState() const {
  std::lock_guard guard(jointLock_);
  return jointState_;
}

void JoyConDevice::OnRemoval() {
  operational_ = false;
  if (performStateMerge) {
    std::lock_guard guard(jointLock_);
    jointState_ = DS4State();
    return;
  }
  // Only the reader writes the current snapshot; a removal on another thread comes after the
  // reader has been stopped.
  currentState = DS4State();
  snapshots.PublishCurrent(currentState);
}

}  // namespace Brackenfold::InputDevices
