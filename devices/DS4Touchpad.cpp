/*
 * Decodes an 8-byte touch packet into two contacts and raises move and click events by comparing
 * it with the last packet processed. The contact and click flags come from the DS4State, which
 * must be filled from the same report first, while positions and ids come from the bytes. The
 * last* fields are updated after the events, so the comparisons still see the earlier packet.
 * Event arguments point at Touch members that are reused, so they hold good just during the
 * handler call.
 */
#include "devices/DS4Touchpad.h"

#include <algorithm>

#include "devices/DS4State.h"

namespace Brackenfold {

void Touch::populate(int x, int y, uint8_t id, const Touch* previous) {
  X = x;
  Y = y;
  Id = id;
  Previous = previous;
  // Deltas are new minus old, so moving from X 100 to 130 gives 30.
  if (previous) {
    DeltaX = x - previous->X;
    DeltaY = y - previous->Y;
  }
}

TouchpadEventArgs::TouchpadEventArgs(Korvalin::DateTime timeStamp, bool buttonDown, bool anyContact, const Touch* t0,
                                     const Touch* t1)
    : ButtonPressed(buttonDown), AnyContact(anyContact), TimeStamp(timeStamp) {
  if (t0) Touches.push_back(t0);
  // A second contact counts only with a first, so a lone contact must be passed as t0.
  if (t0 && t1) Touches.push_back(t1);
}

bool DS4Touchpad::PacketChanged(std::span<const uint8_t> data, int touchDataOffset, int touchPacketOffset) const {
  const int p = touchDataOffset + touchPacketOffset;
  if (p < 0 || static_cast<size_t>(p) + 8 > data.size()) return false;
  // Compares all eight bytes, so a changed id or contact flag counts as well as a new position.
  return !std::equal(previousPacket_.begin(), previousPacket_.end(), data.begin() + p);
}

void DS4Touchpad::handleTouchpad(std::span<const uint8_t> data, const DS4State& sensors, int touchDataOffset,
                                 int touchPacketOffset) {
  const int p = touchDataOffset + touchPacketOffset;
  if (p < 0 || static_cast<size_t>(p) + 8 > data.size()) return;  // packet beyond the report
  const bool touchPadIsDown = sensors.TouchClick;
  // A click can change while the touch bytes stay the same, so both must be unchanged to skip the
  // packet.
  if (!PacketChanged(data, touchDataOffset, touchPacketOffset) && touchPadIsDown == lastIsActive_) return;
  std::copy_n(data.begin() + p, 8, previousPacket_.begin());

  const uint8_t touchID1 = data[p] & 0x7F;
  const uint8_t touchID2 = data[p + 4] & 0x7F;
  // The middle byte is shared: its low four bits top X, its high four bits end Y. Bytes 0x34,
  // 0x12, 0x05 give X 0x234 (564) and Y 0x051 (81).
  const int currentX1 = ((data[p + 2] & 0x0F) << 8) | data[p + 1];
  const int currentY1 = (data[p + 3] << 4) | ((data[p + 2] & 0xF0) >> 4);
  const int currentX2 = ((data[p + 6] & 0x0F) << 8) | data[p + 5];
  const int currentY2 = (data[p + 7] << 4) | ((data[p + 6] & 0xF0) >> 4);
  const bool active0 = sensors.TouchActive0;
  const bool active1 = sensors.TouchActive1;

  auto args = [&](const Touch* t0, const Touch* t1) {
    return TouchpadEventArgs(sensors.ReadTime, sensors.TouchClick, sensors.TouchAny, t0, t1);
  };
  auto clickEdges = [&](const Touch* t0, const Touch* t1) {
    if (touchPadIsDown && !lastIsActive_)
      TouchButtonDown.Raise(this, args(t0, t1));
    else if (!touchPadIsDown && lastIsActive_)
      TouchButtonUp.Raise(this, args(t0, t1));
  };

  if (!active0 && !active1) {
    clickEdges(nullptr, nullptr);
  } else {
    // A move needs the same contacts down as in the last packet. A finger landing or lifting
    // therefore raises none, which avoids a delta from an outdated position.
    if (active0 == lastTouch1_ && active1 == lastTouch2_ && TouchesMoved.HasHandlers()) {
      if (active0) {
        prev0_.populate(lastTouchPadX1_, lastTouchPadY1_, lastTouchID1_, nullptr);
        cur0_.populate(currentX1, currentY1, touchID1, &prev0_);
      }
      if (active1) {
        prev1_.populate(lastTouchPadX2_, lastTouchPadY2_, lastTouchID2_, nullptr);
        cur1_.populate(currentX2, currentY2, touchID2, &prev1_);
      }
      if (active0 && active1)
        TouchesMoved.Raise(this, args(&cur0_, &cur1_));
      else if (active0)
        TouchesMoved.Raise(this, args(&cur0_, nullptr));
      else
        TouchesMoved.Raise(this, args(&cur1_, nullptr));
    }
    // Clicks follow any move of the same packet. The contacts are filled again with no
    // predecessor, so their Previous is null.
    if ((touchPadIsDown && !lastIsActive_) || (!touchPadIsDown && lastIsActive_)) {
      if (active0) cur0_.populate(currentX1, currentY1, touchID1, nullptr);
      if (active1) cur1_.populate(currentX2, currentY2, touchID2, nullptr);
      if (active0 && active1)
        clickEdges(&cur0_, &cur1_);
      else if (active0)
        clickEdges(&cur0_, nullptr);
      else
        clickEdges(&cur1_, nullptr);
    }
    // A lifted contact keeps its old position, which is not used until the contact has been down
    // for two processed packets.
    if (active0) {
      lastTouchPadX1_ = currentX1;
      lastTouchPadY1_ = currentY1;
    }
    if (active1) {
      lastTouchPadX2_ = currentX2;
      lastTouchPadY2_ = currentY2;
    }
  }
  // Must come last: clickEdges and the move test above rely on the earlier values.
  lastTouch1_ = active0;
  lastTouch2_ = active1;
  lastTouchID1_ = touchID1;
  lastTouchID2_ = touchID2;
  lastIsActive_ = touchPadIsDown;
}

}  // namespace Brackenfold
