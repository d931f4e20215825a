#pragma once
// The button-event half that both backends share: one held flag per button and a monitor
// thread that turns "pressed now" into ButtonStateChanged events, in a fixed button order.
//
// The monitor wakes for work: a backend whose pad tells when it has a new state calls
// StateChanged and the monitor examines the buttons then; a backend that cannot tell is
// polled every millisecond.
#include <array>
#include <atomic>
#include <optional>

#include "Controllers/IController.h"
#include "base/PeriodicWorker.h"

namespace Korvalin::Controllers {

class ControllerMonitor : public IController {
 public:
  ~ControllerMonitor() override;

  ButtonStateChangedEvent& ButtonStateChanged() override { return buttonStateChanged_; }
  void Stop() override;

  // Stores the held state and raises ButtonStateChanged on the calling thread.
  void SendButtonEvent(GamepadButton button, bool state);

  // The pad has published a new state: the monitor examines the buttons at once. Any thread,
  // never blocks.
  void StateChanged() noexcept { worker_.Wake(); }
  // A backend that tells of every new state checks it against the watch (CheckSticks).
  bool WatchSticks(StickWatch* watch) override {
    stickWatch_.store(watch, std::memory_order_release);
    return pollPeriod_ == std::nullopt;
  }
  // The pad has gone (unplugged, silent): the monitor sends a release for every button still
  // held, in the monitored order, on its own thread, and then examines nothing more.
  void ReleaseHeldAndStop() noexcept;

  // The order in which every pass examines the buttons.
  static const std::array<GamepadButton, 17>& MonitoredButtons();

 protected:
  ControllerMonitor();

  // Starts the monitor thread; called at the end of the derived constructor.
  void StartMonitor();
  // Stops and joins the monitor thread; called first in the derived destructor, so that no
  // pass runs while the derived members go away.
  void StopMonitor();
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // Backends that call StateChanged for every new state switch the millisecond poll off
  // (before StartMonitor).
  void WakeOnStateChangesOnly() { pollPeriod_.reset(); }

  // One pass: the backend reads its device and calls ExamineButtons. Runs at each new state
  // (or every 1 ms for a polled backend).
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
  // A new state's sticks, in GetAxis units, for the watch of the active controller.
  void CheckSticks(int leftX, int leftY, int rightX, int rightY) noexcept {
    if (StickWatch* watch = stickWatch_.load(std::memory_order_acquire)) watch->Check(leftX, leftY, rightX, rightY);
  }
  // True when the trigger value counts as pressed (strictly above its threshold).
  static bool TriggerPressed(GamepadButton trigger, int value);

 private:
  PeriodicWorker::Next Pass();

  ButtonStateChangedEvent buttonStateChanged_;
  // Written and read only by the monitor thread.
  std::array<bool, GamepadButtonCount> held_{};
  std::atomic<bool> running_{true};
  std::atomic<bool> releaseRequested_{false};
  std::optional<Native::Duration> pollPeriod_{std::chrono::milliseconds(1)};
  std::atomic<StickWatch*> stickWatch_{nullptr};
  PeriodicWorker worker_;
};

}  // namespace Korvalin::Controllers
