/*
 * Runs the monitor thread that turns pad states into button events. A wake or the poll period
 * leads to Pass, which calls the backend's MonitorPass; changes found there go out through
 * SendButtonEvent. Other threads steer it by two atomic flags: running_ cuts an examination short,
 * releaseRequested_ makes the next pass let go of held buttons and end.
 */
#include "Controllers/ControllerMonitor.h"

#include <chrono>
#include <exception>

#include "settings/AppSettings.h"
#include "settings/Log.h"

namespace Korvalin::Controllers {

const std::array<GamepadButton, 17>& ControllerMonitor::MonitoredButtons() {
  using B = GamepadButton;
  static const std::array<GamepadButton, 17> order{
      B::RFaceUp,     B::RFaceDown,    B::RFaceLeft,    B::RFaceRight,  B::LFaceUp,
      B::LFaceDown,   B::LFaceLeft,    B::LFaceRight,   B::CenterLeft,  B::CenterRight,
      B::CenterMiddle, B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight,
      B::LeftStick,   B::RightStick};
  return order;
}

ControllerMonitor::~ControllerMonitor() { StopMonitor(); }

bool ControllerMonitor::TriggerPressed(GamepadButton trigger, int value) {
  const auto& settings = AppSettings::Default();
  const int threshold = trigger == GamepadButton::TriggerLeft ? settings.TriggerThresholdLeft()
                                                              : settings.TriggerThresholdRight();
  // With a threshold of 30, a value of 30 reads as released and 31 as pressed.
  return value > threshold;
}

void ControllerMonitor::SendButtonEvent(GamepadButton button, bool state) {
  const auto index = static_cast<size_t>(button);
  if (index >= held_.size()) return;
  // Stored even when nobody listens, so that the next pass compares against the true state.
  held_[index] = state;
  if (buttonStateChanged_.HasHandlers()) buttonStateChanged_.Raise(button, state);
}

ControllerMonitor::ControllerMonitor()
    : worker_({.name = "Controller monitor", .period = std::chrono::milliseconds(1), .foreground = true,
               .onFailure = [this](const std::string& what) {
                 Log::WriteLine("Controller {0}: button handler failed: {1}", Log::Args{Name(), what});
               }},
              PeriodicWorker::Pass([this] { return Pass(); })) {}

void ControllerMonitor::StartMonitor() { worker_.Start(); }

void ControllerMonitor::Stop() {
  running_.store(false, std::memory_order_release);
  StopMonitor();
}

// The slot scanner and the controller manager's watcher may stop the same controller at the
// same moment: the worker lets one of them join and the other wait. A handler on the monitor
// thread that stops its own controller only asks; the loop ends after the current pass.
void ControllerMonitor::StopMonitor() {
  // Cleared before the join, so that a pass inside ExamineButtons leaves at the next button.
  running_.store(false, std::memory_order_release);
  worker_.Stop();
}

void ControllerMonitor::ReleaseHeldAndStop() noexcept {
  // Set before the wake, so that the woken pass finds the request.
  releaseRequested_.store(true, std::memory_order_release);
  worker_.Wake();
}

PeriodicWorker::Next ControllerMonitor::Pass() {
  if (releaseRequested_.load(std::memory_order_acquire)) {
    running_.store(false, std::memory_order_release);
    // SendButtonEvent does not look at running_, so the releases still go out after it is cleared.
    for (GamepadButton button : MonitoredButtons())
      if (Held(button)) SendButtonEvent(button, false);
    worker_.Stop();
    return PeriodicWorker::Next::WhenWoken();
  }
  if (!Running()) return PeriodicWorker::Next::WhenWoken();
  MonitorPass();
  return pollPeriod_ ? PeriodicWorker::Next::After(*pollPeriod_) : PeriodicWorker::Next::WhenWoken();
}

}  // namespace Korvalin::Controllers
