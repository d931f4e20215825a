/*
 * Checks that path text becomes lists of points with a fill rule and bounds, and that paths and
 * pictures are placed in boxes under each stretch mode. ParsePathData returns an optional:
 * accepted text is compared with tables of expected points, malformed or overflowing text must
 * give no value. Parsed geometry then goes to FitPath, which has to move points and bounds
 * together, while FitRect works on plain sizes and also reports which part of the content is
 * shown. Each table row carries its own input and expected result, so rows share no state and can
 * be added or reordered freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/kit/PathData.h"

namespace Korvalin::Ui {
namespace {

using Figure = std::vector<Point>;

// The tolerance is absolute. Near 2048, the largest coordinate in the line table, neighbouring
// floats are about 0.00024 apart, so 1e-3 leaves room for a few rounding steps.
void ExpectNear(Point actual, Point expected, const std::string& what) {
  EXPECT_NEAR(actual.X, expected.X, 1e-3) << what;
  EXPECT_NEAR(actual.Y, expected.Y, 1e-3) << what;
}

void ExpectNear(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.X, expected.X, 1e-3) << what;
  EXPECT_NEAR(actual.Y, expected.Y, 1e-3) << what;
  EXPECT_NEAR(actual.Width, expected.Width, 1e-3) << what;
  EXPECT_NEAR(actual.Height, expected.Height, 1e-3) << what;
}

// Figures hold the points as parsed, and a close adds none: "M1169 1024l879 -879l-145 -145l-879
// 879z" gives four points. The first row has five because its last h2048 itself draws back to the
// start.
struct LineCase {
  const char* data;
  FillRule rule;
  std::vector<Figure> figures;
  Rect bounds;
};

const LineCase kLineCases[] = {
    // The title bar's minimise bar and its restore glyph.
    {"M2048 1229v-205h-2048v205h2048z", FillRule::EvenOdd,
     {{{2048, 1229}, {2048, 1024}, {0, 1024}, {0, 1229}, {2048, 1229}}}, {0, 1024, 2048, 205}},
    {"M2048 1638h-410v410h-1638v-1638h410v-410h1638v1638zm-614-1024h-1229v1229h1229v-1229zm409-409h-1229v205h1024v1024h205v-1229z",
     FillRule::EvenOdd,
     {{{2048, 1638}, {1638, 1638}, {1638, 2048}, {0, 2048}, {0, 410}, {410, 410}, {410, 0}, {2048, 0}, {2048, 1638}},
      {{1434, 614}, {205, 614}, {205, 1843}, {1434, 1843}, {1434, 614}},
      {{1843, 205}, {614, 205}, {614, 410}, {1638, 410}, {1638, 1434}, {1843, 1434}, {1843, 205}}},
     {0, 0, 2048, 2048}},
    {"M1169 1024l879 -879l-145 -145l-879 879z", FillRule::EvenOdd,
     {{{1169, 1024}, {2048, 145}, {1903, 0}, {1024, 879}}}, {1024, 0, 1024, 1024}},
    {"F1 M0 0 L10 0 L10 10 Z", FillRule::NonZero, {{{0, 0}, {10, 0}, {10, 10}}}, {0, 0, 10, 10}},
    {"F0M0,0L4,4", FillRule::EvenOdd, {{{0, 0}, {4, 4}}}, {0, 0, 4, 4}},
    {"M0 0 10 0 10 10", FillRule::EvenOdd, {{{0, 0}, {10, 0}, {10, 10}}}, {0, 0, 10, 10}},
    {"m1 1 2 2", FillRule::EvenOdd, {{{1, 1}, {3, 3}}}, {1, 1, 2, 2}},
    {"M0,0L1e1,0 L.5.5", FillRule::EvenOdd, {{{0, 0}, {10, 0}, {0.5f, 0.5f}}}, {0, 0, 10, 0.5f}},
    {"M-1-2L+3,4", FillRule::EvenOdd, {{{-1, -2}, {3, 4}}}, {-1, -2, 4, 6}},
    {"M 1.5E+1 -2.5e-1 l -5 0", FillRule::EvenOdd, {{{15, -0.25f}, {10, -0.25f}}}, {10, -0.25f, 5, 0}},
    {"\tM0 0\r\nH5 V5 h-5 v-5", FillRule::EvenOdd, {{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}}, {0, 0, 5, 5}},
    // Drawing on after a close starts a new figure at the closed one's start.
    {"M0 0L10 0L10 10ZL0 10", FillRule::EvenOdd, {{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {0, 10}}}, {0, 0, 10, 10}},
    // A move alone adds no figure.
    {"M5 5 M0 0 L1 1", FillRule::EvenOdd, {{{0, 0}, {1, 1}}}, {0, 0, 1, 1}},
    {"", FillRule::EvenOdd, {}, {}},
    {"  F1  ", FillRule::NonZero, {}, {}},
};

TEST(PathData, ParsesLinesMovesAndCloses) {
  for (const auto& c : kLineCases) {
    const auto geometry = ParsePathData(c.data);
    // A fatal check, since the lines below dereference the optional. It ends the whole test, so
    // rows after a failing one are not run.
    ASSERT_TRUE(geometry.has_value()) << c.data;
    EXPECT_EQ(geometry->Rule, c.rule) << c.data;
    // The loops below index the result by the expected counts, so both sizes must match first or a
    // short result would be read past its end.
    ASSERT_EQ(geometry->Figures.size(), c.figures.size()) << c.data;
    for (size_t f = 0; f < c.figures.size(); ++f) {
      ASSERT_EQ(geometry->Figures[f].size(), c.figures[f].size()) << c.data << " figure " << f;
      for (size_t i = 0; i < c.figures[f].size(); ++i)
        ExpectNear(geometry->Figures[f][i], c.figures[f][i], std::string(c.data) + " point " + std::to_string(i));
    }
    ExpectNear(geometry->Bounds, c.bounds, c.data);
  }
}

// A figure has its start point plus 16 per curve: 17 for one, 33 for two, 18 for a line and a
// curve. The second curve's midpoint is therefore index 16 + 8 = 24, or 9 after a single line. For
// the first row, the midpoint's y is (0 + 3 * 10 + 3 * 10 + 0) / 8 = 7.5.
struct CurveCase {
  const char* data;
  size_t points;  // of the one figure
  size_t probe;   // an index into it
  Point at;       // the curve's point there
  Point end;
};

// Each curve becomes 16 segments; the probes are the curves' midpoints (t = 0.5).
const CurveCase kCurveCases[] = {
    {"M0 0C0 10 10 10 10 0", 17, 8, {5, 7.5f}, {10, 0}},
    {"m10 10c0 10 10 10 10 0", 17, 8, {15, 17.5f}, {20, 10}},
    // S mirrors the last control point of the curve before it.
    {"M0 0C0 10 10 10 10 0S20 -10 20 0", 33, 24, {15, -7.5f}, {20, 0}},
    {"M0 0C0 10 10 10 10 0s10 -10 10 0", 33, 24, {15, -7.5f}, {20, 0}},
    // S after a line: the first control point is the current point.
    {"M0 0L10 0S20 10 20 0", 18, 9, {15, 3.75f}, {20, 0}},
    {"M0 0Q5 10 10 0", 17, 8, {5, 5}, {10, 0}},
    {"M0 0Q5 10 10 0T20 0", 33, 24, {15, -5}, {20, 0}},
    {"M0 0q5 10 10 0t10 0", 33, 24, {15, -5}, {20, 0}},
    // Repeated curve numbers are further curves.
    {"M0 0Q5 10 10 0 15 10 20 0", 33, 24, {15, 5}, {20, 0}},
};

TEST(PathData, FlattensCurves) {
  for (const auto& c : kCurveCases) {
    const auto geometry = ParsePathData(c.data);
    ASSERT_TRUE(geometry.has_value()) << c.data;
    ASSERT_EQ(geometry->Figures.size(), 1u) << c.data;
    const auto& figure = geometry->Figures[0];
    ASSERT_EQ(figure.size(), c.points) << c.data;
    // The count alone would also pass for a straight line cut into 16 parts; the midpoint shows
    // that the control points were used, including the mirrored ones of S and T.
    ExpectNear(figure[c.probe], c.at, c.data);
    ExpectNear(figure.back(), c.end, c.data);
  }
}

// One bad token rejects the whole text, even after a valid start as in "M0 0 L1 1 #". The rows
// cover drawing before any move, missing numbers, unsupported commands such as A, bad fill rules,
// and numbers that are incomplete or too large. A number straight after Z fails too, because a
// close takes none and the next command must be named.
TEST(PathData, RejectsMalformedData) {
  for (const char* data : {"L0 0", "0 0", "M0", "M0 0 L", "M0 0 L1", "M0 0 X1 1", "M0 0 A1 1 0 0 0 1 1", "F2M0 0",
                           "FM0 0", "M0 0Z 1 1", "M1e 0", "M1e400 0", "M. 0", "M--1 0", "M0 0 L1 1 #", "Z",
                           "M0 0C1 1 2 2", "M0 0 H", "M 0 0 L 1,,", "M1.e"}) {
    EXPECT_FALSE(ParsePathData(data).has_value()) << data;
  }
}

// The largest float is about 3.4e38. In the second and third rows every coordinate fits, but the
// width or height would be 6e38, so checking the coordinates alone is not enough.
TEST(PathData, RejectsPathsBeyondTheFloatRange) {
  // A relative step past the largest float, and a figure wider than it.
  for (const char* data : {"M3e38 0l3e38 0", "M3e38 0L-3e38 0", "M0 3e38C0 3e38 0 -3e38 0 -3e38"})
    EXPECT_FALSE(ParsePathData(data).has_value()) << data;
}

// The minimise bar (2048 x 205) fitted into a 10 x 10 box at (100, 200).
struct FitPathCase {
  Stretch stretch;
  Rect bounds;
};

// None only shifts the path by the box's corner and keeps its own offset, so the top is 200 + 1024
// = 1224. The other modes drop that offset and place the bounds against the box.
TEST(PathData, FitsPathsIntoBoxes) {
  const auto bar = ParsePathData("M2048 1229v-205h-2048v205h2048z");
  ASSERT_TRUE(bar.has_value());
  const Rect box{100, 200, 10, 10};
  // Uniform takes the smaller of the two scales and UniformToFill the larger. The first makes the
  // bar about 1 high, centred on y = 205; the second makes it about 99.9 wide, centred on x = 105
  // and overflowing both sides.
  const float uniform = 10.0f / 2048;
  const float toFill = 10.0f / 205;
  const FitPathCase cases[] = {
      {Stretch::None, {100, 1224, 2048, 205}},
      {Stretch::Fill, {100, 200, 10, 10}},
      {Stretch::Uniform, {100, 205 - 205 * uniform / 2, 10, 205 * uniform}},
      {Stretch::UniformToFill, {105 - 2048 * toFill / 2, 200, 2048 * toFill, 10}},
  };
  for (const auto& c : cases) {
    const auto fitted = FitPath(*bar, box, c.stretch);
    const std::string what = "stretch " + std::to_string(static_cast<int>(c.stretch));
    ExpectNear(fitted.Bounds, c.bounds, what);
    // The points span exactly the new bounds.
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& p : fitted.Figures.at(0)) {
      left = std::min(left, p.X);
      top = std::min(top, p.Y);
      right = std::max(right, p.X);
      bottom = std::max(bottom, p.Y);
    }
    ExpectNear(Rect{left, top, right - left, bottom - top}, c.bounds, what + " points");
  }
}

// The width gives the scale 10 / 20 = 0.5, and the flat axis must not be divided by. The expected
// y of 5 is the box's middle, not the scaled 2.5.
TEST(PathData, FitsAFlatPathByItsOtherAxis) {
  // A horizontal line has no height: Uniform scales by the width and centres it vertically.
  const auto line = ParsePathData("M0 5H20");
  ASSERT_TRUE(line.has_value());
  ExpectNear(FitPath(*line, {0, 0, 10, 10}, Stretch::Uniform).Bounds, {0, 5, 10, 0}, "uniform");
  ExpectNear(FitPath(*line, {0, 0, 10, 10}, Stretch::Fill).Bounds, {0, 5, 10, 0}, "fill");
  // So thin that scaling it up would leave the float range: it counts as flat.
  const auto thin = ParsePathData("M0 0L1e-38 0L1e-38 1e-38");
  ASSERT_TRUE(thin.has_value());
  // 10 / 1e-38 is 1e39, which becomes infinity as a float, and infinity times a zero coordinate is
  // NaN. Only finiteness is checked here, not the exact place.
  for (const auto stretch : {Stretch::Fill, Stretch::Uniform, Stretch::UniformToFill}) {
    const auto fitted = FitPath(*thin, {0, 0, 10, 10}, stretch);
    for (const auto& p : fitted.Figures.at(0))
      EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << static_cast<int>(stretch);
  }
}

// The dest is where the picture lands, in box coordinates; the source is the part of the content
// shown there, in the content's own units.
struct FitRectCase {
  const char* name;
  Size content;
  Rect box;
  Stretch stretch;
  Rect dest;
  Rect source;
  // Shares out the spare height: 0 keeps the top, 1 the bottom. With 120 x 240 content in a 60 x
  // 60 box the scale is 0.5, so 120 of the 240 rows show and the source starts at 0, 60 or 120.
  float alignY = 0.5f;
};

// When the content or the box has an empty side, the dest shrinks to zero in both directions at
// the box's corner, while the source remains the full content.
const FitRectCase kFitRectCases[] = {
    {"uniform, wide picture", {200, 100}, {0, 0, 100, 100}, Stretch::Uniform, {0, 25, 100, 50}, {0, 0, 200, 100}},
    {"uniform, tall picture", {50, 100}, {10, 10, 100, 100}, Stretch::Uniform, {35, 10, 50, 100}, {0, 0, 50, 100}},
    {"fill", {200, 100}, {0, 0, 100, 100}, Stretch::Fill, {0, 0, 100, 100}, {0, 0, 200, 100}},
    {"uniform to fill crops the sides", {200, 100}, {0, 0, 100, 100}, Stretch::UniformToFill, {0, 0, 100, 100},
     {50, 0, 100, 100}},
    {"uniform to fill crops top and bottom", {120, 240}, {0, 0, 60, 60}, Stretch::UniformToFill, {0, 0, 60, 60},
     {0, 60, 120, 120}},
    {"uniform to fill, top kept", {120, 240}, {0, 0, 60, 60}, Stretch::UniformToFill, {0, 0, 60, 60},
     {0, 0, 120, 120}, 0},
    {"uniform to fill, bottom kept", {120, 240}, {0, 0, 60, 60}, Stretch::UniformToFill, {0, 0, 60, 60},
     {0, 120, 120, 120}, 1},
    {"uniform, at the top", {200, 100}, {0, 0, 100, 100}, Stretch::Uniform, {0, 0, 100, 50}, {0, 0, 200, 100}, 0},
    {"none, smaller: centred", {50, 50}, {0, 0, 100, 100}, Stretch::None, {25, 25, 50, 50}, {0, 0, 50, 50}},
    {"none, larger: centred and cropped", {200, 100}, {0, 0, 100, 100}, Stretch::None, {0, 0, 100, 100},
     {50, 0, 100, 100}},
    {"empty content", {0, 100}, {5, 5, 100, 100}, Stretch::Uniform, {5, 5, 0, 0}, {0, 0, 0, 100}},
    {"empty box", {100, 100}, {5, 5, 0, 100}, Stretch::Fill, {5, 5, 0, 0}, {0, 0, 100, 100}},
};

TEST(PathData, FitsPicturesIntoBoxes) {
  for (const auto& c : kFitRectCases) {
    Rect source;
    ExpectNear(FitRect(c.content, c.box, c.stretch, &source, c.alignY), c.dest, c.name);
    ExpectNear(source, c.source, c.name);
    // The source pointer is optional, and leaving it out must not change the dest.
    ExpectNear(FitRect(c.content, c.box, c.stretch, nullptr, c.alignY), c.dest, c.name);
  }
}

}  // namespace
}  // namespace Korvalin::Ui
