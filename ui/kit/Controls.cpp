#include "ui/kit/Controls.h"

#include <algorithm>
#include <cmath>

#include "settings/Log.h"
#include "ui/kit/Style.h"
#include "ui/kit/UiObserver.h"

namespace Korvalin::Ui {

namespace {
// How far above the bottom of its line an underline runs.
constexpr float kUnderlineGap = 2;
}  // namespace

// ---------------------------------------------------------------------------------------
// TextBlock

TextBlock::TextBlock() {
  AffectsMeasure(Text);
  AffectsMeasure(FontSize);
  AffectsMeasure(Bold);
  AffectsMeasure(FontFamily);
  AffectsMeasure(Wrap);
  AffectsRender(Foreground);
  AffectsRender(Underline);
  AffectsRender(TextAlignment);
}

// Keeps the layout for OnRender, which draws these stored lines and not Text itself. Without a
// measurer the size is empty and the previous layout stays.
Size TextBlock::MeasureOverride(Size available) {
  TextMeasurer* measurer = Measurer();
  if (!measurer) return {};
  layout_ = LayoutText(*measurer, Text.Get(), Font(), available.Width, Wrap.Get());
  return layout_.Extent;
}

void TextBlock::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  if (UiObserver* observer = InstalledUiObserver(); observer && !Name.empty() && Text.Get() != traced_) {
    traced_ = Text.Get();
    observer->TextShown(Name, traced_);
  }
  const Rect b = Bounds();
  const Ui::Font font = Font();
  float y = b.Y;
  for (const auto& line : layout_.Lines) {
    float x = b.X;
    if (TextAlignment.Get() == Ui::TextAlignment::Center) x += (b.Width - line.Width) / 2;
    if (TextAlignment.Get() == Ui::TextAlignment::Right) x += b.Width - line.Width;
    if (!line.Text.empty()) dc.DrawTextLine(line.Text, font, {x, y}, Foreground.Get());
    if (Underline.Get() && line.Width > 0) {
      const float under = y + layout_.LineHeight - kUnderlineGap;
      dc.DrawLine({x, under}, {x + line.Width, under}, 1, Foreground.Get());
    }
    y += layout_.LineHeight;
  }
}

// ---------------------------------------------------------------------------------------
// Stretching

Size StretchSize(Size natural, Size available, Stretch stretch) {
  // Returning early for an empty natural size also keeps the divisions below from dividing by
  // zero.
  if (stretch == Stretch::None || natural.Width <= 0 || natural.Height <= 0) return natural;
  const bool fw = std::isfinite(available.Width);
  const bool fh = std::isfinite(available.Height);
  if (!fw && !fh) return natural;
  float sx = fw ? available.Width / natural.Width : 0;
  float sy = fh ? available.Height / natural.Height : 0;
  switch (stretch) {
    case Stretch::Uniform: {
      // An unbounded axis has no say in the scale. For example, 200x100 into 100x100 gives scales
      // 0.5 and 1; the smaller one wins and the result is 100x50. UniformToFill would take 1 and
      // return the box, 100x100.
      const float s = fw && fh ? std::min(sx, sy) : (fw ? sx : sy);
      sx = sy = s;
      break;
    }
    case Stretch::UniformToFill: {
      const float s = fw && fh ? std::max(sx, sy) : (fw ? sx : sy);
      // Filling overflows the box; the element takes the box and clips what overflows.
      return {fw ? available.Width : natural.Width * s, fh ? available.Height : natural.Height * s};
    }
    case Stretch::Fill:
      // An unbounded axis borrows the other's scale, so the proportions hold there. Both cannot be
      // unbounded here, as that case returned above.
      if (!fw) sx = sy;
      if (!fh) sy = sx;
      break;
    case Stretch::None:
      break;
  }
  return {natural.Width * sx, natural.Height * sy};
}

// ---------------------------------------------------------------------------------------
// Image

Image::Image() {
  Source.Changed.Add([this](const auto&) { InvalidateMeasure(); });
  Stretch.Changed.Add([this](const auto&) { InvalidateMeasure(); });
  PictureAlignment.Changed.Add([this](const auto&) { InvalidateVisual(); });
  StandsOut.Changed.Add([this](const auto&) { InvalidateVisual(); });
}

Size Image::MeasureOverride(Size available) {
  const auto& bitmap = Source.Get();
  if (!bitmap) return {};
  return StretchSize({static_cast<float>(bitmap->Width()), static_cast<float>(bitmap->Height())},
                     available, Stretch.Get());
}

