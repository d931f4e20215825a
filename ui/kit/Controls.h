#pragma once
// Leaf and content controls: TextBlock, Image, PathShape, RectangleShape and Button.
//
// Button looks: a button's backgrounds (normal, pointer over, pressed) and text colour come
// from its own Looks when set, else from the class look of its first style class that has one
// ("Flat", "Accent"; the application fills the class looks from its theme with
// SetClassLook), else from the default look. Threads: the UI thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Event.h"
#include "ui/kit/Element.h"
#include "ui/kit/Panels.h"
#include "ui/kit/PathData.h"
#include "ui/kit/TextLayout.h"

namespace Korvalin::Ui {

enum class TextAlignment { Left, Center, Right };

class TextBlock : public Element {
 public:
  TextBlock();
  explicit TextBlock(std::string text) : TextBlock() { Text.Set(std::move(text)); }
  Property<std::string> Text;
  Property<float> FontSize{14};
  Property<bool> Bold{false};
  Property<std::string> FontFamily;
  Property<Color> Foreground{Color::FromRgb(0xFFFFFF)};
  Property<bool> Wrap{false};
  Property<Ui::TextAlignment> TextAlignment{Ui::TextAlignment::Left};
  // A line under each line of text, in the text's colour (links).
  Property<bool> Underline{false};
  Ui::Font Font() const { return {FontSize.Get(), Bold.Get(), FontFamily.Get()}; }
  // The lines of the last layout.
  const TextLayoutResult& Layout() const { return layout_; }

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }

 private:
  TextLayoutResult layout_;
  std::string traced_;  // the text last reported to the UI observer
};

class Image : public Element {
 public:
  Image();
  Property<std::shared_ptr<const Bitmap>> Source;
  Property<Ui::Stretch> Stretch{Ui::Stretch::Uniform};
  // Where the picture sits up and down in the box; a picture taller than the box (filled)
  // is cut at the other side: Top keeps its top rows.
  Property<Ui::VerticalAlignment> PictureAlignment{Ui::VerticalAlignment::Center};
  // Whether the picture keeps its contrast: when its mean colour would read at less than 3:1
  // on the theme's background, a rounded plate of the other tone goes behind it (a dark pad
  // picture on the dark theme, a white one on the light theme).
  Property<bool> StandsOut{false};
  static constexpr Color kLightPlate = Color::FromRgb(0xE0E0E0);
  static constexpr Color kDarkPlate = Color::FromRgb(0x424242);

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return Source.Get() != nullptr; }
};

// Scales `natural` into `available` by the stretch rule (the measure of images and paths).
Size StretchSize(Size natural, Size available, Stretch stretch);

class PathShape : public Element {
 public:
  PathShape();
  // Path data; malformed data draws nothing (and logs once per change).
  Property<std::string> Data;
  Property<std::optional<Color>> Fill{Color::FromRgb(0xFFFFFF)};
  Property<Ui::Stretch> Stretch{Ui::Stretch::None};
  const std::optional<PathGeometry>& Geometry() const { return geometry_; }

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return geometry_.has_value(); }

 private:
  std::optional<PathGeometry> geometry_;
};

class RectangleShape : public Element {
 public:
  RectangleShape();
  Property<std::optional<Color>> Fill;
  Property<std::optional<Color>> Stroke;
  Property<float> StrokeThickness{1};

 protected:
  Size MeasureOverride(Size) override { return {}; }
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return Fill.Get().has_value(); }
};

struct ButtonLook {
  std::optional<Color> Background;
  std::optional<Color> PointerOver;
  std::optional<Color> Pressed;
  std::optional<Color> Foreground;  // of a text content made by SetText
  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

class Button : public ContentControl {
 public:
  // A disabled button fades as a whole: background, text and icon.
  static constexpr float kDisabledButtonOpacity = 0.5f;

  Button();
  explicit Button(std::string text) : Button() { SetText(std::move(text)); }

  // Per-instance colours; unset members fall back to the class look.
  Property<ButtonLook> Look;
  Property<bool> IsPressed{false};  // set by input
  // Makes a centred TextBlock the content.
  TextBlock& SetText(std::string text);

  LocalEvent<> Click;
  // Raises Click as a press would (tests and keyboard access).
  void PerformClick();

  // The look of buttons with style class `name`, over the current theme's ("Flat": transparent
  // with hover overlays; "" and "Accent": accent-filled); "" is the default.
  static void SetClassLook(const std::string& name, const ButtonLook& look);
  ButtonLook EffectiveLook() const;

 protected:
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  float DisabledOpacity() const override { return kDisabledButtonOpacity; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnPointerReleased(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;
  void OnCaptureLost() override;
  void OnPointerOverChanged() override { InvalidateVisual(); }

 private:
  TextBlock* ownText_ = nullptr;  // the content SetText made, while it is the content
};

// Virtual-key codes the kit itself reacts to.
inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeySpace = 0x20;

}  // namespace Korvalin::Ui
