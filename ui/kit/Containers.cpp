/*
 * Implements containers that show part of their children or move them: a scrolling view, sliding
 * pages, tabs, a side drawer and a bar of queued messages. Most state sits in properties: Coerce
 * limits or refuses a value, and Changed updates visibility and asks for a new layout, so input
 * handlers mostly just set a property. The arrange pass then turns offsets and slide progress into
 * child positions. A slide therefore invalidates the layout on each step instead of moving
 * children itself. Raw child pointers are taken as the children are handed to the element tree.
 */
#include "ui/kit/Containers.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Inputs.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

// ---------------------------------------------------------------------------------------
// ScrollViewer

ScrollViewer::ScrollViewer() {
  ClipToBounds.Set(true);
  // NaN needs its own case because clamp would let it through, and it would then spread into the
  // layout.
  VerticalOffset.Coerce = [this](const float& v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, ScrollableHeight());
  };
  VerticalOffset.Changed.Add([this](const float&) { InvalidateMeasure(); });
  VerticalScrollBarVisibility.Changed.Add([this](const auto&) { InvalidateMeasure(); });
  PointerWheelChanged.Add([this](PointerArgs& a) {
    if (VerticalScrollBarVisibility.Get() == ScrollBarVisibility::Disabled) return;
    // An outer viewer scrolls when this one is at its end.
    if (VerticalOffset.Set(VerticalOffset.Get() - a.Event.WheelDelta * kWheelStep)) a.Handled = true;
  });
}

bool ScrollViewer::WantsBar(float extent, float viewport) const {
  switch (VerticalScrollBarVisibility.Get()) {
    case ScrollBarVisibility::Disabled: return false;
    case ScrollBarVisibility::Visible: return true;
    // The half unit of slack keeps rounding from bringing up a bar: in a viewport of 100, an
    // extent of 100.4 shows none and 100.6 does.
    case ScrollBarVisibility::Auto: return extent > viewport + 0.5f;
  }
  return false;
}

Size ScrollViewer::MeasureOverride(Size available) {
  Element* content = Content();
  if (!content) return {};
  const bool disabled = VerticalScrollBarVisibility.Get() == ScrollBarVisibility::Disabled;
  // Unlimited height lets the content report its full extent; with scrolling disabled it has to
  // fit the space given.
  const float height = disabled ? available.Height : kInfinity;
  content->Measure({available.Width, height});
  Size want = content->DesiredSize();
  if (WantsBar(want.Height, available.Height)) {
    // The bar takes width from the content, and wrapped text may grow taller, so the content is
    // measured again at the narrower width. The bar's width is then added back to the wish.
    content->Measure({std::max(0.0f, available.Width - kBarWidth), height});
    want = content->DesiredSize();
    want.Width += kBarWidth;
  }
  return {want.Width, std::min(want.Height, available.Height)};
}

// The order matters: viewport, bar, final content width, extent, then the offset, each resting on
// the ones before it. The bar is decided anew because the final size can differ from the measured
// one.
void ScrollViewer::ArrangeOverride(const Rect& r) {
  Element* content = Content();
  if (!content) return;
  const bool disabled = VerticalScrollBarVisibility.Get() == ScrollBarVisibility::Disabled;
  viewport_ = r.Height;
  // The width the content gets decides its height: measure at the final width.
  content->Measure({r.Width, disabled ? r.Height : kInfinity});
  barShown_ = WantsBar(content->DesiredSize().Height, viewport_);
  const float width = barShown_ ? std::max(0.0f, r.Width - kBarWidth) : r.Width;
  // Unlimited height is right without a check for Disabled, as WantsBar never grants a bar in that
  // mode.
  if (barShown_) content->Measure({width, kInfinity});
  // Never less than the viewport, so short content is stretched to fill it: content of 120 in a
  // viewport of 200 gets 200.
  extent_ = disabled ? viewport_ : std::max(viewport_, content->DesiredSize().Height);
  // The offset's limit depends on the layout just worked out. When the content shrinks or the
  // viewport grows, this pulls an offset that is now too large back before the content is placed.
  VerticalOffset.Recoerce();
  content->Arrange({r.X, r.Y - VerticalOffset.Get(), width, extent_});
}

