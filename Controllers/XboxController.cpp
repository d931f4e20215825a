#include "Controllers/XboxController.h"

#include <algorithm>
#include <exception>

#include "app/Log.h"
#include "app/Threads.h"

namespace Ravelbrook::XInputWrapper {

XInputPoller& XInputPoller::Default() {
  // The foreground-thread count must outlive the poller, whose thread leaves it at exit.
  (void)Korvalin::ForegroundThreads::Count();
  static XInputPoller poller(std::make_unique<Korvalin::Controllers::Xbox::XInputUniversal>());
  return poller;
}

namespace {
XInputPoller& Poller() { return XInputPoller::Default(); }
}  // namespace

XboxController& XboxController::RetrieveController(int playerIndex) { return Poller().Slot(playerIndex); }
void XboxController::StartPolling() { Poller().StartPolling(); }
void XboxController::StopPolling() { Poller().StopPolling(); }
bool XboxController::IsXInput9() { return Poller().IsXInput9(); }

bool XboxController::IsConnected() const {
  std::lock_guard guard(stateLock_);
  return connected_;
}

XInputState XboxController::State() const {
  std::lock_guard guard(stateLock_);
  return state_;
}

XInputBatteryInformation XboxController::BatteryInformationGamepad() const {
  std::lock_guard guard(stateLock_);
  return battery_;
}

bool XboxController::IsGuidePressed() const {
  XInputStateSecret secret{};
  xinput_.GetStateSecret(playerIndex_, secret);
  return (secret.Gamepad.Buttons & 0x0400) != 0;
}

Point XboxController::LeftThumbStick() const {
  const auto s = State();
  return {s.Gamepad.ThumbLX, s.Gamepad.ThumbLY};
}

Point XboxController::RightThumbStick() const {
  const auto s = State();
  return {s.Gamepad.ThumbRX, s.Gamepad.ThumbRY};
}

void XboxController::UpdateState() {
  // Read into a record of our own and publish it whole. A failed read publishes a zeroed
  // state, so a pad unplugged with a button held reads released instead of held forever.
  XInputState read{};
  const bool connected = xinput_.GetState(playerIndex_, read) == 0;
  if (!connected) read = {};
  XInputBatteryInformation battery{};
  xinput_.GetBatteryInformation(playerIndex_, 0, battery);
  {
    std::lock_guard guard(stateLock_);
    state_ = read;
    connected_ = connected;
    battery_ = battery;
  }
  // The stop is sent under the stop-timer lock, as Vibrate sends and arms under it, so a
  // vibration that replaced the stop time is never switched off on the old one.
  std::lock_guard guard(stopLock_);
  if (stopArmed_ && std::chrono::steady_clock::now() >= stopTime_) {
    stopArmed_ = false;
    XInputVibration off{};
    xinput_.SetState(playerIndex_, off);
  }
}

void XboxController::Vibrate(double leftMotor, double rightMotor, std::chrono::milliseconds duration) {
  auto speed = [](double v) {
    return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0);
  };
  Vibrate(XInputVibration{speed(leftMotor), speed(rightMotor)}, duration);
}

void XboxController::Vibrate(XInputVibration vibration, std::chrono::milliseconds duration) {
  std::lock_guard guard(stopLock_);
  xinput_.SetState(playerIndex_, vibration);
  if (duration == NoStop) return;
  stopTime_ = std::chrono::steady_clock::now() + duration;
  stopArmed_ = true;
}

XInputPoller::XInputPoller(std::unique_ptr<IXInput> xinput) : xinput_(std::move(xinput)) {
  for (int i = 0; i < 4; ++i) slots_[static_cast<size_t>(i)] = std::make_unique<XboxController>(*xinput_, i);
  if (auto* universal = dynamic_cast<Korvalin::Controllers::Xbox::XInputUniversal*>(xinput_.get()))
    isXInput9_ = universal->Library() == 2;
}

XInputPoller::~XInputPoller() { StopPolling(); }

void XInputPoller::StartPolling() {
  std::lock_guard guard(lock_);
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { PollerLoop(stop); });
}

void XInputPoller::StopPolling() {
  std::jthread ending;
  {
    std::lock_guard guard(lock_);
    ending = std::move(thread_);
  }
  if (ending.joinable()) {
    ending.request_stop();
    ending.join();
  }
}

bool XInputPoller::Polling() {
  std::lock_guard guard(lock_);
  return thread_.joinable();
}

void XInputPoller::PollerLoop(std::stop_token stop) {
  Korvalin::ForegroundThreads::Guard foreground;
  while (!stop.stop_requested()) {
    for (auto& slot : slots_) {
      try {
        slot->UpdateState();
      } catch (const std::exception& e) {
        Korvalin::Log::WriteLine("XInput poll of slot {0} failed: {1}", Korvalin::Log::Args{slot->ToString(), e.what()});
      }
    }
    if (!Korvalin::SleepFor(stop, std::chrono::milliseconds(XboxController::UpdateFrequency))) break;
  }
}

}  // namespace Ravelbrook::XInputWrapper
