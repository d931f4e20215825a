#pragma once
// Input controls of the settings pages: CheckBox, ToggleSwitch and ToggleButton (a checked
// state), Slider (a value in a range), ProgressBar and ReadOnlyTextBox. They draw with the
// current Style (Dark or Light with the accent): pointer over, pressed, disabled and keyboard
// focus each have their look.
//
// Changed events fire on every real change, from code, a binding or the user alike: a
// toggle's Checked/Unchecked follow IsChecked, a slider's ValueChanged follows Value.
//
// Threads: the UI thread only.
#include <memory>
#include <string>

#include "base/Event.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

// The common part of the check box and the switch: a glyph at the left, then the content.
// A click or Space toggles.
class ToggleControl : public ContentControl {
 public:
  ToggleControl();
  Property<bool> IsChecked{false};
  Property<bool> IsPressed{false};
  LocalEvent<> Checked;    // IsChecked became true
  LocalEvent<> Unchecked;  // IsChecked became false
  // A text block as the content (the label).
  TextBlock& SetText(std::string text);
  void Toggle();
  // Where the glyph (the box, the switch's track) is drawn, client DIPs.
  Rect GlyphRect() const;

 protected:
  virtual Size GlyphSize() const = 0;
  virtual void DrawGlyph(DrawingContext& dc, const Rect& glyph) = 0;
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnPointerReleased(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;
  void OnCaptureLost() override { IsPressed.Set(false); }
  void OnPointerOverChanged() override { InvalidateVisual(); }
  // The halo behind the glyph: hover, pressed and focus looks.
  void DrawHalo(DrawingContext& dc, Point centre, float radius);
  static constexpr float kGlyphGap = 8;

 private:
  ThemeListener theme_;
};

class CheckBox : public ToggleControl {
 public:
  static constexpr float kBoxSize = 18;

 protected:
  Size GlyphSize() const override { return {kBoxSize, kBoxSize}; }
  void DrawGlyph(DrawingContext& dc, const Rect& glyph) override;
};

// The Material switch: a rounded track with a round thumb at its left (off) or right (on).
class ToggleSwitch : public ToggleControl {
 public:
  static constexpr float kTrackWidth = 34;
  static constexpr float kTrackHeight = 14;
  static constexpr float kThumbSize = 20;

 protected:
  Size GlyphSize() const override { return {kTrackWidth + 6, kThumbSize}; }
  void DrawGlyph(DrawingContext& dc, const Rect& glyph) override;
};

// A button that stays checked or unchecked (the drawer's menu button).
class ToggleButton : public Button {
 public:
  ToggleButton();
  Property<bool> IsChecked{false};

 protected:
  void OnRender(DrawingContext& dc) override;
};

// A horizontal slider. Value is held within Minimum..Maximum (a set outside is clamped);
// ValueChanged carries the old and the new value. A press on the track moves the thumb there
// and starts a drag that follows the pointer (with the pointer captured) until the release,
// which raises DragCompleted. Keys: Left/Down and Right/Up by SmallChange, PageDown/PageUp by
// LargeChange, Home/End to the ends. The slider itself does not round: whole numbers are the
// business of its binding or page.
class Slider : public Element {
 public:
  Slider();
  Property<double> Minimum{0};
  Property<double> Maximum{10};
  Property<double> Value{0};
  double SmallChange = 1;
  double LargeChange = 10;
  Property<bool> IsDragging{false};
  LocalEvent<double, double> ValueChanged;  // old, new
  LocalEvent<> DragCompleted;

  static constexpr float kThumbSize = 12;
  static constexpr float kTrackHeight = 2;
  // The value at client x, and the thumb's centre x for the current value.
  double ValueAt(float x) const;
  float ThumbCentre() const;

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnPointerMoved(PointerArgs& a) override;
  void OnPointerReleased(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;
  void OnCaptureLost() override;
  void OnPointerOverChanged() override { InvalidateVisual(); }

 private:
  void EndDrag();
  double last_ = 0;
};

// A determinate bar: the part Value/(Maximum-Minimum) of the track filled with the accent.
class ProgressBar : public Element {
 public:
  ProgressBar();
  Property<double> Minimum{0};
  Property<double> Maximum{100};
  Property<double> Value{0};
  double Fraction() const;

 protected:
  Size MeasureOverride(Size) override { return {0, 4}; }
  void OnRender(DrawingContext& dc) override;
};

// A text in a bordered box that wraps and cannot be edited.
class ReadOnlyTextBox : public Border {
 public:
  ReadOnlyTextBox();
  Property<std::string> Text;
  TextBlock& Block() const { return *block_; }

 private:
  void Recolour();
  ThemeListener theme_;
  TextBlock* block_ = nullptr;
};

// Virtual keys of the controls.
inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeyPageUp = 0x21;
inline constexpr int kKeyPageDown = 0x22;
inline constexpr int kKeyEnd = 0x23;
inline constexpr int kKeyHome = 0x24;
inline constexpr int kKeyLeft = 0x25;
inline constexpr int kKeyUp = 0x26;
inline constexpr int kKeyRight = 0x27;
inline constexpr int kKeyDown = 0x28;
inline constexpr int kKeyF4 = 0x73;

}  // namespace Korvalin::Ui
