#pragma once
// The UI kit's platform in memory, for the native build's tests: windows are records a test
// reads (bounds, state, topmost, alpha, shown, enabled, capture), drawing is recorded as a
// list of operations, text has fixed metrics, pictures are only their sizes, and the loop is
// pumped by the test (RunUntilIdle) or run on a thread (RunLoop).
//
// Text metrics: every code point is 0.5 x the font size wide (bold or not), a line is
// 1.25 x the font size high. With ProportionalText the widths are instead those of a wide UI
// face (per character, bold a little wider), at least as wide as the faces the Windows
// backend may pick, so that a layout that fits here fits on a player's screen. DecodePicture reads the size from a PNG's IHDR or an ICO's first
// directory entry and gives null for anything else. An offscreen surface records like a
// window and cannot be saved (SavePng logs and answers false).
//
// Input injection goes straight to the window's sink, as the platform's loop would deliver
// it; a window that is hidden or disabled (a modal dialog's owner) gets none.
//
// Threads: the test's thread is the UI thread; RequestWake may come from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/Timer.h"
#include "ui/kit/Platform.h"

namespace Korvalin::Ui {
class Window;
}

namespace Korvalin::Ui::Headless {

struct DrawOp {
  enum class Kind {
    FillRectangle, FillRoundedRectangle, StrokeRectangle, FillEllipse, Line, Polygons, Text,
    Bitmap, PushClip, PopClip, PushOpacity, PopOpacity,
    // A layer drawn (Area: what it holds); its drawing is not in the frame. Then every frame
    // that puts it on the surface holds a Layer op (Area, Value: its opacity) followed by a
    // copy of the layer's ops marked FromLayer, their opacity multiplied by the layer's.
    RecordLayer, Layer
  };
  Kind Type = Kind::FillRectangle;
  Rect Area;         // the rectangle, clip, destination, or the text's origin and extent
  Color Fill;
  std::string Text;  // Text ops
  Ui::Font Font;
  float Value = 0;   // opacity, thickness or radius; a picture's source width
  Rect Source;       // Bitmap ops: the part of the picture drawn, its pixels
  float Opacity = 1; // the product of the pushed opacities in effect
  bool FromLayer = false;  // copied from a layer drawn earlier, not drawn now
};

class RecordingContext : public DrawingContext {
 public:
  std::vector<DrawOp> Ops;
  // The texts drawn, in order.
  std::vector<std::string> Texts() const;
  // The first text op showing `text`, or null.
  const DrawOp* FindText(std::string_view text) const;
  void Clear();

  void FillRectangle(const Rect& r, Color c) override;
  void FillRoundedRectangle(const Rect& r, float radius, Color c) override;
  void StrokeRectangle(const Rect& r, float thickness, Color c) override;
  void FillEllipse(const Rect& r, Color c) override;
  void DrawLine(Point a, Point b, float thickness, Color c) override;
  void FillPolygons(std::span<const std::vector<Point>> figures, FillRule rule, Color c) override;
  void DrawTextLine(std::string_view utf8, const Ui::Font& font, Point origin, Color c) override;
  void DrawBitmap(const Bitmap& bitmap, const Rect& source, const Rect& dest) override;
  void PushClip(const Rect& r) override;
  void PopClip() override;
  void PushOpacity(float opacity) override;
  void PopOpacity() override;
  // Layers hold the recorded ops; `KeepsLayers` false models a backend without them.
  bool KeepsLayers = true;
  std::unique_ptr<Layer> RecordLayer(const Rect& area, const std::function<void(DrawingContext&)>& draw) override;
  bool DrawLayer(const Layer& layer, float opacity) override;

 private:
  DrawOp& Add(DrawOp::Kind kind);
  std::vector<float> opacity_;
};

class HeadlessPlatform;

class HeadlessWindow : public WindowBackend {
 public:
  HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options, WindowSink& sink, intptr_t id);
  ~HeadlessWindow() override;

  // What a test reads.
  WindowOptions Options;
  std::string Title;
  PixelRect Rect;
  WindowState CurrentState = WindowState::Normal;
  bool Shown = false;
  bool Enabled = true;
  bool IsTopmost = false;
  bool Captured = false;
  uint8_t WindowAlpha = 255;
  bool Active = false;
  int PaintCount = 0;
  bool NeedsPaint = false;
  RecordingContext LastFrame;
  // What the kit said the last frame must redraw (WindowSink::PrepareFrame).
  FrameRegion LastRegion;
  WindowSink& Sink;

