/*
 * Table-driven check of TimelineValue, which turns key frames, a progress and a start value into
 * one interpolated number. Each row of kCases carries its own inputs and expected result, and the
 * single test walks the table and prints the row's name on a mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/kit/Timeline.h"

namespace Korvalin::Ui {
namespace {

struct TimelineCase {
  const char* name;
  std::vector<KeyFrame> frames;
  double progress;
  double startValue;
  double expected;
};

// In "before the first frame", 0.1 is 0.4 of the way to cue 0.25, so going from 0 towards 1 gives
// 0.4. In the last row the cues clamp to 0 and 1, and half way from 2 to 4 is 3.
const TimelineCase kCases[] = {
    {"half way", {{0, 0}, {1, 1}}, 0.5, 0, 0.5},
    {"from the start value", {{1, 1}}, 0.5, 0.3, 0.65},
    {"at the start", {{1, 1}}, 0, 0.3, 0.3},
    {"at the end", {{1, 1}}, 1, 0.3, 1},
    {"progress below 0 clamps", {{1, 1}}, -2, 0.3, 0.3},
    {"progress above 1 clamps", {{1, 1}}, 5, 0.3, 1},
    {"progress not a number counts as 0", {{1, 1}}, NAN, 0.3, 0.3},
    {"no frames hold the start value", {}, 0.7, 0.4, 0.4},
    {"before the first frame", {{0.25, 1}, {0.75, 0}}, 0.1, 0, 0.4},
    {"between frames", {{0.25, 1}, {0.75, 0}}, 0.5, 0, 0.5},
    {"after the last frame holds it", {{0.25, 1}, {0.75, 0}}, 0.9, 0, 0},
    {"a frame at cue 0 replaces the start value", {{0, 1}, {1, 0}}, 0.25, 0.2, 0.75},
    {"fade in, hold, fade out", {{0.1, 1}, {0.9, 1}, {1, 0}}, 0.95, 0, 0.5},
    {"unsorted frames in cue order", {{1, 0}, {0, 1}}, 0.25, 9, 0.75},
    {"unsorted frames, three", {{0.75, 0}, {0.25, 1}, {1, 0.5}}, 0.875, 0, 0.25},
    {"two frames at one cue: the later wins", {{0.5, 0}, {0.5, 1}}, 0.5, 0, 1},
    {"cues outside 0..1 clamp", {{-1, 2}, {3, 4}}, 0.5, 0, 3},
};

TEST(Timeline, ValueAtProgress) {
  for (const auto& c : kCases)
    EXPECT_NEAR(TimelineValue(c.frames, c.progress, c.startValue), c.expected, 1e-9) << c.name;
}

}  // namespace
}  // namespace Korvalin::Ui
