#pragma once
// The touchpad decoder: compares each touch packet with the one before, decodes its two
// contacts and raises moved, click-down and click-up events on the pad's input thread.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/DateTime.h"
#include "base/Event.h"

namespace Brackenfold {

class DS4State;

class Touch {
 public:
  Touch() = default;
  Touch(int x, int y, uint8_t id, const Touch* previous) { populate(x, y, id, previous); }
  void populate(int x, int y, uint8_t id, const Touch* previous);

  const Touch* Previous = nullptr;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t DeltaX = 0;
  int32_t DeltaY = 0;
  uint8_t Id = 0;
};

struct TouchpadEventArgs {
  TouchpadEventArgs(Korvalin::DateTime timeStamp, bool buttonDown, bool anyContact, const Touch* t0, const Touch* t1);
  std::vector<const Touch*> Touches;  // empty when the event is about no contact
  bool HasTouches() const { return !Touches.empty(); }
  bool ButtonPressed = false;
  bool AnyContact = false;
  Korvalin::DateTime TimeStamp;
};

class DS4Touchpad {
 public:
  static constexpr int TouchDataOffset = 35;
  using TouchHandler = Korvalin::Event<DS4Touchpad*, const TouchpadEventArgs&>;

  TouchHandler TouchesMoved;
  TouchHandler TouchButtonDown;
  TouchHandler TouchButtonUp;

  bool PacketChanged(std::span<const uint8_t> data, int touchDataOffset, int touchPacketOffset) const;
  // Processes the 8-byte packet at touchDataOffset + touchPacketOffset; a packet that does
  // not fit in `data` is ignored.
  void handleTouchpad(std::span<const uint8_t> data, const DS4State& sensors, int touchDataOffset, int touchPacketOffset = 0);

 private:
  std::array<uint8_t, 8> previousPacket_{};
  Touch prev0_, prev1_, cur0_, cur1_;
  int lastTouchPadX1_ = 0, lastTouchPadY1_ = 0, lastTouchPadX2_ = 0, lastTouchPadY2_ = 0;
  bool lastIsActive_ = false;  // last click
  bool lastTouch1_ = false, lastTouch2_ = false;
  uint8_t lastTouchID1_ = 0, lastTouchID2_ = 0;
};

}  // namespace Brackenfold