// The thumb covers the same share of the track as the viewport does of the extent. With a viewport
// of 200 and an extent of 500 it is 80 high, if the minimum allows, and moves over the remaining
// 120; halfway through the range it starts at 60.
Rect ScrollViewer::ThumbRect() const {
  const Rect b = Bounds();
  if (!barShown_ || extent_ <= 0) return {};
  // The inner min keeps the lower bound of clamp from exceeding the upper one when the viewport is
  // smaller than kMinThumb.
  const float h = std::clamp(viewport_ * viewport_ / extent_, std::min(kMinThumb, viewport_), viewport_);
  const float range = ScrollableHeight();
  const float y = range > 0 ? (viewport_ - h) * VerticalOffset.Get() / range : 0;
  return {b.Right() - kBarWidth + 2, b.Y + y, kBarWidth - 4, h};
}

void ScrollViewer::OnRender(DrawingContext& dc) {
  // The content is laid out beside the bar, so the bar drawn under the children stays seen.
  Element::OnRender(dc);
  if (!barShown_) return;
  const Rect b = Bounds();
  const ThemeColors& c = Style::Colors();
  dc.FillRectangle({b.Right() - kBarWidth, b.Y, kBarWidth, b.Height}, WithAlpha(c.Divider, 0x20));
  dc.FillRoundedRectangle(ThumbRect(), 3, WithAlpha(c.BodyLight, 0xA0));
}

void ScrollViewer::OnPointerPressed(PointerArgs& a) {
  if (!barShown_ || a.Event.Button != MouseButton::Left) return;
  const Rect b = Bounds();
  const Point p = a.Position();
  // Presses left of the bar stay unhandled. Inside it, the thumb starts a drag, and the track
  // above or below it moves by one viewport.
  if (p.X < b.Right() - kBarWidth) return;
  a.Handled = true;
  const Rect thumb = ThumbRect();
  if (p.Y >= thumb.Y && p.Y < thumb.Bottom()) {
    dragging_ = true;
    // The drag is measured from the press and the offset at that moment, so small errors do not
    // add up over many moves.
    dragStartY_ = p.Y;
    dragStartOffset_ = VerticalOffset.Get();
    CapturePointer();
  } else {
    VerticalOffset.Set(VerticalOffset.Get() + (p.Y < thumb.Y ? -viewport_ : viewport_));
  }
}

void ScrollViewer::OnPointerMoved(PointerArgs& a) {
  if (!dragging_) return;
  a.Handled = true;
  const float track = viewport_ - ThumbRect().Height;
  // A thumb as long as the track has nowhere to go, and the division below would be by zero.
  if (track <= 0) return;
  // The inverse of ThumbRect: with 120 of free track and a range of 300, moving the pointer by 12
  // scrolls by 30. Coerce stops it at the ends.
  VerticalOffset.Set(dragStartOffset_ + (a.Position().Y - dragStartY_) * ScrollableHeight() / track);
}

void ScrollViewer::OnPointerReleased(PointerArgs& a) {
  // Releasing another button does not end the drag.
  if (!dragging_ || a.Event.Button != MouseButton::Left) return;
  a.Handled = true;
  dragging_ = false;
  ReleasePointerCapture();
}

// ---------------------------------------------------------------------------------------
// Carousel

