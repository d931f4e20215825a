/*
 * Brings up one Joy-Con, directly over Bluetooth or in a grip over USB, then decodes its reports
 * and drives its motor. PostInit finds the connection and the side, sends the set-up subcommands
 * and reads the calibration from flash. Only when all of that succeeds is operational_ set, and
 * StartUpdate then starts the reader; otherwise it goes straight to removal. The side found in
 * set-up steers everything later: button decoding, stick range, motion signs and which motor value
 * is used. Reading, subcommands and report writing come from SwitchPad.
 */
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

constexpr int kWriteTimeoutMs = SwitchPad::WriteTimeoutMs;
constexpr auto kMcuResetPause = std::chrono::milliseconds(1000);

void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

// A read without data counts as a time-out, which is not a failure in itself; a status not named
// here does end as Failed.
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
  // The exchange holds the whole protocol state and this loop only carries out its wishes. Writes
  // go first: after each one the outcome is tested again, and a read is made only when no command
  // is waiting.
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
    : SwitchPad(std::move(hidDevice), std::move(displayName), featureSet,
                {"Joy-Con", "JoyCon Reader Thread", "JoyCon Timeout thread: "}) {}

JoyConDevice::~JoyConDevice() {
  // The stop belongs here and not in the base destructor, because by then the overrides and
  // members of this class that the reader uses are gone. The pad's own thread skips it, since a
  // thread cannot wait for its own end.
  if (!OnOwnThread()) StopUpdate();
}

ConnectionType JoyConDevice::DetermineConnectionType(const InputDevices::HidDevice& hidDevice) {
  return ConnectionProbes::ByInputLength(hidDevice);
}

