#include "ui/kit/Lists.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Inputs.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

namespace {
// The colour is read once, here, so a theme change needs the owner to act: ListBox recolours its
// text rows, ComboBox builds the shown row anew.
std::unique_ptr<TextBlock> TextRow(const std::string& text) {
  auto block = std::make_unique<TextBlock>(text);
  block->VerticalAlignment.Set(VerticalAlignment::Center);
  block->Foreground.Set(Style::Colors().Body);
  return block;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// ListBox

ListBox::ListBox() : theme_([this] { Recolour(); }) {
  Focusable = true;
  // The index is checked against the rows present now, so add rows before selecting one: with
  // three rows 2 stays 2, while 3 becomes -1 and not the last row.
  SelectedIndex.Coerce = [this](const int& i) {
    return i >= 0 && static_cast<size_t>(i) < ItemCount() ? i : -1;
  };
  SelectedIndex.Changed.Add([this](const int&) { InvalidateVisual(); });
  ItemHeight.Changed.Add([this](const float&) { InvalidateMeasure(); });
  ItemPadding.Changed.Add([this](const Thickness&) { InvalidateMeasure(); });
}

TextBlock& ListBox::AddText(std::string text) {
  auto row = TextRow(text);
  row->IsHitTestVisible.Set(false);
  return AddItem(std::move(row));
}

void ListBox::ClearItems() {
  ClearChildren();
  rows_.clear();
  hover_ = -1;
  SelectedIndex.Recoerce();
}

void ListBox::Recolour() {
  for (size_t i = 0; i < ChildCount(); ++i)
    if (auto* text = dynamic_cast<TextBlock*>(ChildAt(i))) text->Foreground.Set(Style::Colors().Body);
}

// Padding is added to an automatic height but taken out of a fixed one. With 4 above and below, a
// text 16 high makes a row of 24, while ItemHeight 40 stays 40 and leaves the text 32.
// ArrangeOverride repeats these sums, so change both together.
Size ListBox::MeasureOverride(Size available) {
  const Thickness pad = ItemPadding.Get();
  const float fixed = ItemHeight.Get();
  Size want;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* row = ChildAt(i);
    row->Measure({std::max(0.0f, available.Width - pad.Horizontal()),
                  IsAuto(fixed) ? kInfinity : std::max(0.0f, fixed - pad.Vertical())});
    const Size d = row->DesiredSize();
    want.Width = std::max(want.Width, d.Width + pad.Horizontal());
    want.Height += IsAuto(fixed) ? d.Height + pad.Vertical() : fixed;
  }
  return want;
}

void ListBox::ArrangeOverride(const Rect& r) {
  const Thickness pad = ItemPadding.Get();
  const float fixed = ItemHeight.Get();
  rows_.clear();
  float y = r.Y;
  for (size_t i = 0; i < ChildCount(); ++i) {
    Element* row = ChildAt(i);
    const float h = IsAuto(fixed) ? row->DesiredSize().Height + pad.Vertical() : fixed;
    // The stored rectangle includes the padding, so a press or hover beside the text still counts
    // as that row.
    rows_.push_back({r.X, y, r.Width, h});
    row->Arrange({r.X + pad.Left, y + pad.Top, std::max(0.0f, r.Width - pad.Horizontal()),
                  std::max(0.0f, h - pad.Vertical())});
    y += h;
  }
}

Rect ListBox::RowRect(size_t i) const { return i < rows_.size() ? rows_[i] : Rect{}; }

int ListBox::IndexAt(Point p) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Contains(p)) return static_cast<int>(i);
  return -1;
}

void ListBox::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  const int selected = SelectedIndex.Get();
  if (selected >= 0 && static_cast<size_t>(selected) < rows_.size()) {
    dc.FillRectangle(rows_[static_cast<size_t>(selected)], Style::Colors().Selection);
    if (ShowsFocus()) dc.StrokeRectangle(rows_[static_cast<size_t>(selected)], 1, Style::Controls().FocusOutline);
  }
  if (hover_ >= 0 && static_cast<size_t>(hover_) < rows_.size() && IsEffectivelyEnabled())
    dc.FillRectangle(rows_[static_cast<size_t>(hover_)], Style::Controls().HoverOverlay);
}

