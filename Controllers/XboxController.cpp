#include "Controllers/XboxController.h"

#include <algorithm>
#include <exception>

#include "settings/Log.h"
#include "base/Threads.h"

namespace Ravelbrook::XInputWrapper {

namespace {
// The entry's result when the library in use has no such entry.
constexpr int32_t kNoEntry = -1;
// The top of XInput's battery levels (BATTERY_LEVEL_FULL).
constexpr uint8_t kFullBatteryLevel = 3;
}  // namespace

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

Point XboxController::LeftThumbStick() const {
  const auto s = State();
  return {s.Gamepad.ThumbLX, s.Gamepad.ThumbLY};
}

Point XboxController::RightThumbStick() const {
  const auto s = State();
  return {s.Gamepad.ThumbRX, s.Gamepad.ThumbRY};
}

bool XboxController::UpdateState() {
  // Read into a record of our own and publish it whole. A failed read publishes a zeroed
  // state, so a pad unplugged with a button held reads released instead of held forever.
  // The extended entry carries the guide button; without it the plain entry is read.
  XInputState read{};
  int32_t result = xinput_.GetStateSecret(playerIndex_, read);
  if (result == kNoEntry) {
    read = {};
    result = xinput_.GetState(playerIndex_, read);
  }
  const bool connected = result == 0;
  if (!connected) read = {};
  XInputBatteryInformation battery{};
  xinput_.GetBatteryInformation(playerIndex_, 0, battery);
  bool newPacket = false, connectionChanged = false;
  uint8_t previousLevel = 0;
  {
    std::lock_guard guard(stateLock_);
    newPacket = read.PacketNumber != state_.PacketNumber;
    connectionChanged = connected != connected_;
    previousLevel = battery_.BatteryLevel;
    state_ = read;
    connected_ = connected;
    battery_ = battery;
  }
  if (battery.BatteryLevel > kFullBatteryLevel && battery.BatteryLevel != previousLevel)
    Korvalin::Log::WriteLine("XInput slot {0} reports battery level {1}, beyond full (3): read as full.",
                             Korvalin::Log::Args{ToString(), std::to_string(battery.BatteryLevel)});
  if (newPacket || connectionChanged) stateListeners_->Notify();
  // The stop is sent under the stop-timer lock, as Vibrate sends and arms under it, so a
  // vibration that replaced the stop time is never switched off on the old one.
  std::lock_guard guard(stopLock_);
  if (stopArmed_ && Korvalin::Native::MonotonicClock::now() >= stopTime_) {
    stopArmed_ = false;
    XInputVibration off{};
    xinput_.SetState(playerIndex_, off);
  }
  return connectionChanged;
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
  stopTime_ = Korvalin::Native::DeadlineAfter(duration);
  stopArmed_ = true;
}

std::optional<Korvalin::Native::TimePoint> XboxController::PendingStop() {
  std::lock_guard guard(stopLock_);
  if (!stopArmed_) return std::nullopt;
  return stopTime_;
}

XInputPoller::XInputPoller(std::unique_ptr<IXInput> xinput)
    : xinput_(std::move(xinput)),
      worker_({.name = "XInput poller",
               .period = std::chrono::milliseconds(XboxController::UpdateFrequency),
               .foreground = true,
               .passAtStart = false},  // StartPolling runs the first pass itself
              Korvalin::PeriodicWorker::Pass([this] { return PollAll(); })) {
  for (int i = 0; i < 4; ++i) slots_[static_cast<size_t>(i)] = std::make_unique<XboxController>(*xinput_, i);
  if (auto* universal = dynamic_cast<Korvalin::Controllers::Xbox::XInputUniversal*>(xinput_.get()))
    isXInput9_ = universal->Library() == 2;
}

XInputPoller::~XInputPoller() { StopPolling(); }

void XInputPoller::StartPolling() {
  std::lock_guard guard(lock_);
  if (worker_.Running() && !worker_.StopRequested()) return;
  deviceChanges_ = Korvalin::Native::WatchDeviceChanges([this] { worker_.Wake(); });
  seenGeneration_ = deviceChanges_->Generation();
  settleUntil_ = {};
  PollAll();
  worker_.Start();
}

void XInputPoller::StopPolling() {
  std::lock_guard guard(lock_);
  worker_.Stop();
  deviceChanges_.reset();
}

bool XInputPoller::Polling() { return worker_.Running() && !worker_.StopRequested(); }

Korvalin::PeriodicWorker::Next XInputPoller::PollAll() {
  using Korvalin::PeriodicWorker;
  namespace Native = Korvalin::Native;
  // Read before the poll: a change from now on is seen by the next pass.
  const std::optional<uint64_t> generation = deviceChanges_ ? deviceChanges_->Generation() : std::nullopt;
  bool connectionChanged = false, anyConnected = false;
  for (auto& slot : slots_) {
    try {
      connectionChanged = slot->UpdateState() || connectionChanged;
      anyConnected = anyConnected || slot->IsConnected();
    } catch (const std::exception& e) {
      Korvalin::Log::WriteLine("XInput poll of slot {0} failed: {1}", Korvalin::Log::Args{slot->ToString(), e.what()});
    }
  }
  if (connectionChanged) connectionListeners_.Notify();

  if (anyConnected || !generation) return PeriodicWorker::Next::Period();
  const auto now = Native::MonotonicClock::now();
  if (generation != seenGeneration_) {
    seenGeneration_ = generation;
    settleUntil_ = now + XboxController::SettlePeriod;
  }
  if (now < settleUntil_) return PeriodicWorker::Next::Period();
  Native::TimePoint next = now + XboxController::IdlePeriod;
  for (auto& slot : slots_)
    if (auto stop = slot->PendingStop()) next = std::min(next, *stop);
  return PeriodicWorker::Next::At(next);
}

}  // namespace Ravelbrook::XInputWrapper
