#include "ui/kit/Timeline.h"

#include <algorithm>
#include <cmath>

namespace Korvalin::Ui {

namespace {
double CueOf(const KeyFrame& frame) { return std::isnan(frame.Cue) ? 0.0 : std::clamp(frame.Cue, 0.0, 1.0); }
}  // namespace

double TimelineValue(std::span<const KeyFrame> frames, double progress, double startValue) {
  if (!(progress > 0)) progress = 0;  // also NaN
  if (progress > 1) progress = 1;
  // The last frame at or before `progress` and the first one after it, by cue. A scan instead
  // of a search keeps unsorted frames in range and in cue order; animations hold a handful.
  const KeyFrame* before = nullptr;
  const KeyFrame* after = nullptr;
  double beforeCue = 0;
  double afterCue = 0;
  for (const auto& frame : frames) {
    const double cue = CueOf(frame);
    if (cue <= progress) {
      if (before == nullptr || cue >= beforeCue) {
        before = &frame;
        beforeCue = cue;
      }
    } else if (after == nullptr || cue < afterCue) {
      after = &frame;
      afterCue = cue;
    }
  }
  const double fromValue = before != nullptr ? before->Value : startValue;
  if (after == nullptr) return fromValue;  // past the last frame, or no frames
  // afterCue > progress >= beforeCue (0 without a frame before), so the span is positive.
  return fromValue + (after->Value - fromValue) * ((progress - beforeCue) / (afterCue - beforeCue));
}

}  // namespace Korvalin::Ui
