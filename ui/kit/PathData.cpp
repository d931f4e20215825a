/*
 * Turns path text into figures, which are lists of points with curves already flattened to short
 * lines, and scales such figures or a plain rectangle into a box. ParsePathData runs a one-use
 * PathParser over the text: Parse picks the command, Segment reads its numbers, and LineTo, Cubic
 * and Quadratic append points to the open figure. CloseFigure moves that figure into the geometry,
 * and Finish computes the bounds at the end. A malformed string yields nullopt, never a partial
 * geometry. FitPath relies on those bounds to place the figures, and it shares StretchScale with
 * FitRect.
 */
#include "ui/kit/PathData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Korvalin::Ui {

namespace {

// Segments per flattened curve: a quarter circle across a 100 px icon deviates from the true
// curve by about a tenth of a pixel.
constexpr int kCurveSegments = 16;

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsNumber(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }

Point Add(Point a, Point b) { return {a.X + b.X, a.Y + b.Y}; }
// Mirrors a control point through `around`: control (8, 6) around (10, 10) gives (12, 14).
Point Reflect(Point control, Point around) { return {2 * around.X - control.X, 2 * around.Y - control.Y}; }

// Holds the state of a single parse and resets none of it, so each string needs its own parser.
// The text is kept as a view and must outlive the parser.
class PathParser {
 public:
  explicit PathParser(std::string_view text) : s_(text) {}

  // Empty or blank text succeeds with no figures. Otherwise each turn of the loop reads one
  // segment, either for a new command letter or for further numbers of the previous one.
  std::optional<PathGeometry> Parse() {
    SkipSeparators();
    // The fill rule prefix is accepted just here, ahead of the commands; an F further on reaches
    // Segment and rejects the string.
    if (at_ + 1 < s_.size() && s_[at_] == 'F') {
      if (s_[at_ + 1] == '0')
        geometry_.Rule = FillRule::EvenOdd;
      else if (s_[at_ + 1] == '1')
        geometry_.Rule = FillRule::NonZero;
      else
        return std::nullopt;
      at_ += 2;
    }
    char command = 0;  // the command whose numbers may repeat; 0: none yet, or after Z
    for (;;) {
      SkipSeparators();
      if (at_ >= s_.size()) break;
      const char c = s_[at_];
      if (StartsNumber(c)) {
        if (command == 0) return std::nullopt;  // numbers with no command to take them
      } else {
        command = c;
        ++at_;
      }
      // The first command must be a move. After a Z no figure is open either, but started_ lets
      // drawing go on from the last figure's start.
      if (!figureOpen_ && command != 'M' && command != 'm' && !started_) return std::nullopt;
      if (!Segment(command)) return std::nullopt;
      // "M0 0 10 0 10 10" is thus one figure of three points; left as M, each pair would start a
      // new figure and drop the previous single point.
      if (command == 'M') command = 'L';  // a move's further pairs are lines
      if (command == 'm') command = 'l';
      // Z reads no numbers, so if it stayed the current command, a number after it would never be
      // consumed and the loop would not end.
      if (command == 'Z' || command == 'z') command = 0;
    }
    // Text may end without a Z, so the last open figure is stored here.
    CloseFigure();
    if (!Finish()) return std::nullopt;
    return std::move(geometry_);
  }

