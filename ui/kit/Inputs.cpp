#include "ui/kit/Inputs.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Style.h"

namespace Korvalin::Ui {

namespace {
// Draws `draw` dimmed when the element is disabled.
template <typename Draw>
void Dimmed(const Element& e, DrawingContext& dc, Draw draw) {
  // The state is read once, so the pop matches the push whatever draw does.
  const bool dim = !e.IsEffectivelyEnabled();
  if (dim) dc.PushOpacity(Style::Controls().DisabledOpacity);
  draw();
  if (dim) dc.PopOpacity();
}

TextBlock& MakeLabel(ContentControl& owner, std::string text) {
  auto block = std::make_unique<TextBlock>(std::move(text));
  block->VerticalAlignment.Set(VerticalAlignment::Center);
  block->IsHitTestVisible.Set(false);
  block->Foreground.Set(Style::Colors().Body);
  // A label longer than the room beside the glyph goes on to a second line.
  block->Wrap.Set(true);
  return owner.SetContent(std::move(block));
}
}  // namespace

// ---------------------------------------------------------------------------------------
// ToggleControl

ToggleControl::ToggleControl()
    : theme_([this] {
        // The content may be missing or something other than a text block; the cast then gives
        // null and nothing is recoloured.
        if (auto* label = dynamic_cast<TextBlock*>(Child())) label->Foreground.Set(Style::Colors().Body);
      }) {
  Focusable = true;
  IsChecked.Changed.Add([this](const bool& on) {
    InvalidateVisual();
    (on ? Checked : Unchecked).Raise();
  });
  IsPressed.Changed.Add([this](const bool&) { InvalidateVisual(); });
}

TextBlock& ToggleControl::SetText(std::string text) { return MakeLabel(*this, std::move(text)); }

// Pointer and keyboard both end here, so the check also covers a control, or an ancestor, disabled
// between press and release.
void ToggleControl::Toggle() {
  if (IsEffectivelyEnabled()) IsChecked.Set(!IsChecked.Get());
}

Rect ToggleControl::GlyphRect() const {
  const Rect b = Bounds();
  const Thickness p = Padding.Get();
  const Size g = GlyphSize();
  // Starts after the left padding and is centred in height: a glyph 20 high in a control 40 high
  // begins 10 below the top.
  return {b.X + p.Left, b.Y + (b.Height - g.Height) / 2, g.Width, g.Height};
}

// The glyph and its gap are taken from the offered width and added back to the result. With a
// glyph 20 wide and a gap of 8, an offer of 200 leaves 172 for the content, and a content result
// of 60 gives 88. Without content there is no gap.
Size ToggleControl::MeasureOverride(Size available) {
  const Size g = GlyphSize();
  const float reserve = g.Width + (Child() ? kGlyphGap : 0);
  const Size inner = Border::MeasureOverride({std::max(0.0f, available.Width - reserve), available.Height});
  return {inner.Width + reserve, std::max(inner.Height, g.Height + Padding.Get().Vertical())};
}

void ToggleControl::ArrangeOverride(const Rect& content) {
  // Must match the reserve in MeasureOverride, or the content would overlap the glyph or get less
  // room than it measured for.
  const float reserve = GlyphSize().Width + (Child() ? kGlyphGap : 0);
  Border::ArrangeOverride({content.X + reserve, content.Y, std::max(0.0f, content.Width - reserve), content.Height});
}

void ToggleControl::OnRender(DrawingContext& dc) {
  Border::OnRender(dc);
  // Only the glyph is dimmed by this; the content is a child and is drawn later by Render.
  Dimmed(*this, dc, [&] { DrawGlyph(dc, GlyphRect()); });
}

void ToggleControl::DrawHalo(DrawingContext& dc, Point c, float radius) {
  if (!IsEffectivelyEnabled()) return;
  const ControlColors& cc = Style::Controls();
  std::optional<Color> halo;
  if (IsPressed.Get())
    halo = cc.PressedOverlay;
  else if (IsPointerOver.Get())
    halo = cc.HoverOverlay;
  else if (ShowsFocus())
    halo = cc.FocusOutline;
  if (halo) dc.FillEllipse({c.X - radius, c.Y - radius, 2 * radius, 2 * radius}, *halo);
}

void ToggleControl::OnPointerPressed(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left) return;
  IsPressed.Set(true);
  // With the capture, the release arrives here even when the pointer has left the control, so
  // IsPressed gets cleared.
  CapturePointer();
  a.Handled = true;
}

