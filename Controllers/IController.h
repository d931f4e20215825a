#pragma once
// What the mapping engine sees of one connected controller, whatever its backend.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "settings/Gamepad.h"
#include "base/Event.h"

namespace Korvalin::Controllers {

// (button, state): state true means pressed.
using ButtonStateChangedHandler = std::function<void(GamepadButton, bool)>;
using ButtonStateChangedEvent = Event<GamepadButton, bool>;

// Wakes a consumer that sleeps while the sticks rest: armed with a rest radius per stick (in
// the axes' units of GetAxis), it calls its wake once, from the thread that has a pad's new
// state, the first time a stick is beyond its radius; then it is disarmed until armed again.
// Arm, Disarm and SetWake run on the consumer's thread; Check on pad threads, where it costs
// a load while disarmed and never blocks.
class StickWatch {
 public:
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }  // before the first Arm
  void Arm(int leftRadius, int rightRadius) noexcept {
    leftRadius_.store(leftRadius, std::memory_order_relaxed);
    rightRadius_.store(rightRadius, std::memory_order_relaxed);
    armed_.store(true, std::memory_order_release);
  }
  void Disarm() noexcept { armed_.store(false, std::memory_order_relaxed); }
  bool Armed() const noexcept { return armed_.load(std::memory_order_acquire); }
  void Check(int leftX, int leftY, int rightX, int rightY) noexcept {
    if (!armed_.load(std::memory_order_acquire)) return;
    if (!Beyond(leftX, leftY, leftRadius_.load(std::memory_order_relaxed)) &&
        !Beyond(rightX, rightY, rightRadius_.load(std::memory_order_relaxed)))
      return;
    if (armed_.exchange(false) && wake_) wake_();
  }
  // A stick at (x, y) is beyond `radius` (a negative radius: always).
  static bool Beyond(double x, double y, int radius) noexcept {
    return radius < 0 || x * x + y * y > static_cast<double>(radius) * radius;
  }

 private:
  std::function<void()> wake_;
  std::atomic<bool> armed_{false};
  std::atomic<int> leftRadius_{0}, rightRadius_{0};
};

class IController {
 public:
  virtual ~IController() = default;

  virtual GamepadType Type() const = 0;
  // Battery charge in percent.
  virtual uint8_t BatteryLevel() const = 0;
  // Shown in the log and in toasts.
  virtual std::string Name() const = 0;
  // Raised on the controller's own monitor thread.
  virtual ButtonStateChangedEvent& ButtonStateChanged() = 0;
  // The axes as the backend reports them; any other value reads 0.
  virtual int GetAxis(GamepadAxis axis) const = 0;
  // The device object below the backend, compared by identity by the discovery loops.
  virtual const void* UnderlyingController() const = 0;
  // Rumbles both motors for `milliseconds`, then stops them.
  virtual void SendRumble(uint8_t first, uint8_t second, int milliseconds) = 0;
  // Ends the monitor thread; raises no release events for buttons still held.
  virtual void Stop() = 0;
  virtual bool IsAlive() const = 0;
  // The active controller checks each new state of its pad against `watch` (null: none), on
  // the thread that has the state; the watch outlives every controller. Returns whether it
  // does: a backend that cannot tell of new states answers false, and whoever wants its
  // sticks keeps reading them.
  virtual bool WatchSticks(StickWatch* watch) {
    (void)watch;
    return false;
  }
};

}  // namespace Korvalin::Controllers
