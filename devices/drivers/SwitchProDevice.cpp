/*
 * Drives one pad from its connection probe to decoded snapshots and rumble, on top of the shared
 * reader in SwitchPad. PostInit must come first: it sizes the buffers and opens the stream that
 * the set-up exchanges use. StartUpdate then runs the subcommands and calibration reads on the
 * calling thread, and starts the reader only once they succeed. From then on the base loop calls
 * DecodeFields and WriteRumble for each accepted report. The stick ranges and gyro origin are
 * written during set-up and read by the reader without a lock, so they must be complete before it
 * starts.
 */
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
// ZR and ZL set only the pressed flags here; DecodeFields derives the trigger values from those
// flags, so it must walk this table first.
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


void ConsoleLine(const std::string& text) { Korvalin::Native::ConsoleWrite(text + "\n"); }

// One set-up subcommand: its id and payload.
struct SetupStep {
  uint8_t id;
  std::vector<uint8_t> payload;
};

// Resizing keeps the two leading bytes and fills only the new ones, giving 2 + 23 = 25 bytes.
std::vector<uint8_t> HomeLightPayload() {
  std::vector<uint8_t> p{0x1F, 0xF0};
  p.resize(25, 0xFF);
  return p;
}

}  // namespace

SwitchProDevice::SwitchProDevice(std::shared_ptr<InputDevices::HidDevice> hidDevice, std::string disName,
                                 VidPidFeatureSet featureSet)
    : SwitchPad(std::move(hidDevice), std::move(disName), featureSet,
                {"Switch Pro", "Switch Pro Reader Thread", "Switch Pro Timeout thread: "}) {}

// A thread cannot join itself, so the stop is skipped when the last reference is dropped on one of
// the device's own threads.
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
    // The serial is read before macLock is taken, so a slow device read doesn't block other users
    // of the lock.
    const std::string mac = hDevice->ReadSerial(SerialReportID());
    std::lock_guard guard(macLock);
    macAddress = mac;
  }
  inputBuffer_.assign(InputLength, 0);
  rumbleBuffer_.assign(RumbleLength, 0);
  if (!hDevice->IsFileStreamOpen()) hDevice->OpenFileStream(static_cast<int>(InputLength));
}

// Each attempt goes through Subcommand again and so takes a fresh packet number. An empty result
// means that no matching reply came, whatever the cause.
std::optional<std::vector<uint8_t>> SwitchProDevice::Step(uint8_t id, std::span<const uint8_t> payload) {
  for (int attempt = 1; attempt <= StepAttempts; ++attempt) {
    if (auto reply = Subcommand(id, payload)) return reply;
    if (!hDevice->IsOpen() || WriteTimedOut()) break;  // gone, or not taking reports
  }
  return std::nullopt;
}

// Nothing here fails set-up: a missing mode reply is only logged and the command writes are not
// checked. A pad that doesn't respond is caught by the first step in SetOperational.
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
      // The address comparison works because the loop variable is a reference into the vector; a
      // copy would never match. With the pad open and taking reports, a lost Pairing reply ends
      // set-up, while a lost Motion reply is logged and the loop goes on.
      if (&step == &steps.front() || !hDevice->IsOpen() || WriteTimedOut()) return false;
    }
  }
  SetInitRumble();
  if (!CalibrationData()) return false;
  ConsoleLine("FINISHED");
  // Set last, because Detach sends nothing while this is false and StartUpdate treats false as
  // failure.
  operational_ = true;
  return true;
}

