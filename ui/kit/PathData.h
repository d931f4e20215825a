#pragma once
// Vector icons as path data (the SVG/XAML path mini-language, e.g. "M0 0h10v10h-10z") and
// the stretch rules that fit a shape or a picture into an element's box. Pure; the UI thread
// parses the paths of its icons once and fits them at layout time.
//
// Grammar: an optional fill-rule prefix "F0" (even-odd, the default) or "F1" (non-zero), then
// commands M L H V C S Q T Z, upper case absolute, lower case relative, each followed by its
// numbers (signs, decimals, exponents; separated by spaces and/or commas, or by nothing where
// the next sign or dot starts a new number). A command's numbers may repeat for further
// segments of the same kind (after M/m the repeats are line-tos). Curves are flattened into
// enough straight segments to look smooth at the size of a large icon. Anything else (arcs,
// stray characters, missing numbers, a path that does not start with a move) makes the whole
// string invalid.
#include <optional>
#include <string_view>
#include <vector>

#include "ui/kit/Platform.h"

namespace Korvalin::Ui {

struct PathGeometry {
  std::vector<std::vector<Point>> Figures;  // each a polygon; closed or not, it is filled closed
  Rect Bounds;                              // of every point of every figure
  FillRule Rule = FillRule::EvenOdd;
};

// nullopt for a malformed string. Work and memory grow linearly with the input's length.
std::optional<PathGeometry> ParsePathData(std::string_view data);

enum class Stretch { None, Fill, Uniform, UniformToFill };

// The geometry mapped into `box`: None keeps its own coordinates, relative to the box's
// top-left corner; Fill scales each axis to the box; Uniform scales both axes by the smaller
// factor, UniformToFill by the larger one, centred in the box (UniformToFill overflows it; the
// caller clips). An axis of zero extent keeps scale 1 under Fill and is centred.
PathGeometry FitPath(const PathGeometry& geometry, const Rect& box, Stretch stretch);

// Where a picture of `content` pixels goes in `box`: the destination rectangle, centred
// across, placed by `alignY` up and down (0 its top at the box's top, 0.5 centred, 1 its bottom
// at the box's bottom), and clipped to the box; `sourceCrop` (when not null) receives the part
// of the picture, in its pixels, that the destination shows (the whole picture unless
// UniformToFill or None crop it). An empty content or box gives an empty destination.
Rect FitRect(Size content, const Rect& box, Stretch stretch, Rect* sourceCrop, float alignY = 0.5f);

}  // namespace Korvalin::Ui