 private:
  // One segment of `command`: reads its numbers and adds its points.
  bool Segment(char command) {
    const bool relative = command >= 'a' && command <= 'z';
    // All points of a relative segment count from where the segment starts, not from each other:
    // "c1 1 2 2 3 3" at (10, 10) has controls (11, 11) and (12, 12) and ends at (13, 13).
    const Point origin = relative ? current_ : Point{};
    const char kind = static_cast<char>(relative ? command - ('a' - 'A') : command);
    Point p1;
    Point p2;
    Point p3;
    switch (kind) {
      case 'M':
        if (!ReadPoint(origin, p1)) return false;
        CloseFigure();
        figure_.push_back(p1);
        figureOpen_ = true;
        started_ = true;
        figureStart_ = current_ = p1;
        lastControl_.reset();
        return true;
      case 'L':
        if (!ReadPoint(origin, p1)) return false;
        LineTo(p1);
        lastControl_.reset();
        return true;
      case 'H': {
        float x = 0;
        if (!ReadNumber(x)) return false;
        LineTo({x + origin.X, current_.Y});
        lastControl_.reset();
        return true;
      }
      case 'V': {
        float y = 0;
        if (!ReadNumber(y)) return false;
        LineTo({current_.X, y + origin.Y});
        lastControl_.reset();
        return true;
      }
      case 'C':
        if (!ReadPoint(origin, p1) || !ReadPoint(origin, p2) || !ReadPoint(origin, p3)) return false;
        Cubic(p1, p2, p3);
        return true;
      case 'S':
        if (!ReadPoint(origin, p2) || !ReadPoint(origin, p3)) return false;
        // The reflected control continues the previous cubic smoothly. After a quadratic lastKind_
        // differs, and after a line, move or close lastControl_ is empty; the control then falls
        // on the current point.
        p1 = lastKind_ == 'C' && lastControl_ ? Reflect(*lastControl_, current_) : current_;
        Cubic(p1, p2, p3);
        return true;
      case 'Q':
        if (!ReadPoint(origin, p1) || !ReadPoint(origin, p2)) return false;
        Quadratic(p1, p2);
        return true;
      case 'T':
        if (!ReadPoint(origin, p2)) return false;
        p1 = lastKind_ == 'Q' && lastControl_ ? Reflect(*lastControl_, current_) : current_;
        Quadratic(p1, p2);
        return true;
      case 'Z':
        // No closing point is added: "M0 0 L10 0 L10 10 Z" stores the same three points as without
        // the Z.
        CloseFigure();
        current_ = figureStart_;
        lastControl_.reset();
        return true;
      // Unknown letters, arcs (A) included, and stray characters reject the whole string.
      default:
        return false;
    }
  }

  void LineTo(Point p) {
    if (!figureOpen_) {  // drawing on after a close starts a new figure where the last began
      figure_.push_back(figureStart_);
      figureOpen_ = true;
    }
    figure_.push_back(p);
    current_ = p;
  }

  void Cubic(Point p1, Point p2, Point p3) {
    // Copied first because LineTo moves current_ with every flattened point.
    const Point p0 = current_;
    for (int i = 1; i <= kCurveSegments; ++i) {
      const float t = static_cast<float>(i) / kCurveSegments;
      const float u = 1 - t;
      const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      LineTo({a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y});
    }
    current_ = p3;
    lastControl_ = p2;
    lastKind_ = 'C';
  }

  void Quadratic(Point p1, Point p2) {
    const Point p0 = current_;
    for (int i = 1; i <= kCurveSegments; ++i) {
      const float t = static_cast<float>(i) / kCurveSegments;
      const float u = 1 - t;
      const float a = u * u, b = 2 * u * t, c = t * t;
      LineTo({a * p0.X + b * p1.X + c * p2.X, a * p0.Y + b * p1.Y + c * p2.Y});
    }
    current_ = p2;
    lastControl_ = p1;
    lastKind_ = 'Q';
  }

  // Keeps the open figure when it has more than its starting point.
  void CloseFigure() {
    if (figure_.size() > 1) geometry_.Figures.push_back(std::move(figure_));
    // A moved-from vector has no guaranteed content, and a lone starting point that was not stored
    // must go too.
    figure_.clear();
    figureOpen_ = false;
  }