void ListBox::OnPointerPressed(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left) return;
  const int i = IndexAt(a.Position());
  if (i >= 0) SelectedIndex.Set(i);
}

void ListBox::OnPointerMoved(PointerArgs& a) {
  const int i = IndexAt(a.Position());
  if (i != hover_) {
    hover_ = i;
    InvalidateVisual();
  }
}

void ListBox::OnPointerOverChanged() {
  if (!IsPointerOver.Get() && hover_ != -1) {
    hover_ = -1;
    InvalidateVisual();
  }
}

void ListBox::OnKeyDown(KeyArgs& a) {
  const int count = static_cast<int>(ItemCount());
  if (count == 0) return;
  const int at = SelectedIndex.Get();
  int next = at;
  switch (a.Event.VirtualKey) {
    // From no selection (-1) both Up and Down land on row 0. At either end the index stays put,
    // yet the key still counts as handled.
    case kKeyUp: next = at <= 0 ? 0 : at - 1; break;
    case kKeyDown: next = std::min(count - 1, at + 1); break;
    case kKeyHome: next = 0; break;
    case kKeyEnd: next = count - 1; break;
    default: return;
  }
  a.Handled = true;
  SelectedIndex.Set(next);
}

// ---------------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox() : theme_([this] { ShowSelected(); }) {
  Focusable = true;
  // Little on the right: the arrow's column has room of its own either side of the arrow.
  Padding.Set({8, 4, 2, 4});
  FontSize.Changed.Add([this](const float&) { ShowSelected(); });
  MinHeight.Set(30);
  SelectedIndex.Coerce = [this](const int& i) {
    if (i < 0 || count_ == 0) return -1;
    return std::min(i, static_cast<int>(count_) - 1);
  };
  SelectedIndex.Changed.Add([this](const int&) { ShowSelected(); });
  IsDropDownOpen.Changed.Add([this](const bool& open) {
    if (open)
      Open();
    else
      Close();
  });
}

ComboBox::~ComboBox() {
  // The popup's close callback captures this, so the popup must go while the members still exist.
  // The owner test leaves another control's popup alone.
  if (Window* w = GetWindow(); w && w->PopupOwner() == this) w->ClosePopup();
}

void ComboBox::SetItems(std::vector<std::string> items) {
  IsDropDownOpen.Set(false);
  texts_ = std::move(items);
  count_ = texts_.size();
  factory_ = nullptr;
  // A changed index refreshes the box through its Changed handler; an unchanged one needs the
  // explicit call, because the same index may now stand for another text.
  if (!SelectedIndex.Recoerce()) ShowSelected();
}

void ComboBox::SetItemRows(size_t count, RowFactory factory) {
  IsDropDownOpen.Set(false);
  texts_.clear();
  count_ = factory ? count : 0;
  factory_ = std::move(factory);
  if (!SelectedIndex.Recoerce()) ShowSelected();
}

std::unique_ptr<Element> ComboBox::MakeRow(size_t i) const {
  if (i >= count_) return nullptr;
  if (factory_) return factory_(i);
  auto row = TextRow(texts_[i]);
  if (auto* text = dynamic_cast<TextBlock*>(row.get())) text->FontSize.Set(FontSize.Get());
  return row;
}

void ComboBox::ShowSelected() {
  const int i = SelectedIndex.Get();
  std::unique_ptr<Element> row = i >= 0 ? MakeRow(static_cast<size_t>(i)) : nullptr;
  if (row) {
    row->IsHitTestVisible.Set(false);
    SetContent(std::move(row));
  } else {
    ClearChildren();
  }
  InvalidateMeasure();
}

// The arrow's strip is held back from the content, then added to the result: of 200 available the
// content is offered 176, and if it wants 100 the box asks for 124.
Size ComboBox::MeasureOverride(Size available) {
  const Size inner = Border::MeasureOverride({std::max(0.0f, available.Width - kArrowWidth), available.Height});
  return {inner.Width + kArrowWidth, inner.Height};
}

