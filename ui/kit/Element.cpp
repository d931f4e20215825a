/*
 * Measures, arranges, draws and hit-tests a tree of elements, and carries changes back up it.
 * Measure works out a desired size that includes the margin, Arrange turns the granted slot into
 * bounds, and Render and HitTest read those bounds, so the passes must run in that order. Property
 * hooks send changes upward: InvalidateMeasure clears measured sizes and kept layers up to the
 * root, InvalidateVisual clears layers only. Focus, capture and redraw requests go through the
 * window stored on the root element, and have no effect while the tree has no window.
 */
#include "ui/kit/Element.h"

#include <algorithm>

#include "ui/kit/Animation.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

// Both positions are client coordinates, so a subtraction is enough: an event at (130, 50) over
// bounds starting at (100, 40) gives (30, 10). The result can be negative when the pointer lies
// left of or above the element.
Point PointerArgs::PositionIn(const Element& element) const {
  const Rect b = element.Bounds();
  return {Event.Position.X - b.X, Event.Position.Y - b.Y};
}

Element::Element() {
  // Every property that changes the size or place of an element re-runs layout; the others
  // only redraw.
  AffectsMeasure(Width);
  AffectsMeasure(Height);
  AffectsMeasure(MinWidth);
  AffectsMeasure(MinHeight);
  AffectsMeasure(MaxWidth);
  AffectsMeasure(MaxHeight);
  AffectsMeasure(Margin);
  AffectsMeasure(HorizontalAlignment);
  AffectsMeasure(VerticalAlignment);
  // Hiding changes the space the parents hand out, hence the layout run; the window is told only
  // on hiding, since a shown element has no input to lose.
  IsVisible.SetOwnerHook(this, [](void* owner, const bool& visible) {
    auto* e = static_cast<Element*>(owner);
    e->InvalidateMeasure();
    if (!visible)
      if (Window* w = e->GetWindow()) w->ElementLostInput(*e);
  });
  AffectsRender(ClipToBounds);
  AffectsRender(Background);
  Opacity.SetOwnerHook(this, [](void* owner, const float&) {
    auto* e = static_cast<Element*>(owner);
    // A finished forward-filled animation holds its end value until the opacity is set.
    if (e->animatedOpacity_ && !e->animation_) e->animatedOpacity_.reset();
    // Its own layer holds it at full opacity: only the layers around it change.
    e->DropLayersAround(false);
    if (Window* w = e->GetWindow()) w->InvalidateRender(*e);
  });
  // Layout never reads IsEnabled, so a redraw is enough here.
  IsEnabled.SetOwnerHook(this, [](void* owner, const bool& enabled) {
    auto* e = static_cast<Element*>(owner);
    e->InvalidateVisual();
    if (!enabled)
      if (Window* w = e->GetWindow()) w->ElementLostInput(*e);
  });
}

Element::~Element() {
  animation_.reset();  // the frame timer forgets the run; nothing to redraw any more
}

Element* Element::FindName(std::string_view name) {
  if (Name == name) return this;
  for (auto& child : children_)
    if (Element* found = child->FindName(name)) return found;
  return nullptr;
}

// Only the root carries host_, so a subtree moves between windows without updating its
// descendants; each call costs a walk to the root.
Window* Element::GetWindow() const {
  const Element* e = this;
  while (e->parent_) e = e->parent_;
  return e->host_;
}

// Invalidates before the caller writes, which works because the slot is read in a later layout
// pass. Fetch the reference anew for each change: a write through a kept one invalidates nothing.
LayoutSlot& Element::MutableSlot() {
  InvalidateMeasure();
  return slot_;
}

float Element::EffectiveOpacity() const { return animatedOpacity_ ? *animatedOpacity_ : Opacity.Get(); }

bool Element::HasClass(std::string_view name) const {
  return std::find(Classes.begin(), Classes.end(), name) != Classes.end();
}

bool Element::IsEffectivelyEnabled() const {
  for (const Element* e = this; e; e = e->parent_)
    if (!e->IsEnabled.Get()) return false;
  return true;
}

bool Element::Focus() {
  Window* w = GetWindow();
  return w && w->FocusElement(this);
}

bool Element::IsFocused() const {
  Window* w = GetWindow();
  return w && w->FocusedElement() == this;
}

bool Element::ShowsFocus() const {
  Window* w = GetWindow();
  return w && w->FocusedElement() == this && w->FocusVisible();
}

void Element::CapturePointer() {
  if (Window* w = GetWindow()) w->CaptureElement(this);
}

void Element::ReleasePointerCapture() {
  // The check keeps an element from ending a capture that another element holds.
  if (Window* w = GetWindow(); w && w->CapturedElement() == this) w->CaptureElement(nullptr);
}

bool Element::HasPointerCapture() const {
  Window* w = GetWindow();
  return w && w->CapturedElement() == this;
}

