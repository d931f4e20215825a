#include "tests/gallery/LayoutCheck.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <typeinfo>

#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"

namespace Korvalin::Ui {

namespace {

// Less than this is rounding, not a fault a player sees.
constexpr float kTolerance = 0.75f;
// The smallest part of a tab header that still takes a click.
constexpr float kMinHeaderWidth = 12;

struct Span {
  float Lo = -kInfinity;
  float Hi = kInfinity;
};

// What of the window one element may show in: the intersection of the boxes it lies in.
struct View {
  Span X;
  Span Y;
  bool Contains(const Rect& r) const {
    return r.X >= X.Lo - kTolerance && r.Right() <= X.Hi + kTolerance && r.Y >= Y.Lo - kTolerance &&
           r.Bottom() <= Y.Hi + kTolerance;
  }
  bool Touches(const Rect& r) const {
    return r.Right() > X.Lo + kTolerance && r.X < X.Hi - kTolerance && r.Bottom() > Y.Lo + kTolerance &&
           r.Y < Y.Hi - kTolerance;
  }
  Rect Cut(const Rect& r) const {
    const float x0 = std::max(r.X, X.Lo), x1 = std::min(r.Right(), X.Hi);
    const float y0 = std::max(r.Y, Y.Lo), y1 = std::min(r.Bottom(), Y.Hi);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
};

// A thing that shows something, with the element it belongs to.
struct Mark {
  const Element* Owner;
  Rect Area;
  std::string Label;
  bool Decoration = false;  // drawn by a control under its own content (a combo box's arrow)
  bool Picture = false;
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string LabelOf(const Element& e) {
  if (const auto* t = dynamic_cast<const TextBlock*>(&e)) return Quote(t->Text.Get());
  // A control is named by the first text inside it.
  for (size_t i = 0; i < e.ChildCount(); ++i)
    if (std::string inner = LabelOf(*e.ChildAt(i)); !inner.empty()) return inner;
  return {};
}

std::string Describe(const Element& e) {
  std::string kind = typeid(e).name();
  while (!kind.empty() && std::isdigit(static_cast<unsigned char>(kind.front()))) kind.erase(0, 1);
  // Itanium names: N<len>Korvalin<len>Ui<len><class>E; keep the class only.
  if (const auto at = kind.rfind("Ui"); at != std::string::npos) {
    std::string rest = kind.substr(at + 2);
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    kind = rest.substr(digits);
    if (!kind.empty() && kind.back() == 'E') kind.pop_back();
  }
  std::string label = LabelOf(e);
  std::string name = e.Name.empty() ? "" : " " + e.Name;
  return kind + name + (label.empty() ? "" : " " + label);
}

std::string Box(const Rect& r) {
  std::ostringstream s;
  s << "[" << r.X << "," << r.Y << " " << r.Width << "x" << r.Height << "]";
  return s.str();
}

bool Overlap(const Rect& a, const Rect& b) {
  const float w = std::min(a.Right(), b.Right()) - std::max(a.X, b.X);
  const float h = std::min(a.Bottom(), b.Bottom()) - std::max(a.Y, b.Y);
  return w > kTolerance && h > kTolerance;
}

bool IsAncestor(const Element* maybe, const Element* of) {
  for (const Element* e = of ? of->Parent() : nullptr; e; e = e->Parent())
    if (e == maybe) return true;
  return false;
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.X >= outer.X - kTolerance && inner.Y >= outer.Y - kTolerance &&
         inner.Right() <= outer.Right() + kTolerance && inner.Bottom() <= outer.Bottom() + kTolerance;
}

bool Opaque(const Element& e) {
  const auto& bg = e.Background.Get();
  return bg && bg->A == 255;
}

// Whether `later`, or a surface it lies on that `earlier` does not, hides `area` of what
// was drawn before it (a drawer over the page, a dialog over the window).
bool HiddenUnder(const Element* later, const Element* earlier, const Rect& area) {
  for (const Element* e = later; e && e != earlier && !IsAncestor(e, earlier); e = e->Parent())
    if (Opaque(*e) && Inside(area, e->Bounds())) return true;
  return false;
}

// The rectangles a text's lines cover, placed as the text block draws them.
std::vector<Rect> InkOf(const TextBlock& t) {
  std::vector<Rect> ink;
  const Rect b = t.Bounds();
  const TextLayoutResult& layout = t.Layout();
  float y = b.Y;
  for (const TextLine& line : layout.Lines) {
    float x = b.X;
    if (t.TextAlignment.Get() == TextAlignment::Center) x += (b.Width - line.Width) / 2;
    if (t.TextAlignment.Get() == TextAlignment::Right) x += b.Width - line.Width;
    if (line.Width > 0) ink.push_back({x, y, line.Width, layout.LineHeight});
    y += layout.LineHeight;
  }
  return ink;
}

class Checker {
 public:
  explicit Checker(Window& window) : window_(window) {}

