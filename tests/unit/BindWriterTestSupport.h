/*
 * Stands in for a real pad in tests: it reports a fixed family and full battery, and keeps the
 * rumble requests in order of arrival. SendRumble and Rumbles take the same lock, so they may run
 * on different threads.
 */
#pragma once
// A controller that records what it is asked to do, for the writer and rumble tests.
#include <mutex>
#include <vector>

#include "Controllers/IController.h"
#include "Controllers/HapticFeedback.h"

namespace Korvalin::Testing {

class RecordingController final : public Controllers::IController {
 public:
  explicit RecordingController(Controllers::GamepadType type) : type_(type) {}
  Controllers::GamepadType Type() const override { return type_; }
  uint8_t BatteryLevel() const override { return 100; }
  std::string Name() const override { return "Recording pad"; }
  Controllers::ButtonStateChangedEvent& ButtonStateChanged() override { return event_; }
  int GetAxis(Controllers::GamepadAxis) const override { return 0; }
  const void* UnderlyingController() const override { return this; }
  void SendRumble(uint8_t first, uint8_t second, int milliseconds) override {
    std::lock_guard lock(lock_);
    rumbles_.push_back({first, second, milliseconds});
  }
  void Stop() override {}
  bool IsAlive() const override { return true; }
  std::vector<Controllers::Rumble> Rumbles() const {
    // Returns a copy made under the lock, so a caller can go through it while further rumbles
    // arrive. The mutex is mutable because this method is const.
    std::lock_guard lock(lock_);
    return rumbles_;
  }

 private:
  Controllers::GamepadType type_;
  Controllers::ButtonStateChangedEvent event_;
  mutable std::mutex lock_;
  std::vector<Controllers::Rumble> rumbles_;
};

}  // namespace Korvalin::Testing
