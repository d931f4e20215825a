#pragma once
// The steps every pad's report decode shares (DualShock 4, DualSense, DualShock 3): the new
// snapshot starts as the one the previous report left, counted and stamped with its read time;
// sticks and analogue triggers are one byte each at the pad's own offsets; the touchpads of
// the DualShock 4 and the DualSense share one contact format; a pad without a
// battery reading reports 99 %; a report is timed by the pad's clock when that moved, else by
// the wall clock. Pure functions of their arguments.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/DateTime.h"
#include "devices/DS4State.h"

namespace Brackenfold::InputDevices {

// The byte offsets of the two sticks in a report.
struct StickOffsets {
  size_t leftX, leftY, rightX, rightY;
};

// The snapshot a report starts from: `previous`, counted one on and stamped with `readTime`,
// with the sticks read from `report` (which holds every offset).
DS4State BeginSnapshot(const DS4State& previous, Korvalin::DateTime readTime, std::span<const uint8_t> report,
                       const StickOffsets& sticks);

// The analogue triggers, one byte each, into both the trigger fields and their copies.
void ReadTriggers(std::span<const uint8_t> report, size_t l2, size_t r2, DS4State& state);

// One finger's contact of the Sony touchpads (four bytes from `at`): bit 7 of the first byte
// set while not touching, its low 7 bits the finger's id, then X and Y, 12 bits each.
TouchContact ReadTouchContact(std::span<const uint8_t> report, size_t at);

// What a pad without a battery reading reports.
inline constexpr int kUnreadBatteryPercent = 99;

// Times the report: by the pad's clock when it moved (`padDeltaUs` not 0), else by the wall
// clock's `wallElapsedMs` (0 when negative). Sets the snapshot's elapsed seconds and its total
// microseconds on from `previous`'s; returns the elapsed seconds.
double TimeReport(const DS4State& previous, uint32_t padDeltaUs, double wallElapsedMs, DS4State& state);

}  // namespace Brackenfold::InputDevices