void Image::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  const auto& bitmap = Source.Get();
  if (!bitmap) return;
  Rect crop;
  const Ui::VerticalAlignment at = PictureAlignment.Get();
  const float alignY = at == Ui::VerticalAlignment::Top ? 0.0f : at == Ui::VerticalAlignment::Bottom ? 1.0f : 0.5f;
  const Rect dest = FitRect({static_cast<float>(bitmap->Width()), static_cast<float>(bitmap->Height())},
                            Bounds(), Stretch.Get(), &crop, alignY);
  if (!(dest.Width > 0 && dest.Height > 0)) return;
  const auto mean = bitmap->MeanColor();
  if (StandsOut.Get() && mean && ContrastRatio(*mean, Style::Colors().Background) < 3) {
    const Color plate = ContrastRatio(*mean, kLightPlate) >= ContrastRatio(*mean, kDarkPlate) ? kLightPlate : kDarkPlate;
    dc.FillRoundedRectangle(dest, std::min(dest.Width, dest.Height) * 0.2f, plate);
  }
  dc.DrawBitmap(*bitmap, crop, dest);
}

// ---------------------------------------------------------------------------------------
// PathShape

PathShape::PathShape() {
  // Parsing happens once per change, not per measure or draw. Data that fails to parse leaves
  // geometry_ empty, which makes the size zero, draws nothing and turns hit testing off; an empty
  // string does the same without a log line.
  Data.Changed.Add([this](const std::string& data) {
    geometry_ = ParsePathData(data);
    if (!geometry_ && !data.empty()) Log::WriteLine("Path data not understood: {0}", {data});
    InvalidateMeasure();
  });
  Stretch.Changed.Add([this](const auto&) { InvalidateMeasure(); });
  Fill.Changed.Add([this](const auto&) { InvalidateVisual(); });
}

Size PathShape::MeasureOverride(Size available) {
  if (!geometry_) return {};
  const Rect g = geometry_->Bounds;
  // Unstretched, the size is counted from the origin and not from the figure's left edge: a path
  // spanning x 4 to 20 asks for 20, not 16. One lying wholly at negative coordinates asks for 0.
  if (Stretch.Get() == Ui::Stretch::None) return {std::max(0.0f, g.Right()), std::max(0.0f, g.Bottom())};
  return StretchSize({g.Width, g.Height}, available, Stretch.Get());
}

void PathShape::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  if (!geometry_ || !Fill.Get()) return;
  const PathGeometry fitted = FitPath(*geometry_, Bounds(), Stretch.Get());
  dc.FillPolygons(fitted.Figures, fitted.Rule, *Fill.Get());
}

// ---------------------------------------------------------------------------------------
// RectangleShape

RectangleShape::RectangleShape() {
  auto visual = [this](const auto&) { InvalidateVisual(); };
  Fill.Changed.Add(visual);
  Stroke.Changed.Add(visual);
  StrokeThickness.Changed.Add(visual);
}

void RectangleShape::OnRender(DrawingContext& dc) {
  Element::OnRender(dc);
  // The fill goes first so that the outline stays on top of it.
  if (const auto& f = Fill.Get()) dc.FillRectangle(Bounds(), *f);
  if (const auto& s = Stroke.Get(); s && StrokeThickness.Get() > 0)
    dc.StrokeRectangle(Bounds(), StrokeThickness.Get(), *s);
}

// ---------------------------------------------------------------------------------------
// Button

namespace {
// Looks the application set for a style class; they win over the theme's.
std::map<std::string, ButtonLook, std::less<>>& ClassLooks() {
  static std::map<std::string, ButtonLook, std::less<>> looks;
  return looks;
}

// The current theme's look of a class: flat buttons are transparent with the theme's hover
// and pressed overlays and body text; every other button is filled with the accent.
std::optional<ButtonLook> ThemeLook(std::string_view name) {
  const ControlColors& k = Style::Controls();
  // The transparent background is a set value, not an absent one. It stops EffectiveLook from
  // falling through to the accent fill, and OnRender skips drawing it because its alpha is 0.
  if (name == "Flat") return ButtonLook{Color::FromArgb(0x00FFFFFF), k.HoverOverlay, k.PressedOverlay, Style::Colors().Body};
  if (name.empty() || name == "Accent") return ButtonLook{k.Accent, k.AccentHover, k.AccentPressed, k.AccentForeground};
  return std::nullopt;
}
}  // namespace

// Replaces the whole entry for the name, so members left unset in `look` fall back to the theme
// again.
void Button::SetClassLook(const std::string& name, const ButtonLook& look) { ClassLooks()[name] = look; }

