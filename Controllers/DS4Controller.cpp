#include "Controllers/DS4Controller.h"

#include <array>
#include <algorithm>
#include <exception>

#include "Controllers/ButtonTables.h"
#include "settings/Log.h"

namespace Korvalin::Controllers::DS4 {

using Brackenfold::DS4State;
using Brackenfold::InputDevices::InputDeviceType;
using Brackenfold::InputDevices::DS4Device;

namespace {

// The buttons that must be set in both snapshots, by snapshot field.
struct SnapshotButton {
  GamepadButton button;
  bool DS4State::*field;
};
const std::array<SnapshotButton, 15> kSnapshotButtons{{
    {GamepadButton::RFaceUp, &DS4State::Triangle},     {GamepadButton::RFaceDown, &DS4State::Cross},
    {GamepadButton::RFaceLeft, &DS4State::Square},     {GamepadButton::RFaceRight, &DS4State::Circle},
    {GamepadButton::LFaceUp, &DS4State::DpadUp},       {GamepadButton::LFaceDown, &DS4State::DpadDown},
    {GamepadButton::LFaceLeft, &DS4State::DpadLeft},   {GamepadButton::LFaceRight, &DS4State::DpadRight},
    {GamepadButton::CenterLeft, &DS4State::Share},     {GamepadButton::CenterRight, &DS4State::Options},
    {GamepadButton::CenterMiddle, &DS4State::PS},      {GamepadButton::ShoulderLeft, &DS4State::L1},
    {GamepadButton::ShoulderRight, &DS4State::R1},     {GamepadButton::LeftStick, &DS4State::L3},
    {GamepadButton::RightStick, &DS4State::R3},
}};

struct DeviceName {
  InputDeviceType type;
  const char* name;
};
constexpr std::array<DeviceName, 6> kDeviceNames{{
    {InputDeviceType::SwitchPro, "Switch Pro"},
    {InputDeviceType::JoyConL, "JoyCon Left"},
    {InputDeviceType::JoyConR, "JoyCon Right"},
    {InputDeviceType::JoyConGrip, "JoyCon Grip"},
    {InputDeviceType::DualSense, "DualSense"},
    {InputDeviceType::DS3, "DualShock 3"},
}};

}  // namespace

// A button counts as pressed when it is set in both snapshots; a trigger when the current one
// is past its threshold.
bool DS4Controller::Pressed(GamepadButton button, const DS4State& current, const DS4State& previous) {
  switch (button) {
    case GamepadButton::TriggerLeft: return TriggerPressed(button, current.L2);
    case GamepadButton::TriggerRight: return TriggerPressed(button, current.R2);
    default: break;
  }
  for (const auto& entry : kSnapshotButtons)
    if (entry.button == button) return current.*entry.field && previous.*entry.field;
  return false;
}

DS4Controller::DS4Controller(std::shared_ptr<DS4Device> device, std::function<void()> onReported)
    : device_(std::move(device)),
      onReported_(std::move(onReported)),
      rumbleStopper_({.name = "Rumble stopper", .onFailure = [this](const std::string& what) {
                        Log::WriteLine("Rumble stop of {0} failed: {1}", Log::Args{Name(), what});
                      }},
                     PeriodicWorker::Pass([this] { return RumblePass(); })),
      link_(std::make_shared<DeviceLink>()) {
  link_->controller = this;
  auto link = link_;
  publishedToken_ = device_->AddStatePublished([link] {
    std::lock_guard guard(link->lock);
    if (link->controller) link->controller->Published();
  });
  // A pad that is gone (unplugged) or silent (its time-out fired) lets go of every button it
  // held at once, instead of when the watcher drops it, or never.
  auto gone = [link](DS4Device*) {
    std::lock_guard guard(link->lock);
    if (!link->controller) return;
    link->controller->gone_.store(true);
    link->controller->ReleaseHeldAndStop();
  };
  removalToken_ = device_->AddRemoval(gone);
  timedOutToken_ = device_->AddTimedOut(gone);
  WakeOnStateChangesOnly();
  StartMonitor();
}

DS4Controller::~DS4Controller() {
  device_->RemoveStatePublished(publishedToken_);
  device_->RemoveRemoval(removalToken_);
  device_->RemoveTimedOut(timedOutToken_);
  {
    std::lock_guard guard(link_->lock);
    link_->controller = nullptr;
  }
  StopMonitor();
  rumbleStopper_.Stop();
}

uint32_t DS4Controller::MonitoredBits(const DS4State& current, const DS4State& previous) {
  uint32_t bits = 0, bit = 1;
  for (GamepadButton button : MonitoredButtons()) {
    if (Pressed(button, current, previous)) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

void DS4Controller::Published() {
  // The monitor is woken only when it would find its buttons changed: a pad at rest sends
  // the same buttons a thousand times a second.
  DS4State& state = publishedCurrent_;
  device_->getRawStates(state, publishedPrevious_);
  const uint32_t bits = MonitoredBits(state, publishedPrevious_);
  if (bits != publishedBits_) {
    publishedBits_ = bits;
    StateChanged();
  }
  CheckSticks(state.LeftStickX - 127, state.LeftStickY - 127, state.RightStickX - 127, state.RightStickY - 127);
  // A pad is alive from the cycle that publishes its first valid report on: whoever waits
  // for it to become usable hears of it once, at that cycle.
  if (!onReported_ || reported_.load() || !IsAlive()) return;
  if (!reported_.exchange(true)) onReported_();
}

bool DS4Controller::IsAlive() const {
  return device_->IsAlive() && !device_->IsDisconnecting() && !stopped_.load() && !gone_.load();
}

uint8_t DS4Controller::BatteryLevel() const {
  const int battery = device_->Battery();
  return static_cast<uint8_t>(battery > 100 ? 100 : (battery < 0 ? 0 : battery));
}

int DS4Controller::GetAxis(GamepadAxis axis) const {
  if (!IsAlive()) return 0;
  const DS4State state = device_->getRawCurrentState();
  switch (axis) {
    case GamepadAxis::LeftStickX: return state.LeftStickX - 127;
    case GamepadAxis::LeftStickY: return state.LeftStickY - 127;
    case GamepadAxis::RightStickX: return state.RightStickX - 127;
    case GamepadAxis::RightStickY: return state.RightStickY - 127;
    case GamepadAxis::TriggerLeft: return state.L2;
    case GamepadAxis::TriggerRight: return state.R2;
  }
  return 0;
}

void DS4Controller::SendRumble(uint8_t first, uint8_t second, int milliseconds) {
  // The strengths and their stop time change together: the stopper, which holds the lock
  // while it turns the motors off, can no longer fall between the two and switch off this
  // rumble on an earlier one's deadline.
  {
    std::lock_guard guard(rumbleLock);
    device_->setRumble(first, second);
    rumbleStop_ = Native::DeadlineAfter(std::chrono::milliseconds(std::max(milliseconds, 0)));
  }
  rumbleStopper_.Start();  // no-op once it runs
  rumbleStopper_.Wake();   // to wait for the new stop time
}

PeriodicWorker::Next DS4Controller::RumblePass() {
  std::lock_guard guard(rumbleLock);
  if (rumbleStop_ && Native::MonotonicClock::now() >= *rumbleStop_) {
    rumbleStop_.reset();
    device_->setRumble(0, 0);
  }
  return rumbleStop_ ? PeriodicWorker::Next::At(*rumbleStop_) : PeriodicWorker::Next::WhenWoken();
}

void DS4Controller::Stop() {
  device_->LeftHeavySlowRumble(0);
  device_->RightLightFastRumble(0);
  stopped_.store(true);
  ControllerMonitor::Stop();
}

std::string DS4Controller::DeviceNameOf(InputDeviceType type) {
  for (const auto& entry : kDeviceNames)
    if (entry.type == type) return entry.name;
  return "DualShock 4";
}

std::string DS4Controller::GetDeviceName() const { return DeviceNameOf(device_->DeviceType()); }

void DS4Controller::MonitorPass() {
  DS4State current, previous;
  device_->getRawStates(current, previous);
  ExamineButtons([&](GamepadButton button) { return Pressed(button, current, previous); });
}

std::string DS4Data::GetButtonName(GamepadButton button) { return ButtonTables::PlayStation().Name(button); }
std::string DS4Data::GetButtonImage(GamepadButton button) { return ButtonTables::PlayStation().Image(button); }

}  // namespace Korvalin::Controllers::DS4
