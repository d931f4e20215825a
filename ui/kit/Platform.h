#pragma once
// What the UI kit needs of a windowing system: top-level windows, drawing, text measurement,
// decoded pictures and the UI thread's loop. The kit (element tree, layout, routing, controls,
// animations) is portable and talks to the system only through these interfaces.
//
// Two backends implement them: the Win32 backend (ui/win32: real windows, GDI+ drawing, the
// message loop) and the headless backend of the native build (ui/headless: windows that exist
// only in memory, recorded drawing, fixed text metrics, a loop the test pumps).
//
// Units: the kit lays out in device-independent pixels (DIPs, 1/96 inch). Everything that
// touches the screen (window bounds, screen points, the work area) is in physical pixels. A
// window's Scale() is its monitor's DPI / 96; the backend converts between the two, so the
// kit never multiplies by a display scale it guessed. The process is per-monitor DPI aware.
//
// Threads: every call here is made on the UI thread, except Platform::RequestWake, which any
// thread may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/Timer.h"

namespace Korvalin::Ui {

struct Point {
  float X = 0;
  float Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float Width = 0;
  float Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
  float Right() const { return X + Width; }
  float Bottom() const { return Y + Height; }
  bool Contains(Point p) const { return p.X >= X && p.Y >= Y && p.X < Right() && p.Y < Bottom(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Screen positions and window bounds, physical pixels.
struct PixelPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Straight (not premultiplied) ARGB.
struct Color {
  uint8_t A = 0;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  static constexpr Color FromArgb(uint32_t argb) {
    return {static_cast<uint8_t>(argb >> 24), static_cast<uint8_t>(argb >> 16),
            static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
  }
  static constexpr Color FromRgb(uint32_t rgb) { return FromArgb(0xFF000000u | rgb); }
  constexpr uint32_t ToArgb() const {
    return (uint32_t{A} << 24) | (uint32_t{R} << 16) | (uint32_t{G} << 8) | uint32_t{B};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Font {
  float Size = 14;     // DIPs (em height)
  bool Bold = false;
  std::string Family;  // empty: the backend's UI face (Segoe UI, else Tahoma, else any sans)
  friend bool operator==(const Font&, const Font&) = default;
};

// A decoded picture (PNG or ICO). Sizes in pixels of the picture itself.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The colour the picture reads as from a distance: the mean of its pixels, weighted by
  // their alpha (opaque). Unknown (nullopt) where the backend keeps no pixels.
  virtual std::optional<Color> MeanColor() const { return std::nullopt; }
};

enum class FillRule { EvenOdd, NonZero };

// A part of a frame drawn once off screen and kept: later frames put it on the surface again,
// faded as they need, without drawing what it holds again. Made by a DrawingContext; only a
// context of the same backend and scale can put it on a surface.
class Layer {
 public:
  virtual ~Layer() = default;
};

// Drawing of one frame. Coordinates are DIPs relative to the surface's top-left corner; the
// backend scales them to physical pixels. Pushes and pops nest and must balance within a frame.
class DrawingContext {
 public:
  virtual ~DrawingContext() = default;
  virtual void FillRectangle(const Rect& r, Color c) = 0;
  virtual void FillRoundedRectangle(const Rect& r, float radius, Color c) = 0;
  virtual void StrokeRectangle(const Rect& r, float thickness, Color c) = 0;
  virtual void FillEllipse(const Rect& r, Color c) = 0;
  virtual void DrawLine(Point a, Point b, float thickness, Color c) = 0;
  // Closed polygons (curves already flattened by the kit), filled together with the rule.
  virtual void FillPolygons(std::span<const std::vector<Point>> figures, FillRule rule, Color c) = 0;
  // One line of text, no wrapping; `origin` is the top-left corner of the line box.
  virtual void DrawTextLine(std::string_view utf8, const Font& font, Point origin, Color c) = 0;
  // The part `source` (picture pixels) of the picture into `dest`, high-quality scaling.
  virtual void DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& dest) = 0;
  virtual void PushClip(const Rect& r) = 0;
  virtual void PopClip() = 0;
  // Multiplies the alpha of everything drawn until the matching pop (nested pushes multiply).
  virtual void PushOpacity(float opacity) = 0;
  virtual void PopOpacity() = 0;
  // Draws `draw` into a new layer that holds `area` (DIPs, in this frame's coordinates) at full
  // opacity, with no clip of this frame; it is not put on the surface yet. Null when the
  // backend keeps no layers: the caller then draws directly.
  virtual std::unique_ptr<Layer> RecordLayer(const Rect& area, const std::function<void(DrawingContext&)>& draw) {
    (void)area;
    (void)draw;
    return nullptr;
  }
  // Puts `layer` on the surface where it was recorded, its alpha multiplied by `opacity` and the
  // pushed opacities, through the pushed clips. The layer fades as one picture: where its
  // parts overlap, the upper hides the lower at every opacity. False when this context cannot
  // put it there (another backend, scale or pixel grid): record it again.
  virtual bool DrawLayer(const Layer& layer, float opacity) {
    (void)layer;
    (void)opacity;
    return false;
  }
};

// Measures single lines; the kit breaks lines itself so both backends wrap the same way.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Advance width of the run and the font's line height, DIPs.
  virtual float MeasureWidth(std::string_view utf8, const Font& font) = 0;
  virtual float LineHeight(const Font& font) = 0;
};

enum class WindowState { Normal, Minimized, Maximized };
enum class MouseButton { None, Left, Right, Middle, X1, X2 };

enum KeyModifiers : uint32_t {
  ModNone = 0,
  ModShift = 1,
  ModControl = 2,
  ModAlt = 4,
  ModWindows = 8,
};

struct PointerEvent {
  enum class Kind { Pressed, Released, Moved, Left, Wheel };
  Kind Type = Kind::Moved;
  Point Position;             // DIPs, relative to the window's client area
  PixelPoint ScreenPosition;  // physical pixels
  MouseButton Button = MouseButton::None;  // the button that changed (Pressed/Released)
  float WheelDelta = 0;       // notches, positive away from the user
  uint32_t Modifiers = ModNone;
};

// A key as the keyboard reported it. Left and right modifiers arrive as the generic key
// (VK_SHIFT 0x10, VK_CONTROL 0x11, VK_MENU 0x12) with their scan code and extended bit, as
// Windows gives them; `System` is true for keys Windows routes as system keys (Alt, F10 and
// keys held with Alt).
struct KeyEvent {
  bool Down = true;
  int VirtualKey = 0;
  int ScanCode = 0;
  bool Extended = false;
  bool System = false;
  bool Repeat = false;
  uint32_t Modifiers = ModNone;
};

class WindowBackend;

struct WindowOptions {
  std::string Title;
  PixelRect Bounds;             // initial bounds; physical pixels
  bool SystemChrome = false;    // false: no system title bar or frame (the kit draws its own)
  bool Resizable = false;
  bool ShowInTaskbar = true;
  bool Transparent = false;     // per-pixel alpha: what the kit leaves undrawn is see-through
  bool ClickThrough = false;    // pointer input passes to the windows below
  bool NoActivate = false;      // never takes focus or activation, not even when shown
  bool Topmost = false;
  WindowBackend* Owner = nullptr;  // owned windows stay above their owner
  const Bitmap* Icon = nullptr;    // window and task-bar icon
};

// What a frame must redraw, client DIPs: the whole client area, or only these rectangles
// (none: nothing changed).
struct FrameRegion {
  bool Whole = true;
  std::vector<Rect> Rects;
  // For a window that tracks its changes: the box around everything its content covers now
  // (empty: nothing). A layered backend may then make its native window just that big.
  std::optional<Rect> Covered;
};

// The kit's side of one window; the backend calls it on the UI thread.
class WindowSink {
 public:
  virtual ~WindowSink() = default;
  // Called before each OnPaint: brings the layout up to date and tells what changed since the
  // last frame. A backend that draws only that part clears and clips to it; the others draw
  // everything whatever it says.
  virtual FrameRegion PrepareFrame() { return {}; }
  // Draw the whole client area (DIPs). Called after Invalidate, coalesced.
  virtual void OnPaint(DrawingContext& context) = 0;
  virtual void OnPointer(const PointerEvent& e) = 0;
  virtual void OnKey(const KeyEvent& e) = 0;
  // The user or the system asks the window to close (Alt+F4, the task bar); the kit decides.
  virtual void OnCloseRequested() = 0;
  // Client size (DIPs) or scale changed; also called once after creation.
  virtual void OnResized(Size clientSize, float scale) = 0;
  virtual void OnStateChanged(WindowState state) = 0;
  virtual void OnActivated(bool active) = 0;
  // Pointer capture was taken away (another window, a system dialog).
  virtual void OnCaptureLost() = 0;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;  // destroys the native window
  virtual intptr_t NativeHandle() const = 0;  // the HWND on Windows; a unique id headless
  virtual void Show(bool activate) = 0;
  virtual void Hide() = 0;
  virtual bool IsShown() const = 0;
  virtual void Activate() = 0;
  virtual void SetTitle(std::string_view utf8) = 0;
  virtual void SetBounds(const PixelRect& bounds) = 0;  // outer bounds, physical pixels
  virtual PixelRect Bounds() const = 0;
  virtual float Scale() const = 0;
  virtual void SetState(WindowState state) = 0;
  virtual WindowState State() const = 0;
  virtual void SetTopmost(bool topmost) = 0;  // never activates the window
  virtual bool Topmost() const = 0;
  // Whole-window alpha 0..255 on top of per-pixel alpha (the layered window's constant alpha).
  virtual void SetAlpha(uint8_t alpha) = 0;
  virtual void SetEnabled(bool enabled) = 0;  // a disabled window takes no input (modal owner)
  virtual void SetCapture(bool capture) = 0;
  virtual void Invalidate() = 0;
};

// A surface drawn off screen, for screenshots of windows and pages.
class OffscreenSurface {
 public:
  virtual ~OffscreenSurface() = default;
  virtual DrawingContext& Context() = 0;
  // Ends the frame and writes it as PNG; false (and a log line) on failure. UTF-8 path.
  virtual bool SavePng(const std::string& path) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::unique_ptr<WindowBackend> CreateWindow(const WindowOptions& options,
                                                      WindowSink& sink) = 0;
  virtual TextMeasurer& Text() = 0;
  // PNG or ICO bytes; null when they cannot be decoded.
  virtual std::shared_ptr<const Bitmap> DecodePicture(std::span<const uint8_t> bytes) = 0;
  virtual std::unique_ptr<OffscreenSurface> CreateOffscreen(PixelRect size, float scale) = 0;
  // The primary screen's work area (without the task bar) and its scale.
  virtual PixelRect WorkArea() const = 0;
  virtual float PrimaryScale() const = 0;
  virtual PixelPoint CursorPosition() const = 0;
  // Whether the system is Windows (the own title bar exists only there). Under Wine: true.
  virtual bool IsWindows() const = 0;

  // The UI thread's loop. RunLoop runs `runDue` whenever a wake is requested or a requested
  // deadline passes, handles window messages in between, and returns QuitLoop's code.
  virtual int RunLoop(const std::function<void()>& runDue) = 0;
  virtual void QuitLoop(int exitCode) = 0;
  // Any thread: run `runDue` soon on the UI thread.
  virtual void RequestWake() = 0;
  // UI thread: run `runDue` at `deadline` (replaces the previous deadline; kNoDeadline clears).
  virtual void RequestWakeAt(Native::TimePoint deadline) = 0;

  // The user logs off or the system shuts down: `handler` runs once, on the UI thread, before
  // the system ends the process (Windows may end it as soon as the session-end message is
  // answered, with no further message), so it runs the program's exit steps itself. Empty:
  // none.
  void SetSessionEndHandler(std::function<void()> handler) { sessionEnd_ = std::move(handler); }

 protected:
  // The backend's call when the session ends.
  void SessionEnding() {
    auto handler = std::move(sessionEnd_);
    sessionEnd_ = nullptr;
    if (handler) handler();
  }

 private:
  std::function<void()> sessionEnd_;
};

}  // namespace Korvalin::Ui