void ToggleControl::OnPointerReleased(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left || !IsPressed.Get()) return;
  IsPressed.Set(false);
  ReleasePointerCapture();
  a.Handled = true;
  // Letting go outside the bounds cancels the click. Toggling comes last, so handlers of Checked
  // and Unchecked see the press already finished.
  if (Bounds().Contains(a.Position())) Toggle();
}

void ToggleControl::OnKeyDown(KeyArgs& a) {
  // Ignoring repeats keeps a held space bar from flipping the state over and over. Other keys stay
  // unhandled and bubble on.
  if (a.Event.Repeat || a.Event.VirtualKey != kKeySpace) return;
  a.Handled = true;
  Toggle();
}

// ---------------------------------------------------------------------------------------
// CheckBox

void CheckBox::DrawGlyph(DrawingContext& dc, const Rect& g) {
  const ControlColors& cc = Style::Controls();
  DrawHalo(dc, {g.X + g.Width / 2, g.Y + g.Height / 2}, g.Width);
  const bool enabled = IsEffectivelyEnabled();
  if (IsChecked.Get()) {
    dc.FillRoundedRectangle(g, 2, enabled ? cc.CheckBoxOn : cc.CheckBoxDisabled);
    // The tick: two strokes from the lower left to the upper right.
    const Point a{g.X + g.Width * 0.20f, g.Y + g.Height * 0.52f};
    const Point b{g.X + g.Width * 0.42f, g.Y + g.Height * 0.74f};
    const Point c{g.X + g.Width * 0.80f, g.Y + g.Height * 0.30f};
    const Color tick = enabled ? cc.CheckBoxCheckMark : cc.CheckBoxDisabledCheckMark;
    dc.DrawLine(a, b, 2, tick);
    dc.DrawLine(b, c, 2, tick);
  } else {
    dc.StrokeRectangle(g, 2, enabled ? cc.CheckBoxOff : cc.CheckBoxDisabled);
  }
}

// ---------------------------------------------------------------------------------------
// ToggleSwitch

void ToggleSwitch::DrawGlyph(DrawingContext& dc, const Rect& g) {
  const ControlColors& cc = Style::Controls();
  const bool on = IsChecked.Get();
  const Rect track{g.X + 3, g.Y + (g.Height - kTrackHeight) / 2, kTrackWidth, kTrackHeight};
  dc.FillRoundedRectangle(track, kTrackHeight / 2, on ? cc.SwitchTrackOn : cc.SwitchTrackOff);
  // The thumb overhangs the track by 3 at either end. When off, its left edge is therefore exactly
  // g.X, as the track starts 3 further in.
  const float cx = on ? track.Right() - kThumbSize / 2 + 3 : track.X + kThumbSize / 2 - 3;
  const float cy = g.Y + g.Height / 2;
  DrawHalo(dc, {cx, cy}, kThumbSize);
  dc.FillEllipse({cx - kThumbSize / 2, cy - kThumbSize / 2, kThumbSize, kThumbSize},
                 on ? cc.SwitchThumbOn : cc.SwitchThumbOff);
}

// ---------------------------------------------------------------------------------------
// ToggleButton

ToggleButton::ToggleButton() {
  IsChecked.Changed.Add([this](const bool&) { InvalidateVisual(); });
  Click.Add([this] { IsChecked.Set(!IsChecked.Get()); });
}

void ToggleButton::OnRender(DrawingContext& dc) {
  Button::OnRender(dc);
  if (IsChecked.Get()) dc.FillRectangle(Bounds(), Style::Controls().PressedOverlay);
  if (ShowsFocus()) dc.StrokeRectangle(Bounds(), 1, Style::Controls().FocusOutline);
}