Carousel::Carousel() {
  ClipToBounds.Set(true);
  SelectedIndex.Coerce = [this](const int& i) {
    // An index without a page is answered with the current one, so the selection stays where it is
    // instead of moving to the nearest page.
    return i >= 0 && static_cast<size_t>(i) < PageCount() ? i : SelectedIndex.Get();
  };
  SelectedIndex.Changed.Add([this](const int& next) {
    // SelectedIndex already holds the new page here, so shown_ is what remembers the one being
    // left.
    const int previous = shown_;
    shown_ = next;
    // A slide still under way is dropped: its leaving page is replaced by the page shown until
    // now, and UpdateVisibility hides it unless it is the new target.
    slide_.Cancel();
    if (HasClass("notransitions") || !GetWindow() || previous == next) {
      leaving_ = -1;
      UpdateVisibility();
      InvalidateMeasure();
      return;
    }
    leaving_ = previous;
    direction_ = next > previous ? 1 : -1;
    UpdateVisibility();
    // The step callback ignores its argument because ArrangeOverride reads the progress itself; it
    // only has to ask for a layout.
    slide_.Start(kSlideDuration, &CircularEaseOut, [this](double) { InvalidateMeasure(); },
                 [this] {
                   leaving_ = -1;
                   UpdateVisibility();
                   InvalidateMeasure();
                 });
  });
}

// Reads shown_ and leaving_, so call it after changing either. During a slide two pages are
// visible, otherwise at most one.
void Carousel::UpdateVisibility() {
  for (size_t i = 0; i < ChildCount(); ++i) {
    const int index = static_cast<int>(i);
    ChildAt(i)->IsVisible.Set(index == shown_ || index == leaving_);
  }
}

Size Carousel::MeasureOverride(Size available) {
  Size want;
  for (int index : {shown_, leaving_})
    if (Element* page = Page(static_cast<size_t>(std::max(index, 0))); page && index >= 0) {
      page->Measure(available);
      want.Width = std::max(want.Width, page->DesiredSize().Width);
      want.Height = std::max(want.Height, page->DesiredSize().Height);
    }
  return want;
}

// The two pages stay edge to edge. With a width of 400, moving forward at progress 0.25, the new
// page is 300 to the right and the old one 100 to the left; going back mirrors this.
void Carousel::ArrangeOverride(const Rect& r) {
  const float p = static_cast<float>(SlideProgress());
  const float d = static_cast<float>(direction_);
  if (Element* page = Page(static_cast<size_t>(shown_)))
    page->Arrange({r.X + (leaving_ >= 0 ? d * r.Width * (1 - p) : 0), r.Y, r.Width, r.Height});
  if (leaving_ >= 0)
    if (Element* page = Page(static_cast<size_t>(leaving_)))
      page->Arrange({r.X - d * r.Width * p, r.Y, r.Width, r.Height});
}

// ---------------------------------------------------------------------------------------
// TabControl

TabControl::TabControl() : theme_([this] { Recolour(); }) {
  Focusable = true;
  ClipToBounds.Set(true);  // headers scrolled out of the strip
  SelectedIndex.Coerce = [this](const int& i) {
    // An index outside the tabs leaves the selection unchanged, which also stops the arrow keys at
    // the first and last tab.
    return i >= 0 && static_cast<size_t>(i) < headers_.size() ? i : SelectedIndex.Get();
  };
  SelectedIndex.Changed.Add([this](const int&) {
    UpdateVisibility();
    Recolour();
    InvalidateMeasure();
  });
  IsEnabled.Changed.Add([this](const bool&) { Recolour(); });
}

void TabControl::AddTabElement(std::string header, std::unique_ptr<Element> content) {
  auto text = std::make_unique<TextBlock>(std::move(header));
  // Presses pass through the text to the control, which finds the tab from HeaderRect, padding
  // included.
  text->IsHitTestVisible.Set(false);
  text->Bold.Set(true);
  text->FontSize.Set(13);
  // The same index must mean the same tab in headers_ and contents_, so both grow together. The
  // raw pointer is taken before the move empties the unique_ptr.
  headers_.push_back(text.get());
  AddChild(std::move(text));
  contents_.push_back(content.get());
  AddChild(std::move(content));
  UpdateVisibility();
  Recolour();
}