  std::vector<LayoutProblem> Run() {
    Element* root = window_.Content();
    if (!root) return {};
    const Size client = window_.ClientSize();
    View view{{0, client.Width}, {0, client.Height}};
    Walk(*root, view, view);
    for (size_t i = 0; i < marks_.size(); ++i)
      for (size_t k = i + 1; k < marks_.size(); ++k) {
        const Mark& a = marks_[i];
        const Mark& b = marks_[k];
        if (a.Owner == b.Owner) continue;
        const bool related = IsAncestor(a.Owner, b.Owner) || IsAncestor(b.Owner, a.Owner);
        if (related && !a.Decoration && !b.Decoration) continue;
        // Pictures under pictures, and a picture much larger than what is drawn on it, are
        // backgrounds.
        auto background = [](const Mark& picture, const Mark& other) {
          return picture.Picture && (other.Picture || picture.Area.Width * picture.Area.Height >=
                                                          4 * other.Area.Width * other.Area.Height);
        };
        if (background(a, b) || background(b, a)) continue;
        if (!Overlap(a.Area, b.Area)) continue;
        const Rect common{std::max(a.Area.X, b.Area.X), std::max(a.Area.Y, b.Area.Y),
                          std::min(a.Area.Right(), b.Area.Right()) - std::max(a.Area.X, b.Area.X),
                          std::min(a.Area.Bottom(), b.Area.Bottom()) - std::max(a.Area.Y, b.Area.Y)};
        if (HiddenUnder(b.Owner, a.Owner, common)) continue;
          Problem("overlap: " + a.Label + " " + Box(a.Area) + " and " + b.Label + " " + Box(b.Area));
      }
    for (const Reach& r : reach_) CheckReach(r);
    for (TabControl* tabs : tabs_) CheckTabs(*tabs);
    return std::move(problems_);
  }

 private:
  struct Reach {
    Element* Target;
    View Seen;       // where it may show
    bool Scrolled;   // inside a scroll viewer that scrolls: out of view is reachable
  };

  void Problem(std::string what) {
    for (const auto& p : problems_)
      if (p.What == what) return;
    problems_.push_back({std::move(what)});
  }

  // `seen`: where the element shows (clipping boxes and the window); `within`: the boxes it
  // lies in, which it must not leave (an unclipped one as well as a clipping one).
  void Walk(Element& e, View seen, View within, bool scrolled = false) {
    if (!e.IsVisible.Get() || e.Opacity.Get() <= 0) return;
    const Rect b = e.Bounds();
    if (!seen.Touches(b) && b.Width > 0 && b.Height > 0) {
      // Wholly out of view (a closed drawer, a page scrolled away): a control in it must
      // still be reachable some other way.
      CollectReach(e, seen, scrolled, /*outOfView=*/true);
      return;
    }
    CheckOwn(e, within);
    if (e.Focusable && e.IsEffectivelyEnabled()) reach_.push_back({&e, seen, scrolled});
    if (auto* tabs = dynamic_cast<TabControl*>(&e); tabs && tabs->IsEffectivelyEnabled()) tabs_.push_back(tabs);

    // What the children may use.
    View childWithin = within;
    View childSeen = seen;
    const auto* scroller = dynamic_cast<const ScrollViewer*>(&e);
    const bool scrolls = scroller && scroller->VerticalScrollBarVisibility.Get() != ScrollBarVisibility::Disabled;
    Narrow(childWithin, b, scrolls);
    if (e.ClipToBounds.Get() || scroller) Narrow(childSeen, b, scrolls);
    for (size_t i = 0; i < e.ChildCount(); ++i) Walk(*e.ChildAt(i), childSeen, childWithin, scrolled || scrolls);
  }

