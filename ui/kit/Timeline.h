#pragma once
// Key-frame timelines of the UI's animations (opacity fades and the like): the value of a
// property at a point of the animation's progress. Pure; the animation clock on the UI thread
// turns elapsed time into progress and asks this for the value.
#include <span>

namespace Korvalin::Ui {

struct KeyFrame {
  double Cue = 0;    // 0..1, the point of the progress where the value is reached
  double Value = 0;
};

// The value at `progress` (clamped to 0..1; NaN counts as 0), eased linearly between frames.
// Before the first frame it runs from `startValue` at cue 0; after the last frame it holds the
// last value; no frames hold `startValue`. Frames come sorted by cue; unsorted frames are
// taken in cue order all the same (never out of range).
double TimelineValue(std::span<const KeyFrame> frames, double progress, double startValue);

}  // namespace Korvalin::Ui