void TabControl::UpdateVisibility() {
  for (size_t i = 0; i < contents_.size(); ++i)
    contents_[i]->IsVisible.Set(static_cast<int>(i) == SelectedIndex.Get());
}

void TabControl::Recolour() {
  const ThemeColors& c = Style::Colors();
  for (size_t i = 0; i < headers_.size(); ++i)
    headers_[i]->Foreground.Set(static_cast<int>(i) == SelectedIndex.Get() ? AccentOn(Style::AccentColor(), c.Background)
                                                                           : c.BodyLight);
}

// Shares the width left over among both sides of each header: texts of 240 in a width of 300 with
// three headers leave 60 / 6 = 10 a side, then held within the limits. The headers must have been
// measured.
float TabControl::HeaderPadding(float width) const {
  float texts = 0;
  for (TextBlock* h : headers_) texts += h->DesiredSize().Width;
  if (headers_.empty()) return kHeaderPadding;
  const float fitting = (width - texts) / (2 * static_cast<float>(headers_.size()));
  return std::clamp(fitting, kMinHeaderPadding, kHeaderPadding);
}

// Depends on padding_ and headerOffset_ from the last arrange. An index without a header gives an
// empty rectangle, which OnRender takes as nothing selected.
Rect TabControl::HeaderRect(size_t i) const {
  const Rect b = Bounds();
  float x = b.X - headerOffset_;
  for (size_t k = 0; k < headers_.size(); ++k) {
    const float w = headers_[k]->DesiredSize().Width + 2 * padding_;
    if (k == i) return {x, b.Y, w, kHeaderHeight};
    x += w;
  }
  return {};
}

Size TabControl::MeasureOverride(Size available) {
  float strip = 0;
  for (TextBlock* h : headers_) {
    h->Measure({kInfinity, kHeaderHeight});
    // Counts the smallest padding, so the control asks for the least width that shows every
    // header; HeaderPadding widens them when there is room.
    strip += h->DesiredSize().Width + 2 * kMinHeaderPadding;
  }
  Size content;
  // Only the selected page counts, so the wanted size can change with the tab.
  if (Element* shown = TabContent(static_cast<size_t>(SelectedIndex.Get()))) {
    shown->Measure({available.Width, std::max(0.0f, available.Height - kHeaderHeight)});
    content = shown->DesiredSize();
  }
  // A strip wider than the space scrolls (below) instead of widening the control.
  return {std::max(std::min(strip, available.Width), content.Width), kHeaderHeight + content.Height};
}

void TabControl::ScrollSelectedHeaderIntoView(float width) {
  float strip = 0;
  float selectedLeft = 0;
  float selectedWidth = 0;
  for (size_t i = 0; i < headers_.size(); ++i) {
    const float w = headers_[i]->DesiredSize().Width + 2 * padding_;
    if (static_cast<int>(i) == SelectedIndex.Get()) {
      selectedLeft = strip;
      selectedWidth = w;
    }
    strip += w;
  }
  // Moves no further than needed: in a width of 200, a header from 180 to 240 needs an offset of
  // 40. If a header is wider than the strip, the second test wins and its right edge is shown.
  if (selectedLeft < headerOffset_) headerOffset_ = selectedLeft;
  if (selectedLeft + selectedWidth > headerOffset_ + width) headerOffset_ = selectedLeft + selectedWidth - width;
  // Once the strip has more room, the offset falls back, so no gap stays after the last header.
  headerOffset_ = std::clamp(headerOffset_, 0.0f, std::max(0.0f, strip - width));
}