void ComboBox::ArrangeOverride(const Rect& r) {
  Border::ArrangeOverride({r.X, r.Y, std::max(0.0f, r.Width - kArrowWidth), r.Height});
}

void ComboBox::OnRender(DrawingContext& dc) {
  const ThemeColors& c = Style::Colors();
  const ControlColors& cc = Style::Controls();
  const Rect b = Bounds();
  // Disabled, the whole box (the shown item too) is faded by Render (DisabledOpacity).
  const bool dim = !IsEffectivelyEnabled();
  if (IsPointerOver.Get() && !dim) dc.FillRectangle(b, cc.HoverOverlay);
  const bool active = IsFocused() || IsDropDownOpen.Get();
  dc.FillRectangle({b.X, b.Bottom() - (active ? 2.0f : 1.0f), b.Width, active ? 2.0f : 1.0f},
                   active ? cc.Accent : cc.TextBoxUnderline);
  // The arrow: a small triangle pointing down.
  const float cx = b.Right() - kArrowWidth / 2;
  const float cy = b.Y + b.Height / 2;
  const std::vector<std::vector<Point>> arrow{{{cx - 5, cy - 2}, {cx + 5, cy - 2}, {cx, cy + 3}}};
  dc.FillPolygons(arrow, FillRule::NonZero, c.BodyLight);
}

void ComboBox::OnPointerPressed(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left) return;
  a.Handled = true;
  IsDropDownOpen.Set(!IsDropDownOpen.Get());
}

void ComboBox::OnKeyDown(KeyArgs& a) {
  const int key = a.Event.VirtualKey;
  const bool alt = (a.Event.Modifiers & ModAlt) != 0;
  if (IsDropDownOpen.Get() && list_) {
    switch (key) {
      case kKeyUp:
      case kKeyDown:
      case kKeyHome:
      case kKeyEnd:
        if (alt) {
          IsDropDownOpen.Set(false);
        } else {
          KeyArgs inner{a.Event};
          static_cast<Element*>(list_)->OnKeyDown(inner);
          if (list_->SelectedIndex.Get() < 0) list_->SelectedIndex.Set(0);
        }
        break;
      case kKeyEnter:
      case kKeySpace: Commit(); break;
      case kKeyEscape:
      case kKeyF4: IsDropDownOpen.Set(false); break;
      default: return;
    }
    a.Handled = true;
    return;
  }
  if ((key == kKeyDown && alt) || key == kKeyF4 || key == kKeyEnter || key == kKeySpace) {
    a.Handled = true;
    IsDropDownOpen.Set(true);
    return;
  }
  if (count_ == 0) return;
  const int at = SelectedIndex.Get();
  switch (key) {
    case kKeyUp: SelectedIndex.Set(std::max(0, at - 1)); break;
    case kKeyDown: SelectedIndex.Set(at + 1); break;
    case kKeyHome: SelectedIndex.Set(0); break;
    case kKeyEnd: SelectedIndex.Set(static_cast<int>(count_) - 1); break;
    default: return;
  }
  a.Handled = true;
  ItemPicked.Raise(SelectedIndex.Get());
}

