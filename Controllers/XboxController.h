#pragma once
// The XInput poller: one thread reads the four XInput player slots every 25 ms and publishes
// each slot's state whole; everything else reads the published state through the slot
// objects. Vibration may carry a stop time that the poller enforces.
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Controllers/XInputUniversal.h"

namespace Ravelbrook::XInputWrapper {

struct Point {
  int X = 0;
  int Y = 0;
};

class XInputPoller;

// One XInput player slot.
class XboxController {
 public:
  static constexpr int UpdateFrequency = 25;  // ms between two polling passes
  static constexpr std::chrono::milliseconds NoStop = std::chrono::milliseconds::min();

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
  // A live library call on the reader's thread (the guide button is not in the plain state).
  bool IsGuidePressed() const;
  int LeftTrigger() const { return State().Gamepad.LeftTrigger; }
  int RightTrigger() const { return State().Gamepad.RightTrigger; }
  Point LeftThumbStick() const;
  Point RightThumbStick() const;

  // One poll of this slot; called by the polling loop.
  void UpdateState();
  // Speeds as 0.0 to 1.0 (clamped), scaled to 0 to 65535 and truncated.
  void Vibrate(double leftMotor, double rightMotor, std::chrono::milliseconds duration);
  // Sends at once; unless duration is NoStop, the poller stops both motors once it passed.
  void Vibrate(XInputVibration vibration, std::chrono::milliseconds duration);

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
  std::chrono::steady_clock::time_point stopTime_{};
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

  // Starts the polling thread unless a loop already runs.
  void StartPolling();
  // Ends the loop and waits for it (at most one pass).
  void StopPolling();
  bool Polling();

 private:
  void PollerLoop(std::stop_token stop);

  std::unique_ptr<IXInput> xinput_;
  std::array<std::unique_ptr<XboxController>, 4> slots_;
  bool isXInput9_ = false;
  std::mutex lock_;  // guards the start and end of a polling loop
  std::jthread thread_;
};

}  // namespace Ravelbrook::XInputWrapper
