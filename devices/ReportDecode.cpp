#include "devices/ReportDecode.h"

#include <algorithm>

namespace Brackenfold::InputDevices {

DS4State BeginSnapshot(const DS4State& previous, Korvalin::DateTime readTime, std::span<const uint8_t> report,
                       const StickOffsets& sticks) {
  DS4State s = previous;
  s.SnapshotNumber = previous.SnapshotNumber + 1;
  s.ReadTime = readTime;
  s.LeftStickX = report[sticks.leftX];
  s.LeftStickY = report[sticks.leftY];
  s.RightStickX = report[sticks.rightX];
  s.RightStickY = report[sticks.rightY];
  return s;
}

void ReadTriggers(std::span<const uint8_t> report, size_t l2, size_t r2, DS4State& s) {
  s.L2 = s.L2Copy = report[l2];
  s.R2 = s.R2Copy = report[r2];
}

TouchContact ReadTouchContact(std::span<const uint8_t> r, size_t at) {
  TouchContact c;
  c.Raw = r[at];
  c.Id = r[at] & 0x7F;
  c.Active = (r[at] & 0x80) == 0;
  c.X = static_cast<uint16_t>(((r[at + 2] & 0x0F) << 8) | r[at + 1]);
  c.Y = static_cast<uint16_t>((r[at + 3] << 4) | (r[at + 2] >> 4));
  return c;
}

double TimeReport(const DS4State& previous, uint32_t padDeltaUs, double wallElapsedMs, DS4State& s) {
  double elapsed;
  if (padDeltaUs != 0) {
    elapsed = padDeltaUs * 0.000001;
    s.TotalMicroseconds = previous.TotalMicroseconds + padDeltaUs;
  } else {
    elapsed = std::max(wallElapsedMs, 0.0) * 0.001;
    s.TotalMicroseconds = previous.TotalMicroseconds + static_cast<uint64_t>(elapsed * 1000000.0);
  }
  s.ElapsedSeconds = elapsed;
  return elapsed;
}

}  // namespace Brackenfold::InputDevices