// The upper limit is raised to the minimum because std::clamp needs ordered limits. The minimum
// therefore wins: MinWidth 200 with MaxWidth 100 gives 200.
void Element::ClampSize(float& w, float& h) const {
  w = std::clamp(IsAuto(Width.Get()) ? w : Width.Get(), MinWidth.Get(), std::max(MinWidth.Get(), MaxWidth.Get()));
  h = std::clamp(IsAuto(Height.Get()) ? h : Height.Get(), MinHeight.Get(), std::max(MinHeight.Get(), MaxHeight.Get()));
}

void Element::Measure(Size available) {
  if (measureValid_ && available == lastAvailable_) return;
  lastAvailable_ = available;
  // Set before MeasureOverride runs, so an invalidation raised during it survives and the next
  // Measure works again.
  measureValid_ = true;
  if (!IsVisible.Get()) {
    desired_ = {};
    return;
  }
  const Thickness m = Margin.Get();
  // The space inside the margin, narrowed by an explicit size and the maximum.
  float w = std::max(0.0f, available.Width - m.Horizontal());
  float h = std::max(0.0f, available.Height - m.Vertical());
  // An explicit size replaces the offered space: 300 available with margins of 10 leaves 280,
  // Width 100 makes that 100, and the desired width becomes 120 with the margin added back.
  if (!IsAuto(Width.Get())) w = Width.Get();
  if (!IsAuto(Height.Get())) h = Height.Get();
  w = std::clamp(w, MinWidth.Get(), std::max(MinWidth.Get(), MaxWidth.Get()));
  h = std::clamp(h, MinHeight.Get(), std::max(MinHeight.Get(), MaxHeight.Get()));
  Size content = MeasureOverride({w, h});
  ClampSize(content.Width, content.Height);
  desired_ = {std::max(0.0f, content.Width + m.Horizontal()),
              std::max(0.0f, content.Height + m.Vertical())};
}

void Element::Arrange(const Rect& slot) {
  if (!IsVisible.Get()) {
    bounds_ = {slot.X, slot.Y, 0, 0};
    return;
  }
  const Thickness m = Margin.Get();
  const Rect area{slot.X + m.Left, slot.Y + m.Top, std::max(0.0f, slot.Width - m.Horizontal()),
                  std::max(0.0f, slot.Height - m.Vertical())};
  const auto ha = HorizontalAlignment.Get();
  const auto va = VerticalAlignment.Get();
  // The desired size includes the margin, which is taken off here because area already excludes
  // it. In a slot 200 wide at 0 with margins of 10, a stretched element with MaxWidth 100 gets
  // width 100 and x = 10 + (180 - 100) / 2 = 50.
  float w = ha == Ui::HorizontalAlignment::Stretch ? area.Width : desired_.Width - m.Horizontal();
  float h = va == Ui::VerticalAlignment::Stretch ? area.Height : desired_.Height - m.Vertical();
  ClampSize(w, h);
  w = std::max(0.0f, w);
  h = std::max(0.0f, h);
  float x = area.X;
  float y = area.Y;
  // A stretched element held smaller by its limits is centred, as a centred one is.
  if (ha == Ui::HorizontalAlignment::Center || ha == Ui::HorizontalAlignment::Stretch)
    x += (area.Width - w) / 2;
  else if (ha == Ui::HorizontalAlignment::Right)
    x += area.Width - w;
  if (va == Ui::VerticalAlignment::Center || va == Ui::VerticalAlignment::Stretch)
    y += (area.Height - h) / 2;
  else if (va == Ui::VerticalAlignment::Bottom)
    y += area.Height - h;
  bounds_ = {x, y, w, h};
  ArrangeOverride(bounds_);
}

// By default children lie on top of one another: each is offered the whole space, and the largest
// width and height win.
Size Element::MeasureOverride(Size available) {
  Size result;
  for (auto& child : children_) {
    child->Measure(available);
    result.Width = std::max(result.Width, child->DesiredSize().Width);
    result.Height = std::max(result.Height, child->DesiredSize().Height);
  }
  return result;
}

void Element::ArrangeOverride(const Rect& content) {
  for (auto& child : children_) child->Arrange(content);
}

// Every ancestor must be cleared, because Measure returns early at a valid one and would never
// reach this element. Siblings keep their measured sizes.
void Element::InvalidateMeasure() {
  for (Element* e = this; e; e = e->parent_) {
    e->measureValid_ = false;
    e->layer_.reset();
  }
  if (Window* w = GetWindow()) w->InvalidateLayout();
}

void Element::InvalidateVisual() {
  DropLayersAround(true);
  if (Window* w = GetWindow()) w->InvalidateRender(*this);
}

void Element::DropLayersAround(bool self) {
  for (Element* e = self ? this : parent_; e; e = e->parent_) e->layer_.reset();
}

void Element::DropLayers() {
  layer_.reset();
  for (auto& child : children_) child->DropLayers();
}