  static void Narrow(View& v, const Rect& b, bool scrolls) {
    v.X.Lo = std::max(v.X.Lo, b.X);
    v.X.Hi = std::min(v.X.Hi, b.Right());
    if (scrolls) {
      v.Y = {-kInfinity, kInfinity};  // the content scrolls past every box above
      return;
    }
    v.Y.Lo = std::max(v.Y.Lo, b.Y);
    v.Y.Hi = std::min(v.Y.Hi, b.Bottom());
  }

  void CollectReach(Element& e, const View& seen, bool scrolled, bool outOfView) {
    if (!e.IsVisible.Get()) return;
    if (e.Focusable && e.IsEffectivelyEnabled()) {
      if (outOfView && !scrolled)
        Problem("out of reach: " + Describe(e) + " " + Box(e.Bounds()) + " lies outside the view");
      if (!outOfView) reach_.push_back({&e, seen, scrolled});
    }
    for (size_t i = 0; i < e.ChildCount(); ++i) CollectReach(*e.ChildAt(i), seen, scrolled, outOfView);
  }

  void CheckOwn(const Element& e, const View& within) {
    const Rect b = e.Bounds();
    if (const auto* t = dynamic_cast<const TextBlock*>(&e)) {
      const TextLayoutResult& layout = t->Layout();
      if (layout.Extent.Width > b.Width + kTolerance)
        Problem("text wider than its box: " + Describe(e) + " (" + std::to_string(layout.Extent.Width) + " > " +
                std::to_string(b.Width) + ")");
      if (layout.Extent.Height > b.Height + kTolerance)
        Problem("text taller than its box: " + Describe(e) + " (" + std::to_string(layout.Extent.Height) + " > " +
                std::to_string(b.Height) + ")");
      for (const Rect& line : InkOf(*t)) {
        if (!within.Contains(line)) Problem("text runs out of its box: " + Describe(e) + " " + Box(line));
        marks_.push_back({&e, line, Describe(e)});
      }
      return;
    }
    const bool shows = dynamic_cast<const Image*>(&e) || dynamic_cast<const PathShape*>(&e) ||
                       (e.Focusable && b.Width > 0 && b.Height > 0);
    if (!shows) return;
    if (!within.Contains(b)) Problem("runs out of its box: " + Describe(e) + " " + Box(b));
    if (const auto* grid = dynamic_cast<const DataGrid*>(&e)) CheckCells(*grid);
    if (const auto* toggle = dynamic_cast<const ToggleControl*>(&e)) {
      marks_.push_back({&e, toggle->GlyphRect(), Describe(e) + " glyph", true});
    } else if (dynamic_cast<const ComboBox*>(&e)) {
      marks_.push_back({&e, {b.Right() - ComboBox::kArrowWidth, b.Y, ComboBox::kArrowWidth, b.Height},
                        Describe(e) + " arrow", true});
    } else if (dynamic_cast<const Image*>(&e) || dynamic_cast<const PathShape*>(&e)) {
      if (b.Width > 0 && b.Height > 0) marks_.push_back({&e, b, Describe(e), false, true});
    }
  }

  // A data grid draws its cells itself: each text must fit its column.
  void CheckCells(const DataGrid& grid) {
    TextMeasurer& text = window_.GetPlatform().Text();
    for (size_t col = 0; col < grid.Columns().size(); ++col) {
      const float room = grid.ColumnSpan(col).second - 2 * DataGrid::kCellPadding;
      auto fits = [&](const std::string& s, bool bold) {
        const float w = text.MeasureWidth(s, {DataGrid::kFontSize, bold, {}});
        if (w > room + kTolerance)
          Problem("text wider than its column: " + Quote(s) + " (" + std::to_string(w) + " > " +
                  std::to_string(room) + ")");
      };
      fits(grid.Columns()[col].Header, true);
      for (const auto& row : grid.Rows())
        if (col < row.size()) fits(row[col], false);
    }
  }