void TabControl::ArrangeOverride(const Rect& r) {
  // Padding comes first because scrolling uses the padded widths, and HeaderRect below needs both
  // results.
  padding_ = HeaderPadding(r.Width);
  ScrollSelectedHeaderIntoView(r.Width);
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Rect h = HeaderRect(i);
    const Size d = headers_[i]->DesiredSize();
    headers_[i]->Arrange({h.X + padding_, h.Y + (kHeaderHeight - d.Height) / 2, d.Width, d.Height});
  }
  const Rect body{r.X, r.Y + kHeaderHeight, r.Width, std::max(0.0f, r.Height - kHeaderHeight)};
  for (Element* c : contents_) c->Arrange(body);
}

void TabControl::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  const Rect b = Bounds();
  const ThemeColors& c = Style::Colors();
  const bool dim = !IsEffectivelyEnabled();
  if (dim) dc.PushOpacity(Style::Controls().DisabledOpacity);
  dc.FillRectangle({b.X, b.Y + kHeaderHeight - 1, b.Width, 1}, c.Divider);
  // Drawn after the divider, so the accent line covers the divider's part under the selected
  // header.
  const Rect sel = HeaderRect(static_cast<size_t>(SelectedIndex.Get()));
  if (sel.Width > 0) dc.FillRectangle({sel.X, sel.Bottom() - 2, sel.Width, 2}, AccentOn(Style::AccentColor(), c.Background));
  if (ShowsFocus() && sel.Width > 0) dc.StrokeRectangle(sel, 1, Style::Controls().FocusOutline);
  if (dim) dc.PopOpacity();
}

void TabControl::OnPointerPressed(PointerArgs& a) {
  // Headers scrolled out of the strip still have rectangles beyond the control, so the bounds test
  // keeps a press there from selecting them.
  if (a.Event.Button != MouseButton::Left || !Bounds().Contains(a.Position())) return;
  for (size_t i = 0; i < headers_.size(); ++i)
    if (HeaderRect(i).Contains(a.Position())) {
      SelectedIndex.Set(static_cast<int>(i));
      a.Handled = true;
      return;
    }
}

void TabControl::OnKeyDown(KeyArgs& a) {
  if (!IsFocused()) return;
  const int key = a.Event.VirtualKey;
  if (key != kKeyLeft && key != kKeyRight) return;
  // Marked handled even at the first or last tab, so an arrow key does not go on to an outer
  // control.
  a.Handled = true;
  SelectedIndex.Set(SelectedIndex.Get() + (key == kKeyRight ? 1 : -1));
}

// ---------------------------------------------------------------------------------------
// NavigationDrawer

NavigationDrawer::NavigationDrawer()
    : theme_([this] {
        drawer_->Background.Set(Style::Colors().Paper);
      }) {
  // The children are added from bottom to top: the main content, the scrim over it, and the drawer
  // above both.
  main_ = static_cast<Border*>(&AddChild(std::make_unique<Border>()));
  auto scrim = std::make_unique<Element>();
  scrim->IsVisible.Set(false);
  scrim->PointerPressed.Add([this](PointerArgs& a) {
    a.Handled = true;
    IsOpen.Set(false);
  });
  scrim_ = &AddChild(std::move(scrim));
  auto drawer = std::make_unique<Border>();
  drawer->Background.Set(Style::Colors().Paper);
  drawer->IsVisible.Set(false);
  drawer_ = static_cast<Border*>(&AddChild(std::move(drawer)));
  IsOpen.Changed.Add([this](const bool& open) {
    // Starts from where the drawer is now, so a change of mind midway carries on from there:
    // closing at 0.4 runs from 0.4 to 0 without a jump. Outside a window the end state is applied
    // at once.
    const double from = open_;
    const double to = open ? 1 : 0;
    if (!GetWindow()) {
      slide_.Cancel();
      Apply(to);
      return;
    }
    slide_.Start(kSlideDuration, &CircularEaseOut, [this, from, to](double p) { Apply(from + (to - from) * p); });
  });
  DrawerWidth.Changed.Add([this](const float&) { InvalidateMeasure(); });
}