  // Sets the bounds; false when a curve of huge numbers ran out of the float range.
  bool Finish() {
    float left = std::numeric_limits<float>::infinity(), top = left;
    float right = -left, bottom = -left;
    for (const auto& figure : geometry_.Figures)
      for (const auto& p : figure) {
        left = std::min(left, p.X);
        top = std::min(top, p.Y);
        right = std::max(right, p.X);
        bottom = std::max(bottom, p.Y);
      }
    // Without figures the limits are still infinite, so the bounds keep their initial value and
    // the parse succeeds.
    if (geometry_.Figures.empty()) return true;
    geometry_.Bounds = {left, top, right - left, bottom - top};
    // Also catches H and V sums and reflected controls that overflowed, since those are not
    // checked when they are computed.
    return std::isfinite(geometry_.Bounds.Width) && std::isfinite(geometry_.Bounds.Height);
  }

  void SkipSeparators() {
    while (at_ < s_.size() && IsSeparator(s_[at_])) ++at_;
  }

  bool ReadPoint(Point origin, Point& p) {
    if (!ReadNumber(p.X) || !ReadNumber(p.Y)) return false;
    p = Add(p, origin);
    return std::isfinite(p.X) && std::isfinite(p.Y);
  }

  // [sign] digits [. digits] [e [sign] digits], at least one digit before the exponent.
  bool ReadNumber(float& value) {
    // Separators are optional wherever the next number is evident: "10-20" reads as 10 and -20,
    // "1.5.5" as 1.5 and .5. On failure neither `value` nor at_ takes a partial number.
    SkipSeparators();
    const size_t start = at_;
    size_t i = at_;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
    const size_t digitsStart = i;
    while (i < s_.size() && IsDigit(s_[i])) ++i;
    size_t digits = i - digitsStart;
    if (i < s_.size() && s_[i] == '.') {
      const size_t fraction = ++i;
      while (i < s_.size() && IsDigit(s_[i])) ++i;
      digits += i - fraction;
    }
    if (digits == 0) return false;
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
      ++i;
      if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
      const size_t exponent = i;
      while (i < s_.size() && IsDigit(s_[i])) ++i;
      if (i == exponent) return false;
    }
    // from_chars takes no leading '+'.
    const size_t parseFrom = s_[start] == '+' ? start + 1 : start;
    float parsed = 0;
    const auto [end, error] = std::from_chars(s_.data() + parseFrom, s_.data() + i, parsed);
    if (error != std::errc() || end != s_.data() + i || !std::isfinite(parsed)) return false;
    value = parsed;
    at_ = i;
    return true;
  }

  std::string_view s_;
  size_t at_ = 0;
  PathGeometry geometry_;
  std::vector<Point> figure_;
  bool figureOpen_ = false;
  bool started_ = false;
  Point current_;
  Point figureStart_;
  std::optional<Point> lastControl_;  // of the last curve segment, for S and T
  char lastKind_ = 0;
};

struct Scale {
  float X = 1;
  float Y = 1;
};

// The scale factors of a stretch; an axis without extent (zero, negative, not a number, or so
// thin that its factor would leave the float range) takes the other axis's factor where the
// stretch keeps the aspect, else 1.
Scale StretchScale(Size content, Size box, Stretch stretch) {
  const float sx = content.Width > 0 ? std::max(box.Width, 0.0f) / content.Width : 0;
  const float sy = content.Height > 0 ? std::max(box.Height, 0.0f) / content.Height : 0;
  // Infinite content would give a factor of 0, which is finite, so the content is tested as well
  // as the factor. An unbounded box gives an infinite factor and drops out the same way.
  const bool hasX = content.Width > 0 && std::isfinite(content.Width) && std::isfinite(sx);
  const bool hasY = content.Height > 0 && std::isfinite(content.Height) && std::isfinite(sy);
  switch (stretch) {
    case Stretch::None:
      return {};
    case Stretch::Fill:
      return {hasX ? sx : 1, hasY ? sy : 1};
    case Stretch::Uniform:
    case Stretch::UniformToFill: {
      if (!hasX && !hasY) return {};
      // Content 100 x 50 in a box 200 x 200 has factors 2 and 4: Uniform takes 2 and fits inside,
      // UniformToFill takes 4 and overflows the width.
      const float s = !hasX ? sy : !hasY ? sx : stretch == Stretch::Uniform ? std::min(sx, sy) : std::max(sx, sy);
      return {s, s};
    }
  }
  return {};
}

}  // namespace

