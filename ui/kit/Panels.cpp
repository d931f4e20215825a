/*
 * Lays out and draws containers in two passes. MeasureOverride offers each child some space and
 * adds the answers up to the container's own desired size; ArrangeOverride then divides the final
 * rectangle among the children. The second pass depends on the first: it reads the children's
 * DesiredSize, and the grid reuses the track sizes it stored. Per-child settings such as row, dock
 * side or offset are read from the child's layout slot. Setters and property handlers invalidate
 * the measure where a change can alter sizes.
 */
#include "ui/kit/Panels.h"

#include <algorithm>
#include <numeric>

namespace Korvalin::Ui {

void Panel::Remove(Element& child) {
  if (auto owned = RemoveChild(child)) Detached(std::move(owned));
}

// ---------------------------------------------------------------------------------------
// Grid

void Grid::SetRows(std::vector<GridLength> rows) {
  Rows = std::move(rows);
  InvalidateMeasure();
}

void Grid::SetColumns(std::vector<GridLength> columns) {
  Columns = std::move(columns);
  InvalidateMeasure();
}

namespace {

struct Span {
  int First;
  int Count;
};

// Forces a slot's position into the existing tracks, so indexing by the result stays in range.
// With 3 tracks, first 5 and span 2 become first 2 and span 1; first 1 and span 5 become first 1
// and span 2. Needs at least one track, because std::clamp requires its low bound not to exceed
// its high one.
Span ClampSpan(int first, int span, size_t tracks) {
  const int n = static_cast<int>(tracks);
  first = std::clamp(first, 0, n - 1);
  span = std::clamp(span, 1, n - first);
  return {first, span};
}

template <typename Tracks>
float SumOf(const Tracks& tracks, Span s) {
  float sum = 0;
  for (int i = s.First; i < s.First + s.Count; ++i) sum += tracks[static_cast<size_t>(i)].Size;
  return sum;
}

}  // namespace

// Resolves the columns, then the rows, then measures every child once more at its final cell size.
// The tracks stay in columnTracks_ and rowTracks_ for ArrangeOverride.
Size Grid::MeasureOverride(Size available) {
  auto tracksOf = [](const std::vector<GridLength>& lengths) {
    std::vector<Track> tracks;
    // Only pixel tracks know their size now; auto and star tracks start at 0 until resolve fills
    // them.
    for (const auto& l : lengths) tracks.push_back({l, l.Kind == GridLength::Unit::Pixel ? l.Value : 0});
    // The implicit star track gives ClampSpan the one track it needs.
    if (tracks.empty()) tracks.push_back({GridLength::Star(), 0});
    return tracks;
  };
  columnTracks_ = tracksOf(Columns);
  rowTracks_ = tracksOf(Rows);

  struct Placed {
    Element* E;
    Span Col;
    Span Row;
  };
  std::vector<Placed> placed;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    const LayoutSlot& s = e->Slot();
    placed.push_back({e, ClampSpan(s.Column, s.ColumnSpan, columnTracks_.size()),
                      ClampSpan(s.Row, s.RowSpan, rowTracks_.size())});
  }