// Sets everything that follows from how far the drawer is open, 0 to 1. At 0 both overlays are
// hidden, so the scrim no longer takes presses. Its alpha is 64 when half open and 128 when fully
// open.
void NavigationDrawer::Apply(double open) {
  open_ = open;
  scrim_->IsVisible.Set(open > 0);
  drawer_->IsVisible.Set(open > 0);
  scrim_->Background.Set(WithAlpha(Color::FromRgb(0x000000), static_cast<uint8_t>(std::lround(0x80 * open))));
  InvalidateMeasure();
}

void NavigationDrawer::ArrangeOverride(const Rect& r) {
  main_->Arrange(r);
  scrim_->Arrange(r);
  // The drawer never gets wider than the control. At 0.25 open and a width of 200 it starts 150
  // left of the edge, so it slides in at full size.
  const float w = std::min(DrawerWidth.Get(), r.Width);
  drawer_->Measure({w, r.Height});
  drawer_->Arrange({r.X - w * static_cast<float>(1 - open_), r.Y, w, r.Height});
}

void NavigationDrawer::OnKeyDown(KeyArgs& a) {
  // With the drawer closed, Escape stays unhandled and is left to others.
  if (a.Event.VirtualKey != kKeyEscape || !IsOpen.Get()) return;
  a.Handled = true;
  IsOpen.Set(false);
}

// ---------------------------------------------------------------------------------------
// SnackbarHost

SnackbarHost::SnackbarHost()
    : theme_([this] {
        bar_->Background.Set(Style::Colors().SnackbarBackground);
        text_->Foreground.Set(AccentForeground(Style::Colors().SnackbarBackground));
      }) {
  content_ = static_cast<Border*>(&AddChild(std::make_unique<Border>()));
  auto bar = std::make_unique<Border>();
  bar->Background.Set(Style::Colors().SnackbarBackground);
  bar->CornerRadius.Set(4);
  bar->Padding.Set({16, 10, 16, 10});
  bar->Margin.Set({8, 0, 8, 8});
  bar->MinWidth.Set(200);
  bar->HorizontalAlignment.Set(HorizontalAlignment::Center);
  bar->VerticalAlignment.Set(VerticalAlignment::Bottom);
  bar->IsVisible.Set(false);
  auto text = std::make_unique<TextBlock>();
  text->Wrap.Set(true);
  text->Foreground.Set(AccentForeground(Style::Colors().SnackbarBackground));
  text->IsHitTestVisible.Set(false);
  text_ = &bar->SetChild(std::move(text));
  bar_ = static_cast<Border*>(&AddChild(std::move(bar)));
}

void SnackbarHost::Show(std::string message, Native::Duration duration) {
  queue_.emplace_back(std::move(message), duration);
  // An empty current_ means that no message is showing. Otherwise the new one waits its turn, and
  // Dismiss brings it up.
  if (current_.empty()) ShowNext();
}

void SnackbarHost::Dismiss() {
  // Runs both when the time is up and on an early dismissal. In the latter case the old timer must
  // go first, or it would cut the next message short.
  timer_.Cancel();
  current_.clear();
  bar_->IsVisible.Set(false);
  ShowNext();
}

void SnackbarHost::ShowNext() {
  if (queue_.empty()) return;
  auto [message, duration] = std::move(queue_.front());
  queue_.pop_front();
  // An empty message becomes a space because an empty current_ would read as idle, and the next
  // Show would replace this message at once.
  current_ = message.empty() ? std::string(" ") : std::move(message);
  text_->Text.Set(current_);
  bar_->IsVisible.Set(true);
  // The timer fires once. Without a dispatcher there is none, and the message stays until Dismiss
  // is called.
  if (Dispatcher* d = Dispatcher::Current()) timer_ = d->StartTimer(duration, [this] { Dismiss(); }, false);
}

}  // namespace Korvalin::Ui
