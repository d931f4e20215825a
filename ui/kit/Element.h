#pragma once
// The retained element tree: the base of every panel, control and composite view.
//
// An element owns its children (unique_ptr; panels and content setters add them), knows its
// parent, lays out in two passes (Measure with the space offered, Arrange with the slot
// granted) and draws itself in Render. Bounds are in the window's client coordinates (DIPs),
// so drawing and hit-testing need no transforms. Changes reach the window through
// InvalidateMeasure (layout and redraw) and InvalidateVisual (redraw only).
//
// Input is routed by the Window (Window.h): pointer events bubble from the element under the
// pointer to the root, key events from the focused element; a handler sets Handled to stop
// the bubbling. Disabled elements (IsEnabled false on them or any ancestor) take no input.
//
// Threads: the UI thread only.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "base/Event.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Property.h"

namespace Korvalin::Ui {

class Window;
class Element;
class AnimationRun;

inline constexpr float kAuto = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Thickness {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  constexpr Thickness() = default;
  constexpr explicit Thickness(float all) : Left(all), Top(all), Right(all), Bottom(all) {}
  constexpr Thickness(float l, float t, float r, float b) : Left(l), Top(t), Right(r), Bottom(b) {}
  float Horizontal() const { return Left + Right; }
  float Vertical() const { return Top + Bottom; }
  friend bool operator==(const Thickness&, const Thickness&) = default;
};

// The numeric values are the ones settings store (the overlay's toast alignment).
enum class HorizontalAlignment { Stretch = 0, Left = 1, Center = 2, Right = 3 };
enum class VerticalAlignment { Stretch = 0, Top = 1, Center = 2, Bottom = 3 };
enum class Orientation { Vertical, Horizontal };
enum class Dock { Left, Top, Right, Bottom };

// The Grid, DockPanel and Canvas place children by these; set them through those panels'
// static setters.
struct LayoutSlot {
  int Row = 0;
  int Column = 0;
  int RowSpan = 1;
  int ColumnSpan = 1;
  Ui::Dock DockSide = Ui::Dock::Left;
  float Left = 0;
  float Top = 0;
};

struct PointerArgs {
  PointerEvent Event;       // as the window received it; Position in client DIPs
  Element* Source = nullptr;  // the element under the pointer (or holding the capture)
  bool Handled = false;
  // Presses: 2 for the second press of a double tap (the same button again within
  // Window::kDoubleTapTime and Window::kDoubleTapDistance of the first), else 1.
  int ClickCount = 1;
  Point Position() const { return Event.Position; }
  // The position relative to `element`'s top-left corner.
  Point PositionIn(const Element& element) const;
};

struct KeyArgs {
  KeyEvent Event;
  Element* Source = nullptr;
  bool Handled = false;
};

class Element {
 public:
  Element();
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // --- Tree
  std::string Name;
  Element* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  Element* ChildAt(size_t i) const { return children_[i].get(); }
  // The first element of this subtree (this one included) with the name, or null.
  Element* FindName(std::string_view name);
  template <typename T>
  T* FindName(std::string_view name) {
    return dynamic_cast<T*>(FindName(name));
  }
  // The window whose tree holds this element, or null.
  Window* GetWindow() const;
  // Raised on every element of a subtree when it joins a window's tree (added under an
  // element of a window, or made a window's content), so a view that needs its window
  // (its state, its position) hooks up then instead of looking for it.
  LocalEvent<Window&> AttachedToWindow;

  // --- Layout properties (DIPs; NaN = auto)
  Property<float> Width{kAuto};
  Property<float> Height{kAuto};
  Property<float> MinWidth{0};
  Property<float> MinHeight{0};
  Property<float> MaxWidth{kInfinity};
  Property<float> MaxHeight{kInfinity};
  Property<Thickness> Margin;
  Property<Ui::HorizontalAlignment> HorizontalAlignment{Ui::HorizontalAlignment::Stretch};
  Property<Ui::VerticalAlignment> VerticalAlignment{Ui::VerticalAlignment::Stretch};
  // Invisible elements take no space, draw nothing and take no input.
  Property<bool> IsVisible{true};
  Property<bool> ClipToBounds{false};
  const LayoutSlot& Slot() const { return slot_; }
  LayoutSlot& MutableSlot();  // invalidates the parent's layout

  // --- Appearance
  // The base value; a running (or forward-filled) opacity animation overrides it while it
  // lasts. Setting it drops a finished animation's held end value.
  Property<float> Opacity{1.0f};
  float EffectiveOpacity() const;
  // A background, even a fully transparent one, makes the element hit-testable.
  Property<std::optional<Color>> Background;
  std::vector<std::string> Classes;
  bool HasClass(std::string_view name) const;

  // --- Input
  Property<bool> IsEnabled{true};
  bool IsEffectivelyEnabled() const;  // IsEnabled here and on every ancestor
  Property<bool> IsHitTestVisible{true};
  Property<std::string> Tooltip;
  bool Focusable = false;
  bool Focus();  // true when the element took the focus
  bool IsFocused() const;
  // Whether the element should draw its focus look (halo, outline): it has the focus and the
  // keyboard, not a click, was the last to move it.
  bool ShowsFocus() const;
  Property<bool> IsPointerOver{false};  // set by the window
  void CapturePointer();
  void ReleasePointerCapture();
  bool HasPointerCapture() const;