  // One axis at a time: auto tracks take their single-track children's size, star tracks
  // share what is left (or, with unlimited space, take their content's size by weight).
  // Returns the star tracks' content size for the grid's own desired size.
  auto resolve = [&](std::vector<Track>& tracks, float space, bool columns,
                     auto childSize) -> float {
    std::vector<float> content(tracks.size(), 0);
    for (const auto& p : placed) {
      const Span s = columns ? p.Col : p.Row;
      // A child that spans several tracks widens none of them: if it is alone across two auto
      // columns, both end up 0 wide.
      if (s.Count != 1) continue;
      const auto kind = tracks[static_cast<size_t>(s.First)].Length.Kind;
      if (kind == GridLength::Unit::Pixel) continue;
      content[static_cast<size_t>(s.First)] =
          std::max(content[static_cast<size_t>(s.First)], childSize(p));
    }
    float fixed = 0;
    float weights = 0;
    float unit = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
      auto& t = tracks[i];
      if (t.Length.Kind == GridLength::Unit::Auto) t.Size = content[i];
      if (t.Length.Kind == GridLength::Unit::Star) {
        weights += t.Length.Value;
        // `unit` is the largest content size per weight, so every star track fits its content
        // while the proportions hold. Weights 1 and 2 with contents 30 and 80 give max(30, 40) =
        // 40, hence 40 and 80 in unlimited space. The test also keeps a zero weight out of the
        // division.
        if (t.Length.Value > 0) unit = std::max(unit, content[i] / t.Length.Value);
      } else {
        fixed += t.Size;
      }
    }
    const bool bounded = std::isfinite(space);
    // With 300 available, 60 fixed and weights 1 and 2, the share is 240 / 3 = 80, so the star
    // tracks become 80 and 160. Fixed tracks that exceed the space leave the stars 0, not a
    // negative size.
    const float share = bounded && weights > 0 ? std::max(0.0f, space - fixed) / weights : unit;
    for (auto& t : tracks)
      if (t.Length.Kind == GridLength::Unit::Star) t.Size = share * t.Length.Value;
    // The tracks take the whole share, but the grid only asks for what its star content needs:
    // with a unit of 40 and weights of 3 that is 120, not 240.
    return bounded ? std::min(unit * weights, std::max(0.0f, space - fixed)) : unit * weights;
  };

  // Columns go first because the row pass measures children at their column width, on which a
  // height may depend.
  const float starWidth = resolve(columnTracks_, available.Width, true, [&](const Placed& p) {
    p.E->Measure({kInfinity, kInfinity});
    return p.E->DesiredSize().Width;
  });
  const float starHeight = resolve(rowTracks_, available.Height, false, [&](const Placed& p) {
    p.E->Measure({SumOf(columnTracks_, p.Col), kInfinity});
    return p.E->DesiredSize().Height;
  });
  // Pixel tracks and spanning children were skipped in resolve, so for some children this is the
  // only measure. It also leaves each DesiredSize based on the final cell.
  for (const auto& p : placed) p.E->Measure({SumOf(columnTracks_, p.Col), SumOf(rowTracks_, p.Row)});

  // Star tracks are left out of the sum and replaced by their content size, which `star` carries.
  auto total = [](const std::vector<Track>& tracks, float star) {
    float sum = star;
    for (const auto& t : tracks)
      if (t.Length.Kind != GridLength::Unit::Star) sum += t.Size;
    return sum;
  };
  return {total(columnTracks_, starWidth), total(rowTracks_, starHeight)};
}

void Grid::ArrangeOverride(const Rect& content) {
  // The final space can differ from the measured one, so star tracks are divided again here, while
  // auto and pixel tracks keep their measured sizes.
  auto share = [](std::vector<Track>& tracks, float space) {
    float fixed = 0;
    float weights = 0;
    for (const auto& t : tracks) {
      if (t.Length.Kind == GridLength::Unit::Star)
        weights += t.Length.Value;
      else
        fixed += t.Size;
    }
    for (auto& t : tracks)
      if (t.Length.Kind == GridLength::Unit::Star)
        t.Size = weights > 0 ? std::max(0.0f, space - fixed) * t.Length.Value / weights : 0;
  };
  if (columnTracks_.empty() || rowTracks_.empty()) return;  // never measured
  share(columnTracks_, content.Width);
  share(rowTracks_, content.Height);
  auto offset = [](const std::vector<Track>& tracks, int index) {
    float sum = 0;
    for (int i = 0; i < index; ++i) sum += tracks[static_cast<size_t>(i)].Size;
    return sum;
  };
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    const LayoutSlot& s = e->Slot();
    // Clamped against the tracks of the last measure, not against Rows and Columns, which may have
    // changed since.
    const Span col = ClampSpan(s.Column, s.ColumnSpan, columnTracks_.size());
    const Span row = ClampSpan(s.Row, s.RowSpan, rowTracks_.size());
    e->Arrange({content.X + offset(columnTracks_, col.First), content.Y + offset(rowTracks_, row.First),
                SumOf(columnTracks_, col), SumOf(rowTracks_, row)});
  }
}

// ---------------------------------------------------------------------------------------
// StackPanel

StackPanel::StackPanel() {
  Orientation.Changed.Add([this](const auto&) { InvalidateMeasure(); });
  Spacing.Changed.Add([this](const auto&) { InvalidateMeasure(); });
}