// ---------------------------------------------------------------------------------------
// Slider

Slider::Slider() {
  Focusable = true;
  // A maximum below the minimum collapses the range to the minimum: with 10 and 5 every value
  // becomes 10. NaN needs its own case because std::clamp would let it through.
  Value.Coerce = [this](const double& v) {
    const double lo = Minimum.Get();
    const double hi = std::max(lo, Maximum.Get());
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
  };
  last_ = Value.Get();
  Value.Changed.Add([this](const double& v) {
    // last_ is updated before the event is raised, so a handler that sets Value again still
    // reports the right old value.
    const double old = std::exchange(last_, v);
    InvalidateVisual();
    ValueChanged.Raise(old, v);
  });
  auto range = [this](const double&) {
    // Pulls the value into the new range: 80 becomes 50 when Maximum drops to 50. The redraw is
    // needed even if the value stays, because the thumb's place depends on the range.
    Value.Recoerce();
    InvalidateVisual();
  };
  Minimum.Changed.Add(range);
  Maximum.Changed.Add(range);
  IsDragging.Changed.Add([this](const bool&) { InvalidateVisual(); });
}

Size Slider::MeasureOverride(Size available) {
  // Asks for 100 wide at most, also when the offer is infinite; a stretched slider still fills its
  // slot in Arrange.
  return {std::isfinite(available.Width) ? std::min(available.Width, 100.0f) : 100.0f, kThumbSize + 8};
}

// The thumb's centre travels from half a thumb inside the left edge to half a thumb inside the
// right. With a thumb of 20 and a slider 120 wide at X 0, x = 60 gives (60 - 10) / 100 = 0.5, the
// middle of the range. Points beyond the ends give the end values.
double Slider::ValueAt(float x) const {
  const Rect b = Bounds();
  const float usable = b.Width - kThumbSize;
  // No room to travel; this also avoids dividing by zero.
  if (usable <= 0) return Minimum.Get();
  const double t = std::clamp((x - b.X - kThumbSize / 2) / usable, 0.0f, 1.0f);
  return Minimum.Get() + t * (std::max(Minimum.Get(), Maximum.Get()) - Minimum.Get());
}

// The inverse of ValueAt, so the thumb lands under the pointer during a drag. An empty or reversed
// range puts it at the left end.
float Slider::ThumbCentre() const {
  const Rect b = Bounds();
  const double span = Maximum.Get() - Minimum.Get();
  const double t = span > 0 ? (Value.Get() - Minimum.Get()) / span : 0;
  return b.X + kThumbSize / 2 + static_cast<float>(t) * std::max(0.0f, b.Width - kThumbSize);
}

void Slider::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  const ControlColors& cc = Style::Controls();
  const Rect b = Bounds();
  const float cy = b.Y + b.Height / 2;
  const float x = ThumbCentre();
  Dimmed(*this, dc, [&] {
    const Color on = IsEffectivelyEnabled() ? cc.SliderTrackOn : cc.CheckBoxDisabled;
    dc.FillRectangle({b.X + kThumbSize / 2, cy - kTrackHeight / 2, x - b.X - kThumbSize / 2, kTrackHeight}, on);
    dc.FillRectangle({x, cy - kTrackHeight / 2, b.Right() - kThumbSize / 2 - x, kTrackHeight}, cc.SliderTrackOff);
    if (IsEffectivelyEnabled() && (IsPointerOver.Get() || IsDragging.Get() || ShowsFocus())) {
      const float halo = kThumbSize;
      dc.FillEllipse({x - halo, cy - halo, 2 * halo, 2 * halo},
                     IsDragging.Get() ? WithAlpha(cc.Accent, 0x40) : WithAlpha(cc.Accent, 0x20));
    }
    dc.FillEllipse({x - kThumbSize / 2, cy - kThumbSize / 2, kThumbSize, kThumbSize},
                   IsEffectivelyEnabled() ? cc.SliderThumb : cc.CheckBoxDisabled);
  });
}