std::optional<PathGeometry> ParsePathData(std::string_view data) { return PathParser(data).Parse(); }

// Does not clip, so with UniformToFill or None the figures may reach beyond the box.
PathGeometry FitPath(const PathGeometry& geometry, const Rect& box, Stretch stretch) {
  const Rect& b = geometry.Bounds;
  PathGeometry out;
  out.Rule = geometry.Rule;
  Scale scale;
  if (stretch == Stretch::None) {
    // None only shifts by the box's corner: the path keeps its own offset and is not centred.
    out.Bounds = {b.X + box.X, b.Y + box.Y, b.Width, b.Height};
  } else {
    scale = StretchScale({b.Width, b.Height}, {box.Width, box.Height}, stretch);
    const float width = b.Width * scale.X;
    const float height = b.Height * scale.Y;
    // Bounds {2, 0, 20, 10} in a box {0, 0, 40, 40} with Uniform scale by 2 to {0, 10, 40, 20};
    // the point (12, 5) lands on the centre, (20, 20).
    out.Bounds = {box.X + (box.Width - width) / 2, box.Y + (box.Height - height) / 2, width, height};
  }
  // Measured from the bounds' corner, so coordinates far from the origin do not overflow.
  out.Figures.reserve(geometry.Figures.size());
  for (const auto& figure : geometry.Figures) {
    auto& mapped = out.Figures.emplace_back();
    mapped.reserve(figure.size());
    for (const auto& p : figure)
      mapped.push_back({(p.X - b.X) * scale.X + out.Bounds.X, (p.Y - b.Y) * scale.Y + out.Bounds.Y});
  }
  return out;
}

// Returns the visible part of the placed content and, if asked, the matching part of the source in
// content units. Unlike FitPath, None is centred across and aligned by alignY too.
Rect FitRect(Size content, const Rect& box, Stretch stretch, Rect* sourceCrop, float alignY) {
  if (sourceCrop != nullptr) *sourceCrop = {0, 0, std::max(content.Width, 0.0f), std::max(content.Height, 0.0f)};
  // Written as a negated test so that NaN sizes also end here, with an empty rectangle and the
  // crop left at the full content.
  if (!(content.Width > 0 && content.Height > 0 && box.Width > 0 && box.Height > 0)) return {box.X, box.Y, 0, 0};
  const Scale scale = StretchScale(content, {box.Width, box.Height}, stretch);
  const float width = content.Width * scale.X;
  const float height = content.Height * scale.Y;
  const float x = box.X + (box.Width - width) / 2;
  // alignY 0 keeps the top edge, 0.5 centres, 1 keeps the bottom edge; it matters both for spare
  // height and for what is cut off.
  const float y = box.Y + (box.Height - height) * std::clamp(alignY, 0.0f, 1.0f);
  // Placed, then clipped to the box; the source shrinks by the same parts.
  const float left = std::max(x, box.X);
  const float top = std::max(y, box.Y);
  const float right = std::min(x + width, box.Right());
  const float bottom = std::min(y + height, box.Bottom());
  // Dividing by the scale returns to source units: content 100 x 50 filling a 100 x 100 box at the
  // origin scales by 2 to 200 x 100 at x = -50, so the crop is {25, 0, 50, 50}.
  if (sourceCrop != nullptr)
    *sourceCrop = {(left - x) / scale.X, (top - y) / scale.Y, (right - left) / scale.X, (bottom - top) / scale.Y};
  return {left, top, right - left, bottom - top};
}

}  // namespace Korvalin::Ui