void Element::Render(DrawingContext& dc) {
  if (!IsVisible.Get()) return;
  const float opacity = std::clamp(EffectiveOpacity() * DisabledFade(), 0.0f, 1.0f);
  if (opacity <= 0) return;
  // When no layer can be recorded or drawn, control falls through to direct drawing with the same
  // opacity.
  if (CachesDrawing && RenderLayer(dc, opacity)) return;
  const bool fade = opacity < 1;
  if (fade) dc.PushOpacity(opacity);
  DrawContent(dc);
  if (fade) dc.PopOpacity();
}

// Leaves this element's own opacity out, so a layer is recorded at full strength and can be reused
// at each step of a fade.
void Element::DrawContent(DrawingContext& dc) {
  const bool clip = ClipToBounds.Get();
  if (clip) dc.PushClip(bounds_);
  OnRender(dc);
  for (auto& child : children_) child->Render(dc);
  if (clip) dc.PopClip();
}

bool Element::RenderLayer(DrawingContext& dc, float opacity) {
  // A layer holds drawing made at fixed client coordinates, so a move or resize makes it unusable.
  // A failed DrawLayer also leads to one new recording.
  if (layer_ && layerBounds_ == bounds_ && dc.DrawLayer(*layer_, opacity)) return true;
  layer_.reset();
  // Written as a negated test so that NaN sizes are refused as well as empty ones.
  if (!(bounds_.Width > 0 && bounds_.Height > 0)) return false;
  layer_ = dc.RecordLayer(bounds_, [this](DrawingContext& inner) { DrawContent(inner); });
  layerBounds_ = bounds_;
  if (layer_ && dc.DrawLayer(*layer_, opacity)) return true;
  layer_.reset();
  return false;
}

float Element::DisabledFade() const {
  const float own = DisabledOpacity();
  if (own >= 1 || IsEffectivelyEnabled()) return 1;
  for (const Element* a = parent_; a; a = a->parent_)
    if (!a->IsEffectivelyEnabled() && a->DisabledOpacity() < 1) return 1;  // faded with it
  return own;
}

void Element::OnRender(DrawingContext& dc) {
  if (const auto& bg = Background.Get(); bg && bg->A != 0) dc.FillRectangle(bounds_, *bg);
}

bool Element::HitTestSelf(Point) const { return Background.Get().has_value(); }

Element* Element::HitTest(Point p) {
  // Returning null here skips the whole subtree, so the search goes on to whatever lies behind it.
  if (!IsVisible.Get() || !IsHitTestVisible.Get() || !IsEnabled.Get()) return nullptr;
  const bool inside = bounds_.Contains(p);
  if (ClipToBounds.Get() && !inside) return nullptr;
  // Runs against the drawing order, so the child drawn last is asked first. Without ClipToBounds,
  // children reaching outside this element's bounds can still be hit.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (Element* hit = (*it)->HitTest(p)) return hit;
  return inside && HitTestSelf(p) ? this : nullptr;
}

// Keeps the element's own layer, which does not contain its opacity; nullopt hands control back to
// the Opacity property.
void Element::SetAnimatedOpacity(std::optional<float> value) {
  animatedOpacity_ = value;
  DropLayersAround(false);
  if (Window* w = GetWindow()) w->InvalidateRender(*this);
}

Element& Element::AddChild(std::unique_ptr<Element> child) {
  return InsertChild(children_.size(), std::move(child));
}

Element& Element::InsertChild(size_t index, std::unique_ptr<Element> child) {
  child->parent_ = this;
  Element& ref = *child;
  // An index past the end appends.
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
                   std::move(child));
  InvalidateMeasure();
  // Raised after the child is linked in, so handlers can already reach the window through
  // GetWindow.
  if (Window* w = GetWindow()) ref.RaiseAttached(*w);
  return ref;
}

void Element::RaiseAttached(Window& window) {
  AttachedToWindow.Raise(window);
  // Indexing with a fresh size check tolerates handlers that add children, which could invalidate
  // iterators.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->RaiseAttached(window);
}

std::unique_ptr<Element> Element::RemoveChild(Element& child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return nullptr;
  // Must come before the unlinking, while the child's parent chain still leads to this window.
  if (Window* w = GetWindow()) w->ElementRemoved(child);
  std::unique_ptr<Element> owned = std::move(*it);
  children_.erase(it);
  owned->parent_ = nullptr;
  InvalidateMeasure();
  return owned;
}

// Takes ownership; with no window the child is destroyed on return.
void Element::Detached(std::unique_ptr<Element> child) {
  // An element removed while the window routes an input event may be the one whose handler
  // runs: the window keeps it until the event is done.
  if (Window* w = GetWindow())
    w->Retire(std::move(child));
}

void Element::ClearChildren() {
  while (!children_.empty()) {
    auto owned = RemoveChild(*children_.back());
    Detached(std::move(owned));
  }
}

// The dispatcher fallback lets an element be measured before it joins a window; callers must
// handle null.
TextMeasurer* Element::Measurer() const {
  if (Window* w = GetWindow()) return &w->GetPlatform().Text();
  if (Dispatcher* d = Dispatcher::Current()) return &d->GetPlatform().Text();
  return nullptr;
}

}  // namespace Korvalin::Ui