  // Whether a press at `p` reaches `target` (itself or something inside it).
  bool Hits(Element& target, Point p) {
    Element* hit = TopAt(p);
    return hit && (hit == &target || IsAncestor(&target, hit));
  }

  void CheckReach(const Reach& r) {
    const Rect b = r.Target->Bounds();
    View seen = r.Seen;
    if (r.Scrolled) seen.Y = {-kInfinity, kInfinity};  // scrolled into view first
    const Rect shown = seen.Cut(b);
    if (shown.Width <= kTolerance || shown.Height <= kTolerance) {
      Problem("out of reach: " + Describe(*r.Target) + " " + Box(b) + " is not in view");
      return;
    }
    if (r.Scrolled && !r.Seen.Contains({shown.X, shown.Y + shown.Height / 2, 0, 0})) return;
    const Point centre{shown.X + shown.Width / 2, shown.Y + shown.Height / 2};
    if (Hits(*r.Target, centre)) return;
    // Wholly under a layer (the drawer, a dialog's scrim): reached again when it goes.
    if (UnderLayer(*r.Target, TopAt(centre))) return;
    Problem("out of reach: " + Describe(*r.Target) + " " + Box(b) + " is covered where it shows");
  }

  // Whether `hit` lies on a layer drawn over `target` that is larger than it (an open
  // drawer with its scrim, a dialog): the player closes it first.
  static bool UnderLayer(const Element& target, const Element* hit) {
    const float area = target.Bounds().Width * target.Bounds().Height;
    for (const Element* e = hit; e && !IsAncestor(e, &target); e = e->Parent())
      if (e->Bounds().Width * e->Bounds().Height > area && (Opaque(*e) || e->Background.Get())) return true;
    return false;
  }

  Element* TopAt(Point p) {
    Element* hit = window_.Popup() ? window_.Popup()->HitTest(p) : nullptr;
    if (!hit && window_.Content()) hit = window_.Content()->HitTest(p);
    return hit;
  }

  void CheckTabs(TabControl& tabs) {
    const int before = tabs.SelectedIndex.Get();
    for (size_t i = 0; i < tabs.TabCount(); ++i) {
      window_.UpdateLayout();
      const Rect header = tabs.HeaderRect(i);
      const Rect b = tabs.Bounds();
      const float x0 = std::max(header.X, b.X), x1 = std::min(header.Right(), b.Right());
      std::string name = "tab " + std::to_string(i);
      if (x1 - x0 < kMinHeaderWidth) {
        Problem("out of reach: " + name + " of " + Describe(tabs) + ": its header is not in view " + Box(header));
        continue;
      }
      const Point at{(x0 + x1) / 2, header.Y + header.Height / 2};
      if (!Hits(tabs, at)) {
        Problem("out of reach: " + name + " of " + Describe(tabs) + ": its header is covered");
        continue;
      }
      PointerEvent click;
      click.Position = at;
      click.Button = MouseButton::Left;
      for (auto kind : {PointerEvent::Kind::Moved, PointerEvent::Kind::Pressed, PointerEvent::Kind::Released}) {
        click.Type = kind;
        window_.OnPointer(click);
      }
      if (tabs.SelectedIndex.Get() != static_cast<int>(i))
        Problem("out of reach: a click on the header of " + name + " of " + Describe(tabs) + " selects tab " +
                std::to_string(tabs.SelectedIndex.Get()));
    }
    tabs.SelectedIndex.Set(before);
    window_.UpdateLayout();
  }

  Window& window_;
  std::vector<LayoutProblem> problems_;
  std::vector<Mark> marks_;
  std::vector<Reach> reach_;
  std::vector<TabControl*> tabs_;
};

}  // namespace

std::vector<LayoutProblem> CheckLayout(Window& window) {
  window.UpdateLayout();
  return Checker(window).Run();
}

std::string DescribeProblems(const std::vector<LayoutProblem>& problems) {
  std::string all;
  for (const LayoutProblem& p : problems) all += p.What + "\n";
  return all;
}

}  // namespace Korvalin::Ui