  intptr_t NativeHandle() const override { return id_; }
  void Show(bool activate) override;
  void Hide() override;
  bool IsShown() const override { return Shown; }
  void Activate() override;
  void SetTitle(std::string_view utf8) override { Title = std::string(utf8); }
  void SetBounds(const PixelRect& bounds) override;
  PixelRect Bounds() const override { return Rect; }
  float Scale() const override;
  void SetState(WindowState state) override;
  WindowState State() const override { return CurrentState; }
  void SetTopmost(bool topmost) override { IsTopmost = topmost; }
  bool Topmost() const override { return IsTopmost; }
  void SetAlpha(uint8_t alpha) override { WindowAlpha = alpha; }
  void SetEnabled(bool enabled) override { Enabled = enabled; }
  void SetCapture(bool capture) override { Captured = capture; }
  void Invalidate() override { NeedsPaint = true; }

  void Paint();
  void SetActive(bool active);

 private:
  HeadlessPlatform& platform_;
  intptr_t id_;
};

class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  // --- Settings a test may change
  float ScaleFactor = 1;
  PixelRect Work{0, 0, 1920, 1040};
  bool Windows = true;
  PixelPoint Cursor;
  bool ProportionalText = false;

  // --- The windows that exist now, oldest first
  const std::vector<HeadlessWindow*>& AllWindows() const { return windows_; }
  HeadlessWindow* Find(const Ui::Window& window) const;
  HeadlessWindow& Of(const Ui::Window& window) const;  // the window must exist
  HeadlessWindow* ActiveWindow() const;

  // --- The loop: runs posted work, due timers (on the Native clock) and paints until
  // nothing is left to do now. Returns the number of dispatcher passes run.
  int RunUntilIdle();
  // Wake requests and deadline changes seen so far (an idle UI adds none).
  int WakeRequests() const { return wakeRequests_.load(); }
  Native::TimePoint Deadline() const { return deadline_; }

  // --- Input, straight to the window's sink (dropped for hidden or disabled windows)
  void Press(HeadlessWindow& w, Point p, MouseButton b = MouseButton::Left, uint32_t mods = ModNone);
  void Release(HeadlessWindow& w, Point p, MouseButton b = MouseButton::Left, uint32_t mods = ModNone);
  void Move(HeadlessWindow& w, Point p);
  void Leave(HeadlessWindow& w);
  void Wheel(HeadlessWindow& w, Point p, float notches);
  void Key(HeadlessWindow& w, const KeyEvent& e);
  void Click(HeadlessWindow& w, Point p, MouseButton b = MouseButton::Left);
  void RequestClose(HeadlessWindow& w);
  void LoseCapture(HeadlessWindow& w);
  // The same on a kit window.
  void Press(const Ui::Window& w, Point p, MouseButton b = MouseButton::Left) { Press(Of(w), p, b); }
  void Release(const Ui::Window& w, Point p, MouseButton b = MouseButton::Left) { Release(Of(w), p, b); }
  void Move(const Ui::Window& w, Point p) { Move(Of(w), p); }
  void Click(const Ui::Window& w, Point p, MouseButton b = MouseButton::Left) { Click(Of(w), p, b); }
  void Key(const Ui::Window& w, const KeyEvent& e) { Key(Of(w), e); }

  // --- Platform
  std::unique_ptr<WindowBackend> CreateWindow(const WindowOptions& options, WindowSink& sink) override;
  TextMeasurer& Text() override { return text_; }
  std::shared_ptr<const Bitmap> DecodePicture(std::span<const uint8_t> bytes) override;
  std::unique_ptr<OffscreenSurface> CreateOffscreen(PixelRect size, float scale) override;
  PixelRect WorkArea() const override { return Work; }
  float PrimaryScale() const override { return ScaleFactor; }
  PixelPoint CursorPosition() const override { return Cursor; }
  bool IsWindows() const override { return Windows; }
  int RunLoop(const std::function<void()>& runDue) override;
  // The user logs off or the system shuts down, as the system's session-end message tells.
  void EndSession() { SessionEnding(); }
  void QuitLoop(int exitCode) override;
  void RequestWake() override;
  void RequestWakeAt(Native::TimePoint deadline) override;

  // Metrics of the fixed text measurer.
  static constexpr float kAdvancePerEm = 0.5f;
  static constexpr float kLineHeightPerEm = 1.25f;

 private:
  friend class HeadlessWindow;
  class Measurer : public TextMeasurer {
   public:
    explicit Measurer(const bool& proportional) : proportional_(proportional) {}
    float MeasureWidth(std::string_view utf8, const Font& font) override;
    float LineHeight(const Font& font) override;

   private:
    const bool& proportional_;
  };
  void Forget(HeadlessWindow* w);
  void PaintAll();
  bool Accepts(const HeadlessWindow& w) const { return w.Shown && w.Enabled; }

  Measurer text_{ProportionalText};
  std::vector<HeadlessWindow*> windows_;
  intptr_t nextId_ = 1;
  std::atomic<int> wakeRequests_{0};
  std::atomic<bool> wakePending_{false};
  Native::TimePoint deadline_ = Native::kNoDeadline;
  Native::WakeEvent wake_;
  std::atomic<bool> quit_{false};
  int exitCode_ = 0;
};

}  // namespace Korvalin::Ui::Headless