void ComboBox::Open() {
  Window* w = GetWindow();
  if (!w || count_ == 0 || !IsEffectivelyEnabled()) {
    IsDropDownOpen.Set(false);
    return;
  }
  auto list = std::make_unique<ListBox>();
  list->Focusable = false;
  list->ItemPadding.Set({8, 6, 8, 6});
  for (size_t i = 0; i < count_; ++i)
    if (auto row = MakeRow(i)) list->AddItem(std::move(row));
  // Set after the rows are in, since ListBox turns an index without a row into -1. From here on it
  // is only a highlight; the box's own index changes in Commit.
  list->SelectedIndex.Set(SelectedIndex.Get());
  list->PointerReleased.Add([this](PointerArgs& a) {
    if (a.Event.Button == MouseButton::Left && list_ && list_->IndexAt(a.Position()) >= 0) Commit();
  });
  // A borrowed pointer: ownership moves on through the scroller and the border to the window's
  // popup, so list_ has to be cleared when that popup closes.
  list_ = list.get();
  auto scroller = std::make_unique<ScrollViewer>();
  scroller->MaxHeight.Set(MaxDropDownHeight.Get());
  scroller->SetContent(std::move(list));
  auto popup = std::make_unique<Border>();
  popup->Background.Set(Style::Colors().Paper);
  popup->BorderBrush.Set(Style::Colors().Divider);
  popup->BorderThickness.Set(Thickness(1));
  popup->MinWidth.Set(Bounds().Width);
  popup->SetChild(std::move(scroller));
  w->OpenPopup(*this, std::move(popup), Bounds(), [this] {
    // Cleared first, so that the Close triggered by the property finds nothing to do and does not
    // ask the window to close the popup again.
    list_ = nullptr;
    IsDropDownOpen.Set(false);
  });
  InvalidateVisual();
}

void ComboBox::Close() {
  if (!list_) return;
  list_ = nullptr;
  if (Window* w = GetWindow(); w && w->PopupOwner() == this) w->ClosePopup();
  InvalidateVisual();
}

void ComboBox::Commit() {
  const int picked = list_ ? list_->SelectedIndex.Get() : -1;
  IsDropDownOpen.Set(false);
  if (picked < 0) return;
  SelectedIndex.Set(picked);
  ItemPicked.Raise(picked);
}

// ---------------------------------------------------------------------------------------
// ItemsRepeater

void ItemsRepeater::Show(size_t count, RowFactory row) {
  Unbind();
  // The count and factory are kept by value so that Rebuild can run them again; a null from the
  // factory leaves that row out.
  build_ = [count, row = std::move(row)](ItemsRepeater& self) {
    for (size_t i = 0; i < count; ++i)
      if (auto e = row(i)) self.Add(std::move(e));
  };
  Rebuild();
}

// Rows already built stay in the panel until the next Rebuild, which then has no builder to
// replace them. If the list has gone first, the weak pointer is empty and there is no handler to
// remove.
void ItemsRepeater::Unbind() {
  if (auto source = source_.lock()) source->Remove(token_);
  source_.reset();
  token_ = 0;
  build_ = nullptr;
}

void ItemsRepeater::Rebuild() {
  Clear();
  if (build_) build_(*this);
  Rebuilt.Raise();
}

// ---------------------------------------------------------------------------------------
// DataGrid

DataGrid::DataGrid() {
  ClipToBounds.Set(true);
  VerticalOffset.Coerce = [this](const float& v) {
    // NaN is caught first because the comparisons in clamp would let it through.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, ScrollableHeight());
  };
  VerticalOffset.Changed.Add([this](const float&) { InvalidateVisual(); });
  PointerWheelChanged.Add([this](PointerArgs& a) {
    // A WheelDelta of 1 moves three rows, 3 * 28 = 84, towards the top. Set reports whether the
    // offset changed, so at either end the event stays unhandled and an outer scroller can take
    // it.
    if (VerticalOffset.Set(VerticalOffset.Get() - a.Event.WheelDelta * 3 * kRowHeight)) a.Handled = true;
  });
}

void DataGrid::SetColumns(std::vector<DataGridColumn> columns) {
  columns_ = std::move(columns);
  InvalidateMeasure();
}

void DataGrid::SetRows(std::vector<std::vector<std::string>> rows) {
  rows_ = std::move(rows);
  VerticalOffset.Recoerce();
  InvalidateMeasure();
}

float DataGrid::ScrollableHeight() const {
  const float body = std::max(0.0f, Bounds().Height - kHeaderHeight);
  return std::max(0.0f, static_cast<float>(rows_.size()) * kRowHeight - body);
}