// Children get unlimited space along the stack and the panel's own limit across it. The result is
// the sum of sizes along the stack and the largest size across it.
Size StackPanel::MeasureOverride(Size available) {
  const bool vertical = Orientation.Get() == Ui::Orientation::Vertical;
  Size result;
  int shown = 0;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    e->Measure(vertical ? Size{available.Width, kInfinity} : Size{kInfinity, available.Height});
    // A hidden child is measured, but adds neither size nor a gap.
    if (!e->IsVisible.Get()) continue;
    ++shown;
    const Size d = e->DesiredSize();
    if (vertical) {
      result.Width = std::max(result.Width, d.Width);
      result.Height += d.Height;
    } else {
      result.Height = std::max(result.Height, d.Height);
      result.Width += d.Width;
    }
  }
  // Gaps lie between visible children only: three of them with spacing 5 add 10. Without the test,
  // an empty panel would count -1 gaps.
  const float gaps = shown > 1 ? Spacing.Get() * static_cast<float>(shown - 1) : 0;
  (vertical ? result.Height : result.Width) += gaps;
  return result;
}

void StackPanel::ArrangeOverride(const Rect& content) {
  const bool vertical = Orientation.Get() == Ui::Orientation::Vertical;
  float pos = vertical ? content.Y : content.X;
  bool first = true;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    if (!e->IsVisible.Get()) {
      // `first` is left alone, so hidden children ahead of the first visible one do not push it
      // along by a gap.
      e->Arrange({content.X, content.Y, 0, 0});
      continue;
    }
    if (!first) pos += Spacing.Get();
    first = false;
    const Size d = e->DesiredSize();
    if (vertical) {
      e->Arrange({content.X, pos, content.Width, d.Height});
      pos += d.Height;
    } else {
      e->Arrange({pos, content.Y, d.Width, content.Height});
      pos += d.Width;
    }
  }
}

// ---------------------------------------------------------------------------------------
// DockPanel

DockPanel::DockPanel() {
  LastChildFill.Changed.Add([this](const auto&) { InvalidateMeasure(); });
}

// usedW and usedH are the strips already taken by earlier children; maxW and maxH are the largest
// extents needed beside them. A 50x20 child on the left and then a 100x30 child on top give 50 +
// 100 = 150 wide and max(20, 30) = 30 high. The last child may fill the rest instead of docking,
// but the total is the same whichever side it names.
Size DockPanel::MeasureOverride(Size available) {
  float usedW = 0, usedH = 0, maxW = 0, maxH = 0;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    e->Measure({std::max(0.0f, available.Width - usedW), std::max(0.0f, available.Height - usedH)});
    const Size d = e->DesiredSize();
    switch (e->Slot().DockSide) {
      case Ui::Dock::Left:
      case Ui::Dock::Right:
        maxH = std::max(maxH, usedH + d.Height);
        usedW += d.Width;
        break;
      case Ui::Dock::Top:
      case Ui::Dock::Bottom:
        maxW = std::max(maxW, usedW + d.Width);
        usedH += d.Height;
        break;
    }
  }
  return {std::max(maxW, usedW), std::max(maxH, usedH)};
}