  LocalEvent<PointerArgs&> PointerPressed;
  LocalEvent<PointerArgs&> PointerMoved;
  LocalEvent<PointerArgs&> PointerReleased;
  LocalEvent<PointerArgs&> PointerWheelChanged;
  LocalEvent<> PointerEntered;
  LocalEvent<> PointerExited;
  LocalEvent<KeyArgs&> KeyDown;
  LocalEvent<KeyArgs&> KeyUp;

  // --- Layout passes
  // `available` includes the margin; DesiredSize includes it too.
  void Measure(Size available);
  // `slot` in client DIPs, margin included.
  void Arrange(const Rect& slot);
  Size DesiredSize() const { return desired_; }
  Rect Bounds() const { return bounds_; }  // client DIPs, margin excluded
  void InvalidateMeasure();
  void InvalidateVisual();

  // --- Drawing
  void Render(DrawingContext& dc);
  // Draw the element with everything inside it once into a layer (DrawingContext::RecordLayer)
  // and put that on later frames, faded by its opacity, until something inside it changes
  // (a property that affects layout or drawing, or a whole redraw of the window). For an
  // element that fades while its content stays (a toast): a fade frame then costs a copy, not
  // a drawing of every part. The element fades as one picture. Everything inside it must tell
  // its changes through InvalidateVisual or InvalidateMeasure.
  bool CachesDrawing = false;
  // Whether a layer of the last drawing is kept now.
  bool HasLayer() const { return layer_ != nullptr; }
  // Drops the kept layers of this subtree (the window redraws everything).
  void DropLayers();

  // --- Hit-testing: the topmost visible, enabled, hit-testable element at `p`, or null.
  Element* HitTest(Point p);

  // --- Routing hooks the window calls; controls override the On* members.
  virtual void OnPointerPressed(PointerArgs&) {}
  virtual void OnPointerMoved(PointerArgs&) {}
  virtual void OnPointerReleased(PointerArgs&) {}
  virtual void OnKeyDown(KeyArgs&) {}
  virtual void OnKeyUp(KeyArgs&) {}
  virtual void OnCaptureLost() {}
  virtual void OnPointerOverChanged() {}

  // Called by the opacity animations (Animation.h).
  void SetAnimatedOpacity(std::optional<float> value);
  std::shared_ptr<AnimationRun>& AnimationSlot() { return animation_; }

 protected:
  // Content size for the space left inside the margin and the size limits.
  virtual Size MeasureOverride(Size available);
  // `content` is the element's own bounds.
  virtual void ArrangeOverride(const Rect& content);
  // Draws the element itself; children are drawn after it by Render.
  virtual void OnRender(DrawingContext& dc);
  // Whether the element itself (not its children) answers a hit at `p` inside its bounds.
  virtual bool HitTestSelf(Point p) const;
  // How much the element fades, with everything inside it (a control's text and icon as well
  // as its background), while it is disabled (itself or through an ancestor). 1: a disabled
  // element looks like an enabled one. Inside a faded disabled ancestor it fades no further.
  virtual float DisabledOpacity() const { return 1.0f; }

  // Makes a change of `p` re-run layout (AffectsMeasure) or redraw (AffectsRender), through
  // the property's owner hook.
  template <typename T>
  void AffectsMeasure(Property<T>& p) {
    p.SetOwnerHook(this, [](void* e, const T&) { static_cast<Element*>(e)->InvalidateMeasure(); });
  }
  template <typename T>
  void AffectsRender(Property<T>& p) {
    p.SetOwnerHook(this, [](void* e, const T&) { static_cast<Element*>(e)->InvalidateVisual(); });
  }

  Element& AddChild(std::unique_ptr<Element> child);
  Element& InsertChild(size_t index, std::unique_ptr<Element> child);
  std::unique_ptr<Element> RemoveChild(Element& child);
  void ClearChildren();
  // Hands a removed child to the window (kept while an input event is routed) or drops it.
  void Detached(std::unique_ptr<Element> child);
  // Text measurement of the window's platform (or the current dispatcher's); null when
  // neither exists.
  TextMeasurer* Measurer() const;

 private:
  friend class Window;
  void ClampSize(float& w, float& h) const;
  float DisabledFade() const;
  void RaiseAttached(Window& window);
  void DrawContent(DrawingContext& dc);
  bool RenderLayer(DrawingContext& dc, float opacity);
  // Drops the layers that hold this element's drawing: its own (with `self`) and its ancestors'.
  void DropLayersAround(bool self);

  Element* parent_ = nullptr;
  Window* host_ = nullptr;  // set on the root element of a window
  std::vector<std::unique_ptr<Element>> children_;
  LayoutSlot slot_;
  Size desired_;
  Rect bounds_;
  bool measureValid_ = false;
  Size lastAvailable_{-1, -1};
  std::optional<float> animatedOpacity_;
  std::shared_ptr<AnimationRun> animation_;
  std::unique_ptr<Layer> layer_;
  Rect layerBounds_;
};

// Distance helpers for layout code.
inline bool IsAuto(float v) { return std::isnan(v); }

}  // namespace Korvalin::Ui