std::string JoyConDevice::ReadUSBSerial(InputDevices::HidDevice& hidDevice) {
  // The stream stays open afterwards, so a later PostInit on the same device finds it open and
  // does not open it again.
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
      // The serial is read before the lock is taken, so a thread asking for the address never
      // waits for the device.
      std::lock_guard guard(macLock);
      macAddress = mac;
    }
    side_ = JoyConSideFromProductId(hDevice->Attributes().ProductId);
    if (const auto* identity = JoyConIdentityOf(side_)) deviceType = identity->deviceType;
  } else {
    // Over USB the side comes from the grip's status reply instead of the product id, and the MAC
    // from the same exchange.
    ok = RunUSBSetup();
  }
  // Made only now because the options depend on deviceType, which the steps above may have
  // changed.
  options = std::make_unique<DS4ControllerOptions>(deviceType);

  if (ok) {
    // An exception during set-up is treated like any other failure, so the pad is refused and the
    // exception does not reach the caller.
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
  // Taken over before the outcome is tested: an exchange that fails later still leaves the side,
  // name and MAC, and PostInit's failure messages can name the pad.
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

// Sends the set-up subcommands in order and reads the calibration last. operational_ is set only
// at the very end, so each early return leaves StartUpdate on its removal path.
bool JoyConDevice::SetOperational() {
  const uint8_t zero[] = {0x00}, one[] = {0x01};
  Subcommand(Sub::Pairing, zero);
  // A pad that does not take its reports in time is given up at once: set-up holds the
  // registry, and each further write would wait as long again.
  if (WriteTimedOut()) return false;
  // Only the right Joy-Con has a HOME button with a light.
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
  // The NFC reader and infrared camera are in the right Joy-Con only. The pause lets their
  // controller restart before the next subcommand, and makes set-up of a right one a second
  // longer.
  if (side_ == JoyConSide::Right) {
    ConsoleLine("RESET NFC/IR MCU");
    Subcommand(Sub::McuReset, {});
    Korvalin::Native::SleepFor(kMcuResetPause);
  }
  // Over USB, RunUSBSetup has already asked for this mode.
  if (Bluetooth()) {
    const uint8_t mode[] = {Sub::FullReportMode};
    Subcommand(Sub::ReportMode, mode);
  }
  SetInitRumble();
  // The time-out is tested first, so a pad that has stopped taking writes is not asked for its
  // flash as well.
  if (WriteTimedOut() || !CalibrationData()) return false;
  ConsoleLine("FINISHED");
  operational_ = true;
  return true;
}

// Reads the stick calibration of this side, then the motion calibration. A pad without a known
// side skips the stick part but still needs the motion block.
bool JoyConDevice::CalibrationData() {
  const std::string mac = MacAddress();
  if (side_ != JoyConSide::None) {
    const bool left = side_ == JoyConSide::Left;
    // No reply to the mark means no user calibration; no reply to a data block fails set-up.
    const auto mark = ReadFlash(left ? Flash::LeftUserMark : Flash::RightUserMark, Flash::MarkLength);
    const bool user = mark && Switch::HasUserCalibration(*mark);
    // A left pad with its mark set reads LeftUser, one without reads LeftFactory; the right side
    // works the same way.
    const uint32_t address = left ? (user ? Flash::LeftUser : Flash::LeftFactory) : (user ? Flash::RightUser : Flash::RightFactory);
    const auto data = ReadFlash(address, Flash::StickLength);
    if (!data) {
      Korvalin::Log::WriteLine("Joy-Con {0}: stick calibration not read", Korvalin::Log::Args{mac});
      return false;
    }
    // The span has a fixed extent of 9, so the block must hold at least nine bytes; StickLength
    // may not be made smaller.
    const auto calibration = Switch::UnpackStickCalibration(std::span<const uint8_t, 9>(data->data(), 9),
                                                            left ? Switch::StickSide::Left : Switch::StickSide::Right);
    bool widened = false;
    // Which kind of range was used is remembered below, because DecodeFields goes on widening a
    // factory range but leaves a user range as it is.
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
  // Here too the extent is fixed: MotionLength may not fall below 24.
  gyroOrigin_ = Switch::GyroOrigin(std::span<const uint8_t, 24>(block->data(), 24));
  return true;
}

void JoyConDevice::SetInitRumble() {
  // Takes its number from the same counter as WriteRumble, so the numbering runs on from set-up
  // into normal use.
  Write(Switch::BuildNeutralRumble(counter_.Next(), rumbleLength_));
}

void JoyConDevice::StartUpdate() {
  std::lock_guard control(threadControlLock);
  crcErrorCount = 0;
  if (updateStarted) return;
  // Set before the operational test, so that a second call on a pad whose set-up failed returns
  // above and does not run the removal again.
  updateStarted = true;
  if (!operational_) {
    isDisconnecting = true;
    RunRemoval();
    return;
  }
  StartReader();
}

bool JoyConDevice::EndsOnOtherReport(std::span<const uint8_t> report) {
  // Over USB the grip can outlive its Joy-Con, so the report that tells of the detachment ends the
  // input.
  if (Bluetooth()) return SwitchPad::EndsOnOtherReport(report);
  return IsJoyConDetachedReport(report);
}

void JoyConDevice::DecodeFields(std::span<const uint8_t> r, const Switch::Input& in, double elapsedSeconds, DS4State& cs) {
  DecodeJoyConButtons(side_, r, cs);
  if (side_ != JoyConSide::None) {
    const bool left = side_ == JoyConSide::Left;
    // A reference, not a copy: what WidenStickRange changes must last for the reports that follow.
    Switch::StickRange& range = left ? leftRange_ : rightRange_;
    const Switch::StickRaw raw = left ? in.LeftStick : in.RightStick;
    if (!(left ? leftUserCalibration_ : rightUserCalibration_)) {
      // A factory range is shrunk: a reading beyond it widens it, evenly about the centre.
      Switch::WidenStickRange(range, raw);
    }
    (left ? cs.LeftStickX : cs.RightStickX) = Switch::ScaleStickX(raw.X, range);
    (left ? cs.LeftStickY : cs.RightStickY) = Switch::ScaleStickY(raw.Y, range);
  }

  // Works on a copy, so `in` keeps the raw values. PrepareNonDS4SixAxis gets them with the pad's
  // own signs; the right side's signs are turned only afterwards, just before publishing.
  Switch::MotionRaw m = in.Motion;
  sixAxis.PrepareNonDS4SixAxis(m.G0, m.G1, m.G2, m.A0, m.A1, m.A2);
  if (side_ == JoyConSide::Right) {
    m.A0 = -m.A0;
    m.A2 = -m.A2;
    m.G0 = -m.G0;
    m.G1 = -m.G1;
  }
  PublishMotion(m, elapsedSeconds, cs);
}

void JoyConDevice::WriteRumble() {
  MergeStates();
  DS4HapticState haptics = OutputHaptics();
  const bool left = side_ == JoyConSide::Left;
  if (side_ == JoyConSide::None) return;
  // Each half follows one motor value, the left the heavy one and the right the light one, scaled
  // to 0 to 1: 255 gives 1.0 and 51 gives 0.2.
  const double strength = (left ? haptics.Rumble.LeftHeavySlowMotor : haptics.Rumble.RightLightFastMotor) / 255.0;
  // Returns before counter_ is advanced, so a cycle that sends nothing uses up no number.
  if (!rumble_.Update(strength)) return;
  Switch::FillRumbleReport(rumbleBuffer_, counter_.Next(), left ? std::optional<double>(strength) : std::nullopt,
                           left ? std::nullopt : std::optional<double>(strength), Switch::JoyConRumbleScale);
  // A failed write (the pad just went) is left to the next read, which then fails.
  Write(rumbleBuffer_);
}

DS4State& JoyConDevice::getCurrentStateRef() { return performStateMerge ? jointState_ : currentState; }

DS4State JoyConDevice::JointState() const {
  // Hands out a copy, so the lock is needed only while copying.
  std::lock_guard guard(jointLock_);
  return jointState_;
}

void JoyConDevice::OnRemoved() {
  // A later StartUpdate without a new set-up then ends in removal and does not start a reader.
  operational_ = false;
  // A merged pad is seen through the joint state, so that is what gets cleared, and its own
  // snapshot is left alone.
  if (performStateMerge) {
    std::lock_guard guard(jointLock_);
    jointState_ = DS4State();
    return;
  }
  // Only the reader writes the current snapshot; a removal on another thread comes after the
  // reader has been stopped.
  currentState = DS4State();
  // Publishing the blank state releases whatever was held when the pad went; otherwise the last
  // buttons and stick positions would stay in the published snapshot.
  snapshots.PublishCurrent(currentState);
}

}  // namespace Brackenfold::InputDevices
