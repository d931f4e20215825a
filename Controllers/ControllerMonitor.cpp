#include "Controllers/ControllerMonitor.h"

#include <chrono>
#include <exception>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "app/Threads.h"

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
  return value > threshold;
}

void ControllerMonitor::SendButtonEvent(GamepadButton button, bool state) {
  const auto index = static_cast<size_t>(button);
  if (index >= held_.size()) return;
  held_[index] = state;
  if (buttonStateChanged_.HasHandlers()) buttonStateChanged_.Raise(button, state);
}

void ControllerMonitor::StartMonitor() {
  thread_ = std::jthread([this](std::stop_token stop) { MonitorThread(stop); });
}

void ControllerMonitor::Stop() {
  running_.store(false, std::memory_order_release);
  StopMonitor();
}

void ControllerMonitor::StopMonitor() {
  running_.store(false, std::memory_order_release);
  // The slot scanner and the controller manager's watcher may stop the same controller at
  // the same moment: one of them joins, the other waits until that is done.
  std::lock_guard guard(stopLock_);
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // A handler on the monitor thread may end up stopping its own controller: it must not wait
  // for itself. The loop sees the cleared flag and ends after the current pass.
  // (Owners never drop the last reference on the monitor thread; should it happen, the thread
  // is let go rather than joined with itself.)
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

void ControllerMonitor::MonitorThread(std::stop_token stop) {
  ForegroundThreads::Guard foreground;
  while (Running() && !stop.stop_requested()) {
    try {
      MonitorPass();
    } catch (const std::exception& e) {
      Log::WriteLine("Controller {0}: button handler failed: {1}", Log::Args{Name(), e.what()});
    } catch (...) {
      Log::WriteLine("Controller {0}: button handler failed.", Log::Args{Name()});
    }
    // A plain 1 ms sleep: a stop is seen within one pass anyway, and the loop runs a thousand
    // times a second, so it avoids the cost of an interruptible wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace Korvalin::Controllers