Button::Button() {
  Focusable = true;
  AffectsRender(Look);
  AffectsRender(IsPressed);
}

// Fills each member from the first source that sets it: the button's own look, the application's
// class look, the theme's class look, then the application's and the theme's defaults. If the
// button sets only Background and the application's "Flat" only Pressed, a "Flat" button takes
// PointerOver and Foreground from the theme's "Flat".
ButtonLook Button::EffectiveLook() const {
  ButtonLook look = Look.Get();
  auto fill = [&look](const ButtonLook& from) {
    if (!look.Background) look.Background = from.Background;
    if (!look.PointerOver) look.PointerOver = from.PointerOver;
    if (!look.Pressed) look.Pressed = from.Pressed;
    if (!look.Foreground) look.Foreground = from.Foreground;
  };
  const auto& looks = ClassLooks();
  for (const auto& c : Classes) {
    const auto set = looks.find(c);
    const auto themed = ThemeLook(c);
    // Classes without any look are passed over; the first that has one ends the search, so later
    // classes add nothing.
    if (set == looks.end() && !themed) continue;
    if (set != looks.end()) fill(set->second);
    if (themed) fill(*themed);
    break;
  }
  if (const auto set = looks.find(""); set != looks.end()) fill(set->second);
  fill(*ThemeLook(""));
  return look;
}

TextBlock& Button::SetText(std::string text) {
  auto block = std::make_unique<TextBlock>(std::move(text));
  block->HorizontalAlignment.Set(Ui::HorizontalAlignment::Center);
  block->VerticalAlignment.Set(Ui::VerticalAlignment::Center);
  // A TextBlock answers hit tests itself, so this leaves the pointer to the button.
  block->IsHitTestVisible.Set(false);
  if (auto fg = EffectiveLook().Foreground) block->Foreground.Set(*fg);
  // Only a zero padding is replaced; one set beforehand is kept.
  if (Padding.Get() == Thickness{}) Padding.Set({8, 4, 8, 4});
  // Taken before the move gives the block away. OnRender compares it with Content() before using
  // it, because other content may have taken its place.
  ownText_ = block.get();
  return SetContent(std::move(block));
}

void Button::PerformClick() {
  if (IsEffectivelyEnabled()) Click.Raise();
}

void Button::OnRender(DrawingContext& dc) {
  const ButtonLook look = EffectiveLook();
  // A text made by SetText follows the look, so a theme applied later recolours it too.
  if (ownText_ && ownText_ == Content() && look.Foreground) ownText_->Foreground.Set(*look.Foreground);
  // The pressed colour needs the pointer over the button too. Dragging off while holding shows the
  // normal background, matching a release there, which does not click.
  const auto& color = IsPressed.Get() && IsPointerOver.Get() ? look.Pressed
                      : IsPointerOver.Get()                  ? look.PointerOver
                                                             : look.Background;
  // Disabled, the whole button (its content too) is faded by Render (DisabledOpacity).
  if (color && color->A != 0) {
    if (CornerRadius.Get() > 0)
      dc.FillRoundedRectangle(Bounds(), CornerRadius.Get(), *color);
    else
      dc.FillRectangle(Bounds(), *color);
  }
  DrawBorder(dc);
}

void Button::OnPointerPressed(PointerArgs& a) {
  if (a.Event.Button != MouseButton::Left) return;
  IsPressed.Set(true);
  // With the capture, the release reaches this button even when the pointer has left it.
  CapturePointer();
  a.Handled = true;
}

void Button::OnPointerReleased(PointerArgs& a) {
  // A release without a press still in force is ignored, for instance after the capture was lost.
  if (a.Event.Button != MouseButton::Left || !IsPressed.Get()) return;
  IsPressed.Set(false);
  ReleasePointerCapture();
  a.Handled = true;
  // Click comes last, once the pressed state and the capture are cleared, so handlers see the
  // button at rest.
  if (Bounds().Contains(a.Position())) Click.Raise();
}

void Button::OnKeyDown(KeyArgs& a) {
  // Auto-repeat is ignored, so holding Enter or Space clicks once, on the way down. Other keys
  // stay unhandled.
  if (a.Event.Repeat || (a.Event.VirtualKey != kKeyEnter && a.Event.VirtualKey != kKeySpace)) return;
  a.Handled = true;
  Click.Raise();
}

// Losing the capture abandons the press without a click.
void Button::OnCaptureLost() { IsPressed.Set(false); }

}  // namespace Korvalin::Ui