void Slider::OnPointerPressed(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left) return;
  a.Handled = true;
  CapturePointer();
  // Set before the value, so a ValueChanged handler already sees the drag. The thumb then jumps to
  // the pointer at once.
  IsDragging.Set(true);
  Value.Set(ValueAt(a.Position().X));
}

void Slider::OnPointerMoved(PointerArgs& a) {
  if (!IsDragging.Get()) return;
  a.Handled = true;
  Value.Set(ValueAt(a.Position().X));
}

void Slider::OnPointerReleased(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left || !IsDragging.Get()) return;
  a.Handled = true;
  Value.Set(ValueAt(a.Position().X));
  ReleasePointerCapture();
  EndDrag();
}

void Slider::OnCaptureLost() { EndDrag(); }

// Reached from both the release and a lost capture. The check turns the second call into a no-op,
// so DragCompleted is raised once per drag, after IsDragging has gone false.
void Slider::EndDrag() {
  if (!IsDragging.Get()) return;
  IsDragging.Set(false);
  DragCompleted.Raise();
}

// Steps may overshoot, as Value.Coerce limits them: 98 plus a LargeChange of 10 becomes 100 when
// that is the maximum. Keys not listed return before Handled is set and keep bubbling.
void Slider::OnKeyDown(KeyArgs& a) {
  const double v = Value.Get();
  double next = v;
  switch (a.Event.VirtualKey) {
    case kKeyLeft:
    case kKeyDown: next = v - SmallChange; break;
    case kKeyRight:
    case kKeyUp: next = v + SmallChange; break;
    case kKeyPageDown: next = v - LargeChange; break;
    case kKeyPageUp: next = v + LargeChange; break;
    case kKeyHome: next = Minimum.Get(); break;
    case kKeyEnd: next = Maximum.Get(); break;
    default: return;
  }
  a.Handled = true;
  Value.Set(next);
}

// ---------------------------------------------------------------------------------------
// ProgressBar

ProgressBar::ProgressBar() {
  auto visual = [this](const double&) { InvalidateVisual(); };
  Minimum.Changed.Add(visual);
  Maximum.Changed.Add(visual);
  Value.Changed.Add(visual);
}

// Limits the fraction for drawing without touching Value: 50 in a range of 0 to 200 gives 0.25,
// and 300 gives 1. The negated test also catches a NaN span.
double ProgressBar::Fraction() const {
  const double span = Maximum.Get() - Minimum.Get();
  if (!(span > 0) || std::isnan(Value.Get())) return 0;
  return std::clamp((Value.Get() - Minimum.Get()) / span, 0.0, 1.0);
}

void ProgressBar::OnRender(DrawingContext& dc) {
  const ControlColors& cc = Style::Controls();
  const Rect b = Bounds();
  dc.FillRectangle(b, cc.SliderTrackOff);
  const float filled = static_cast<float>(Fraction()) * b.Width;
  if (filled > 0) dc.FillRectangle({b.X, b.Y, filled, b.Height}, cc.Accent);
}

// ---------------------------------------------------------------------------------------
// ReadOnlyTextBox

ReadOnlyTextBox::ReadOnlyTextBox() : theme_([this] { Recolour(); }) {
  BorderThickness.Set(Thickness(1));
  Padding.Set({6, 4, 6, 4});
  auto block = std::make_unique<TextBlock>();
  block->Wrap.Set(true);
  block->IsHitTestVisible.Set(false);
  // The tree owns the block; block_ only points to it and is valid while it stays the child.
  block_ = &SetChild(std::move(block));
  Text.Changed.Add([this](const std::string& t) { block_->Text.Set(t); });
  // theme_ received its callback before block_ was set, so the first colours are applied here,
  // once the block exists.
  Recolour();
}

void ReadOnlyTextBox::Recolour() {
  BorderBrush.Set(Style::Colors().TextBoxBorder);
  block_->Foreground.Set(Style::Colors().Body);
}

}  // namespace Korvalin::Ui
