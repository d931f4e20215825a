#pragma once
// The button-event half that both backends share: one held flag per button and a monitor
// thread that turns "pressed now" into ButtonStateChanged events, in a fixed button order.
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "Controllers/IController.h"

namespace Korvalin::Controllers {

class ControllerMonitor : public IController {
 public:
  ~ControllerMonitor() override;

  ButtonStateChangedEvent& ButtonStateChanged() override { return buttonStateChanged_; }
  void Stop() override;

  // Stores the held state and raises ButtonStateChanged on the calling thread.
  void SendButtonEvent(GamepadButton button, bool state);

  // The order in which every pass examines the buttons.
  static const std::array<GamepadButton, 17>& MonitoredButtons();

 protected:
  ControllerMonitor() = default;

  // Starts the monitor thread; called at the end of the derived constructor.
  void StartMonitor();
  // Stops and joins the monitor thread; called first in the derived destructor, so that no
  // pass runs while the derived members go away.
  void StopMonitor();
  bool Running() const { return running_.load(std::memory_order_acquire); }

  // One pass: the backend reads its device and calls ExamineButtons. Runs about every 1 ms.
  virtual void MonitorPass() = 0;
  // The press test and then the release test of every monitored button, each asking
  // `pressed` afresh.
  template <typename Pressed>
  void ExamineButtons(Pressed&& pressed) {
    for (GamepadButton button : MonitoredButtons()) {
      if (!Running()) return;
      if (pressed(button) && !Held(button)) SendButtonEvent(button, true);
      if (!pressed(button) && Held(button)) SendButtonEvent(button, false);
    }
  }
  bool Held(GamepadButton button) const { return held_[static_cast<size_t>(button)]; }
  // True when the trigger value counts as pressed (strictly above its threshold).
  static bool TriggerPressed(GamepadButton trigger, int value);

 private:
  void MonitorThread(std::stop_token stop);

  ButtonStateChangedEvent buttonStateChanged_;
  // Written and read only by the monitor thread.
  std::array<bool, GamepadButtonCount> held_{};
  std::atomic<bool> running_{true};
  std::mutex stopLock_;  // one stop at a time joins the thread; the monitor never takes it
  std::jthread thread_;
};

}  // namespace Korvalin::Controllers
