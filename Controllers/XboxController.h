#pragma once
// The XInput poller: one loop reads the four XInput player slots every 25 ms while any of
// them is connected and publishes each slot's state whole. While none is connected it sleeps
// until a device comes or goes (a device-change watch lives while it polls), a pending
// vibration stop is due, or 2000 ms have passed; after a device change it polls on its period
// for a second, for a pad whose slot shows a little after its device. Where the platform
// cannot tell of device changes it polls on its period throughout.
// everything else reads the published state through the slot
// objects. The state is read through the entry that also reports the guide button, where the
// library has it, so the guide comes with the published state. A slot tells its listeners
// (the XInput controllers' monitors) when it publishes a new packet or its connection
// changes, and the poller tells its own listeners (the slot scanner) when a connection
// changes; listeners are called on the polling thread, or on the thread that starts polling
// for the first pass, and must not block. Vibration may carry a stop time that the poller
// enforces.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controllers/XInputUniversal.h"
#include "base/PeriodicWorker.h"
#include "native/Hid.h"
#include "native/Timer.h"

namespace Ravelbrook::XInputWrapper {

struct Point {
  int X = 0;
  int Y = 0;
};

class XInputPoller;

// Callbacks to tell of a change. Notify calls them under the list's lock, so once Remove has
// returned the removed callback is not running and is never called again.
class ChangeListeners {
 public:
  using Token = uint64_t;
  Token Add(std::function<void()> callback) {
    std::lock_guard guard(lock_);
    listeners_.emplace_back(++lastToken_, std::move(callback));
    return lastToken_;
  }
  void Remove(Token token) {
    std::lock_guard guard(lock_);
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
  }
  void Notify() {
    std::lock_guard guard(lock_);
    for (const auto& entry : listeners_) entry.second();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<Token, std::function<void()>>> listeners_;
  Token lastToken_ = 0;
};

// One XInput player slot.
class XboxController {
 public:
  static constexpr int UpdateFrequency = 25;  // ms between two polling passes
  // Between two passes while no slot is connected (the slot scan's period), and how long the
  // poller keeps its period after a device change.
  static constexpr std::chrono::milliseconds IdlePeriod = std::chrono::milliseconds(2000);
  static constexpr std::chrono::milliseconds SettlePeriod = std::chrono::milliseconds(1000);
  static constexpr std::chrono::milliseconds NoStop = std::chrono::milliseconds::min();
  static constexpr uint16_t GuideMask = 0x0400;  // in the buttons of the extended state

  // The process-wide poller's slots and its start and stop.
  static XboxController& RetrieveController(int playerIndex);
  static void StartPolling();
  static void StopPolling();
  static bool IsXInput9();

  XboxController(IXInput& xinput, int playerIndex) : xinput_(xinput), playerIndex_(playerIndex) {}
  XboxController(const XboxController&) = delete;
  XboxController& operator=(const XboxController&) = delete;

  int PlayerIndex() const { return playerIndex_; }
  bool IsConnected() const;
  XInputState State() const;  // the whole state as last published
  XInputBatteryInformation BatteryInformationGamepad() const;

  bool IsDPadUpPressed() const { return Pressed(0x0001); }
  bool IsDPadDownPressed() const { return Pressed(0x0002); }
  bool IsDPadLeftPressed() const { return Pressed(0x0004); }
  bool IsDPadRightPressed() const { return Pressed(0x0008); }
  bool IsStartPressed() const { return Pressed(0x0010); }
  bool IsBackPressed() const { return Pressed(0x0020); }
  bool IsLeftStickPressed() const { return Pressed(0x0040); }
  bool IsRightStickPressed() const { return Pressed(0x0080); }
  bool IsLeftShoulderPressed() const { return Pressed(0x0100); }
  bool IsRightShoulderPressed() const { return Pressed(0x0200); }
  bool IsAPressed() const { return Pressed(0x1000); }
  bool IsBPressed() const { return Pressed(0x2000); }
  bool IsXPressed() const { return Pressed(0x4000); }
  bool IsYPressed() const { return Pressed(0x8000); }
  // From the published state; never pressed with a library that lacks the extended entry.
  bool IsGuidePressed() const { return Pressed(GuideMask); }
  int LeftTrigger() const { return State().Gamepad.LeftTrigger; }
  int RightTrigger() const { return State().Gamepad.RightTrigger; }
  Point LeftThumbStick() const;
  Point RightThumbStick() const;