// `rest` is the area not yet handed out, so child order decides who gets the corners: a left child
// placed before a top child takes the full height.
void DockPanel::ArrangeOverride(const Rect& content) {
  Rect rest = content;
  const size_t n = ChildCount();
  for (size_t i = 0; i < n; ++i) {
    Element* e = ChildAt(i);
    // The filling child's DockSide and desired size play no part.
    if (i + 1 == n && LastChildFill.Get()) {
      e->Arrange(rest);
      break;
    }
    const Size d = e->DesiredSize();
    // Capping at the remaining space keeps `rest` from going negative; if a left child wants 60 of
    // the last 40, it gets 40 and later ones get no width.
    const float w = std::min(d.Width, rest.Width);
    const float h = std::min(d.Height, rest.Height);
    switch (e->Slot().DockSide) {
      case Ui::Dock::Left:
        e->Arrange({rest.X, rest.Y, w, rest.Height});
        rest.X += w;
        rest.Width -= w;
        break;
      case Ui::Dock::Right:
        e->Arrange({rest.Right() - w, rest.Y, w, rest.Height});
        rest.Width -= w;
        break;
      case Ui::Dock::Top:
        e->Arrange({rest.X, rest.Y, rest.Width, h});
        rest.Y += h;
        rest.Height -= h;
        break;
      case Ui::Dock::Bottom:
        e->Arrange({rest.X, rest.Bottom() - h, rest.Width, h});
        rest.Height -= h;
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Canvas

void Canvas::SetPosition(Element& e, float left, float top) {
  if (e.Slot().Left == left && e.Slot().Top == top) return;
  LayoutSlot& s = e.MutableSlot();
  s.Left = left;
  s.Top = top;
}

// The children's sizes do not affect the result, yet they must be measured because ArrangeOverride
// places them at their DesiredSize.
Size Canvas::MeasureOverride(Size) {
  for (size_t i = 0; i < ChildCount(); ++i) ChildAt(i)->Measure({kInfinity, kInfinity});
  return {};
}

void Canvas::ArrangeOverride(const Rect& content) {
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* e = ChildAt(i);
    const Size d = e->DesiredSize();
    e->Arrange({content.X + e->Slot().Left, content.Y + e->Slot().Top, d.Width, d.Height});
  }
}

// ---------------------------------------------------------------------------------------
// Border

Border::Border() {
  // Thickness and padding change the size, so they need a new measure; brush and radius only
  // change the drawing.
  auto layout = [this](const auto&) { InvalidateMeasure(); };
  BorderThickness.Changed.Add(layout);
  Padding.Changed.Add(layout);
  auto visual = [this](const auto&) { InvalidateVisual(); };
  BorderBrush.Changed.Add(visual);
  CornerRadius.Changed.Add(visual);
}

// Clearing first keeps the border at one child at most; passing null just empties it.
void Border::ReplaceChild(std::unique_ptr<Element> child) {
  ClearChildren();
  if (child) AddChild(std::move(child));
}

Size Border::MeasureOverride(Size available) {
  const Thickness b = BorderThickness.Get();
  const Thickness p = Padding.Get();
  const float iw = b.Horizontal() + p.Horizontal();
  const float ih = b.Vertical() + p.Vertical();
  Size inner;
  if (Element* child = Child()) {
    // The insets come off the child's offer but are added back in full below. With 10 available
    // and insets of 12, the child is offered 0 and the border still asks for 12 or more.
    child->Measure({std::max(0.0f, available.Width - iw), std::max(0.0f, available.Height - ih)});
    inner = child->DesiredSize();
  }
  return {inner.Width + iw, inner.Height + ih};
}

void Border::ArrangeOverride(const Rect& content) {
  const Thickness b = BorderThickness.Get();
  const Thickness p = Padding.Get();
  if (Element* child = Child())
    child->Arrange({content.X + b.Left + p.Left, content.Y + b.Top + p.Top,
                    std::max(0.0f, content.Width - b.Horizontal() - p.Horizontal()),
                    std::max(0.0f, content.Height - b.Vertical() - p.Vertical())});
}

// The background goes first so that the border strips lie on top of it. An unset or fully
// transparent background is not drawn.
void Border::OnRender(DrawingContext& dc) {
  const Rect r = Bounds();
  if (const auto& bg = Background.Get(); bg && bg->A != 0) {
    if (CornerRadius.Get() > 0)
      dc.FillRoundedRectangle(r, CornerRadius.Get(), *bg);
    else
      dc.FillRectangle(r, *bg);
  }
  DrawBorder(dc);
}

void Border::DrawBorder(DrawingContext& dc) {
  const Rect r = Bounds();
  const auto& brush = BorderBrush.Get();
  const Thickness t = BorderThickness.Get();
  if (!brush || brush->A == 0) return;
  if (t.Left > 0) dc.FillRectangle({r.X, r.Y, t.Left, r.Height}, *brush);
  if (t.Right > 0) dc.FillRectangle({r.Right() - t.Right, r.Y, t.Right, r.Height}, *brush);
  if (t.Top > 0) dc.FillRectangle({r.X, r.Y, r.Width, t.Top}, *brush);
  if (t.Bottom > 0) dc.FillRectangle({r.X, r.Bottom() - t.Bottom, r.Width, t.Bottom}, *brush);
}

}  // namespace Korvalin::Ui