bool SwitchProDevice::CalibrationData() {
  // A mark that never came reads as "no user calibration"; a data block that never came
  // fails set-up: no range is invented from an empty buffer.
  auto hasUser = [this](uint32_t markAddress) {
    const auto mark = ReadFlash(markAddress, S::Flash::MarkLength, StepAttempts);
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
    // The mark picks the address here and the range formula below, so both must use the same flag:
    // factory data is never scaled as user data.
    const auto data = ReadFlash(user ? stick.user : stick.factory, S::Flash::StickLength, StepAttempts);
    if (!data) {
      Log("no reply to the stick calibration read; set-up failed");
      return false;
    }
    // A fixed-size span does not check its source, so StickLength must stay at least 9; the 24
    // bytes of the motion block below need the same care.
    const auto c = S::UnpackStickCalibration(std::span<const uint8_t, 9>(data->data(), 9), stick.side);
    bool widened = false;
    *stick.range = user ? S::UserStickRange(c, &widened) : S::FactoryStickRange(c, S::ProFactoryYMinFactor, &widened);
    if (widened) Log("stick calibration out of order; its range was widened");
  }
  const bool user = hasUser(S::Flash::MotionUserMark);
  const auto motion = ReadFlash(user ? S::Flash::MotionUser : S::Flash::MotionFactory, S::Flash::MotionLength, StepAttempts);
  if (!motion) {
    Log("no reply to the motion calibration read; set-up failed");
    return false;
  }
  gyroOrigin_ = S::GyroOrigin(std::span<const uint8_t, 24>(motion->data(), 24));
  return true;
}

// Takes its number from the counter that subcommands use, so the two kinds of report share one
// sequence.
void SwitchProDevice::SetInitRumble() { Write(S::BuildNeutralRumble(counter_.Next(), RumbleLength)); }

// The flag is claimed under the lock, so a second call returns at once even while set-up is still
// running. The lock is released for the slow exchange and for RunRemoval, then taken again because
// StartReader requires it.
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
    RunRemoval();
    return;
  }
  std::lock_guard control(threadControlLock);
  StartReader();
}

void SwitchProDevice::DecodeFields(std::span<const uint8_t>, const S::Input& in, double elapsedSeconds, DS4State& cs) {
  // The snapshot carries over from the previous report, so clear bits must be written as false
  // too, or a released button would stay pressed.
  for (const auto& bit : kProButtons) cs.*bit.field = (in.*bit.byte & bit.mask) != 0;
  cs.R2 = cs.R2Copy = cs.R2Pressed ? 255 : 0;
  cs.L2 = cs.L2Copy = cs.L2Pressed ? 255 : 0;
  cs.LeftStickX = S::ScaleStickX(in.LeftStick.X, left_);
  cs.LeftStickY = S::ScaleStickY(in.LeftStick.Y, left_);
  cs.RightStickX = S::ScaleStickX(in.RightStick.X, right_);
  cs.RightStickY = S::ScaleStickY(in.RightStick.Y, right_);

  // The input is const, so a copy is prepared; this comes before PublishMotion, which expects
  // prepared values.
  S::MotionRaw m = in.Motion;
  sixAxis.PrepareNonDS4SixAxis(m.G0, m.G1, m.G2, m.A0, m.A1, m.A2);
  PublishMotion(m, elapsedSeconds, cs);
}

void SwitchProDevice::WriteRumble() {
  MergeStates();
  DS4HapticState haptics;
  {
    // Copied under the lock so that the device write, which may block, happens outside it.
    std::lock_guard guard(hapticsLock);
    haptics = outputHaptics;
    outputHaptics.RumbleChanged = false;
  }
  const double leftStrength = haptics.Rumble.LeftHeavySlowMotor / 255.0;
  const double rightStrength = haptics.Rumble.RightLightFastMotor / 255.0;
  // Both sides are updated before the test; joining the calls with || would skip the right side
  // whenever the left is due. One due side sends a report with both strengths: motors at 51 and
  // 255 give 0.2 and 1.0. A packet number is used only when something is sent.
  const bool leftDue = leftRumble_.Update(leftStrength);
  const bool rightDue = rightRumble_.Update(rightStrength);
  if (!leftDue && !rightDue) return;
  S::FillRumbleReport(rumbleBuffer_, counter_.Next(), leftStrength, rightStrength, S::ProRumbleScale);
  Write(rumbleBuffer_);  // a pad gone between read and write is noticed by the next read
}

// Detach calls this after its last subcommand, since those still need the USB session that these
// two commands end.
void SwitchProDevice::AfterDetach() {
  if (connectionType != ConnectionType::USB) return;
  hDevice->WriteOutputReportViaControl(S::BuildUsbCommand(S::Layout::Usb::AllowTimeout));
  hDevice->WriteOutputReportViaControl(S::BuildUsbCommand(S::Layout::Usb::Reset));
}

}  // namespace Brackenfold::InputDevices