  // One poll of this slot; called by the polling loop. Tells the listeners when the packet
  // number or the connection changed; true when the connection changed.
  bool UpdateState();
  // Told of every new state of this slot (see above).
  ChangeListeners& StateListeners() { return *stateListeners_; }
  // The same list, for holders that may outlive the slot: a controller still held when the
  // program ends is destroyed after the process-wide poller and its slots.
  std::weak_ptr<ChangeListeners> StateListenersHandle() { return stateListeners_; }
  // Speeds as 0.0 to 1.0 (clamped), scaled to 0 to 65535 and truncated.
  void Vibrate(double leftMotor, double rightMotor, std::chrono::milliseconds duration);
  // Sends at once; unless duration is NoStop, the poller stops both motors once it passed.
  void Vibrate(XInputVibration vibration, std::chrono::milliseconds duration);
  // When the poller is due to stop the motors; absent when no stop is pending.
  std::optional<Korvalin::Native::TimePoint> PendingStop();

  std::string ToString() const { return std::to_string(playerIndex_); }

 private:
  bool Pressed(uint16_t mask) const { return (State().Gamepad.Buttons & mask) == mask; }

  IXInput& xinput_;
  const int playerIndex_;
  mutable std::mutex stateLock_;  // guards the published state, connection and battery
  XInputState state_{};
  bool connected_ = false;
  XInputBatteryInformation battery_{};
  std::mutex stopLock_;  // guards the stop timer; held while a vibration or its stop is sent
  bool stopArmed_ = false;
  Korvalin::Native::TimePoint stopTime_{};
  const std::shared_ptr<ChangeListeners> stateListeners_ = std::make_shared<ChangeListeners>();
};

// The loader, the four slots and the polling thread.
class XInputPoller {
 public:
  explicit XInputPoller(std::unique_ptr<IXInput> xinput);
  // The process-wide poller over the library chosen by XInputUniversal, made at first use.
  static XInputPoller& Default();
  ~XInputPoller();  // stops polling

  XboxController& Slot(int playerIndex) { return *slots_[static_cast<size_t>(playerIndex & 3)]; }
  IXInput& XInput() { return *xinput_; }
  bool IsXInput9() const { return isXInput9_; }

  // Unless a loop already runs: polls the four slots once on the calling thread, so that
  // a pad connected now is seen when this returns, then starts the polling loop.
  void StartPolling();
  // Ends the loop and waits for it (at most one pass).
  void StopPolling();
  bool Polling();

  // Told whenever a slot's connection changed (see above).
  ChangeListeners& ConnectionListeners() { return connectionListeners_; }

 private:
  // One poll of the four slots, and when the next one is due.
  Korvalin::PeriodicWorker::Next PollAll();

  std::unique_ptr<IXInput> xinput_;
  std::array<std::unique_ptr<XboxController>, 4> slots_;
  bool isXInput9_ = false;
  ChangeListeners connectionListeners_;
  std::mutex lock_;  // guards the start and end of a polling loop
  // While polling (lock_); read by the passes, which run only while it lives.
  std::unique_ptr<Korvalin::Native::DeviceChangeWatch> deviceChanges_;
  // The polling thread's, and StartPolling's before the thread starts.
  std::optional<uint64_t> seenGeneration_;
  Korvalin::Native::TimePoint settleUntil_{};
  Korvalin::PeriodicWorker worker_;
};

}  // namespace Ravelbrook::XInputWrapper