float DataGrid::ContentWidth(size_t column) const {
  TextMeasurer* measurer = Measurer();
  if (!measurer || column >= columns_.size()) return 0;
  float widest = measurer->MeasureWidth(columns_[column].Header, {kFontSize, true, {}});
  for (const auto& row : rows_)
    if (column < row.size()) widest = std::max(widest, measurer->MeasureWidth(row[column], {kFontSize, false, {}}));
  return widest + 2 * kCellPadding;
}

std::pair<float, float> DataGrid::ColumnSpan(size_t i) const {
  const float width = Bounds().Width;
  // Pixel and Auto columns first (an Auto one as wide as its widest text); Star ones share
  // what is left.
  std::vector<float> widths(columns_.size(), 0);
  float fixed = 0;
  float stars = 0;
  for (size_t k = 0; k < columns_.size(); ++k) {
    const auto& c = columns_[k];
    if (c.Width.Kind == GridLength::Unit::Star) {
      stars += std::max(0.0f, c.Width.Value);
      continue;
    }
    widths[k] = c.Width.Kind == GridLength::Unit::Pixel ? c.Width.Value : ContentWidth(k);
    fixed += widths[k];
  }
  const float perStar = stars > 0 ? std::max(0.0f, width - fixed) / stars : 0;
  float x = 0;
  for (size_t k = 0; k < columns_.size(); ++k) {
    const auto& c = columns_[k];
    const float w = c.Width.Kind == GridLength::Unit::Star ? std::max(0.0f, c.Width.Value) * perStar : widths[k];
    if (k == i) return {x, w};
    x += w;
  }
  return {x, 0};
}

Size DataGrid::MeasureOverride(Size available) {
  const float rows = kHeaderHeight + static_cast<float>(rows_.size()) * kRowHeight;
  return {std::isfinite(available.Width) ? available.Width : 200.0f,
          std::isfinite(available.Height) ? std::min(rows, available.Height) : rows};
}

void DataGrid::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  const ThemeColors& c = Style::Colors();
  const Rect b = Bounds();
  const Font font{kFontSize, false, {}};
  const Font headerFont{kFontSize, true, {}};
  TextMeasurer* measurer = Measurer();
  const float lineHeight = measurer ? measurer->LineHeight(font) : kFontSize * 1.25f;
  auto cell = [&](size_t col, float y, float h, const std::string& text, const Font& f, Color color) {
    const auto [x, w] = ColumnSpan(col);
    if (w <= 0 || text.empty()) return;
    dc.PushClip({b.X + x + kCellPadding, y, std::max(0.0f, w - 2 * kCellPadding), h});
    dc.DrawTextLine(text, f, {b.X + x + kCellPadding, y + (h - lineHeight) / 2}, color);
    dc.PopClip();
  };
  // Rows first (clipped below the header), then the header over them.
  dc.PushClip({b.X, b.Y + kHeaderHeight, b.Width, std::max(0.0f, b.Height - kHeaderHeight)});
  const float offset = VerticalOffset.Get();
  for (size_t r = 0; r < rows_.size(); ++r) {
    const float y = b.Y + kHeaderHeight + static_cast<float>(r) * kRowHeight - offset;
    // Rows wholly outside the body are skipped: with b.Y 0 and an offset of 60, row 0 ends at 0
    // and row 1 at 28, above the header's lower edge at 32, so drawing begins with row 2, partly
    // clipped.
    if (y + kRowHeight < b.Y + kHeaderHeight || y > b.Bottom()) continue;
    for (size_t col = 0; col < columns_.size() && col < rows_[r].size(); ++col)
      cell(col, y, kRowHeight, rows_[r][col], font, c.Body);
    dc.FillRectangle({b.X, y + kRowHeight - 1, b.Width, 1}, c.Divider);
  }
  dc.PopClip();
  dc.FillRectangle({b.X, b.Y, b.Width, kHeaderHeight}, c.Paper);
  for (size_t col = 0; col < columns_.size(); ++col)
    cell(col, b.Y, kHeaderHeight, columns_[col].Header, headerFont, c.ColumnHeader);
  dc.FillRectangle({b.X, b.Y + kHeaderHeight - 1, b.Width, 1}, c.Divider);
}

}  // namespace Korvalin::Ui
