#pragma once
// The snapshot of one input report, in one layout for every pad family: buttons, D-pad,
// sticks, triggers, touch contacts, battery, report timing and the motion sample.
#include <cstdint>
#include <memory>

#include "base/DateTime.h"

namespace Brackenfold {

class SixAxis;

// One touch contact of a report (copied by value).
struct TouchContact {
  bool Active = false;  // bit 7 of the contact's first byte is clear
  uint8_t Id = 0;       // low 7 bits of the first byte
  uint16_t X = 0;       // 12-bit
  uint16_t Y = 0;       // 12-bit
  uint8_t Raw = 0;      // the first byte as received
  friend bool operator==(const TouchContact&, const TouchContact&) = default;
};

class DS4State {
 public:
  DS4State();
  DS4State(const DS4State& other) = default;
  DS4State& operator=(const DS4State& other) = default;

  DS4State Clone() const { return *this; }
  // Writes every field into `target`; the motion sample is shared by reference.
  void CopyTo(DS4State& target) const { target = *this; }

  double ElapsedSeconds = 0.0;
  uint64_t TotalMicroseconds = 0;
  std::shared_ptr<SixAxis> MotionSample;
  uint32_t SnapshotNumber = 0;
  uint16_t ReportTimeStamp16 = 0;
  bool Square = false, Triangle = false, Circle = false, Cross = false;
  bool DpadUp = false, DpadDown = false, DpadLeft = false, DpadRight = false;
  bool L1 = false, L2Pressed = false, L3 = false, R1 = false, R2Pressed = false, R3 = false;
  bool Share = false, Options = false, PS = false, Mute = false;
  bool TouchActive0 = false, TouchActive1 = false, TouchClick = false;
  bool TouchOnRight = false, TouchOnLeft = false, TouchAny = false, TouchBoth = false;
  bool TouchClickCopy = false;
  bool Capture = false, SL = false, SR = false;
  bool EdgeFnLeft = false, EdgeFnRight = false, EdgePaddleLeft = false, EdgePaddleRight = false;
  uint8_t TouchId0 = 0, TouchId1 = 0;
  uint8_t LeftStickX = 128, RightStickX = 128, LeftStickY = 128, RightStickY = 128;
  uint8_t L2 = 0, R2 = 0, L2Copy = 0, R2Copy = 0;
  uint8_t ReportCounter = 255;
  uint8_t TouchCounter = 255;
  uint8_t BatteryPercent = 0;
  Korvalin::DateTime ReadTime{0, Korvalin::DateTimeKind::Utc};
  TouchContact TouchContact0;
  TouchContact TouchContact1;
};

}  // namespace Brackenfold
