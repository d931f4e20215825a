/*
 * Plays the part of a window system in memory, so that the kit's windows can be driven and
 * inspected without a screen. Input calls and window changes go to the window's sink, and a paint
 * lets the sink draw into a RecordingContext whose list of ops stays readable until the next
 * paint. The creator owns a window; the platform keeps raw pointers, which the window's destructor
 * takes out again. Both loops share one wake flag and one deadline, and clear them before they run
 * due work, so that requests made during that work are kept. Painting comes after the work.
 */
#include "ui/headless/HeadlessPlatform.h"

#include <algorithm>
#include <cmath>

#include "settings/Log.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/IconFile.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui::Headless {

// ---------------------------------------------------------------------------------------
// Recording

std::vector<std::string> RecordingContext::Texts() const {
  std::vector<std::string> texts;
  for (const auto& op : Ops)
    if (op.Type == DrawOp::Kind::Text) texts.push_back(op.Text);
  return texts;
}

// The whole string must match, not a part of it. The result points into Ops, so recording another
// op or clearing the context can invalidate it.
const DrawOp* RecordingContext::FindText(std::string_view text) const {
  for (const auto& op : Ops)
    if (op.Type == DrawOp::Kind::Text && op.Text == text) return &op;
  return nullptr;
}

// The opacity stack is dropped too, so a push left open in one frame cannot dim the ops of the
// next. KeepsLayers is a setting and stays.
void RecordingContext::Clear() {
  Ops.clear();
  opacity_.clear();
}

// The reference points into Ops and holds only until the next op is added, so callers fill in the
// fields at once. The opacity is stamped here, which is why later pushes and pops leave recorded
// ops unchanged.
DrawOp& RecordingContext::Add(DrawOp::Kind kind) {
  DrawOp& op = Ops.emplace_back();
  op.Type = kind;
  op.Opacity = opacity_.empty() ? 1.0f : opacity_.back();
  return op;
}

void RecordingContext::FillRectangle(const Rect& r, Color c) {
  auto& op = Add(DrawOp::Kind::FillRectangle);
  op.Area = r;
  op.Fill = c;
}
void RecordingContext::FillRoundedRectangle(const Rect& r, float radius, Color c) {
  auto& op = Add(DrawOp::Kind::FillRoundedRectangle);
  op.Area = r;
  op.Fill = c;
  op.Value = radius;
}
void RecordingContext::StrokeRectangle(const Rect& r, float thickness, Color c) {
  auto& op = Add(DrawOp::Kind::StrokeRectangle);
  op.Area = r;
  op.Fill = c;
  op.Value = thickness;
}
void RecordingContext::FillEllipse(const Rect& r, Color c) {
  auto& op = Add(DrawOp::Kind::FillEllipse);
  op.Area = r;
  op.Fill = c;
}
void RecordingContext::DrawLine(Point a, Point b, float thickness, Color c) {
  auto& op = Add(DrawOp::Kind::Line);
  // Area holds the start point and the signed distance to the end, so its size can be negative: a
  // line from (10, 20) to (4, 20) gives {10, 20, -6, 0}.
  op.Area = {a.X, a.Y, b.X - a.X, b.Y - a.Y};
  op.Fill = c;
  op.Value = thickness;
}
void RecordingContext::FillPolygons(std::span<const std::vector<Point>> figures, FillRule, Color c) {
  auto& op = Add(DrawOp::Kind::Polygons);
  // The box starts inside out, so the first point sets all four edges. Only this bounding box is
  // kept, neither the points nor the fill rule.
  float x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
  for (const auto& f : figures)
    for (const auto& p : f) {
      x0 = std::min(x0, p.X);
      y0 = std::min(y0, p.Y);
      x1 = std::max(x1, p.X);
      y1 = std::max(y1, p.Y);
    }
  // Without a single point x0 is still above x1, and Area keeps its default instead of an infinite
  // size.
  if (x0 <= x1) op.Area = {x0, y0, x1 - x0, y1 - y0};
  op.Fill = c;
}
void RecordingContext::DrawTextLine(std::string_view utf8, const Ui::Font& font, Point origin, Color c) {
  auto& op = Add(DrawOp::Kind::Text);
  op.Text = std::string(utf8);
  op.Font = font;
  op.Fill = c;
  op.Area = {origin.X, origin.Y, 0, 0};
}
void RecordingContext::DrawBitmap(const Bitmap&, const Rect& source, const Rect& dest) {
  auto& op = Add(DrawOp::Kind::Bitmap);
  op.Area = dest;
  op.Value = source.Width;
  op.Source = source;
}
void RecordingContext::PushClip(const Rect& r) { Add(DrawOp::Kind::PushClip).Area = r; }
void RecordingContext::PopClip() { Add(DrawOp::Kind::PopClip); }
// The op is added before the push, so it carries the opacity outside it. After pushes of 0.5 and
// 0.5 the second PushOpacity op has Opacity 0.5 and the ops that follow have 0.25. The stack
// stores products, so its top is the complete value.
void RecordingContext::PushOpacity(float opacity) {
  Add(DrawOp::Kind::PushOpacity).Value = opacity;
  opacity_.push_back((opacity_.empty() ? 1.0f : opacity_.back()) * opacity);
}
void RecordingContext::PopOpacity() {
  // Popping first gives this op the outer opacity, the same as its matching push. A pop without a
  // push is still recorded but leaves the stack alone.
  if (!opacity_.empty()) opacity_.pop_back();
  Add(DrawOp::Kind::PopOpacity);
}

namespace {
struct RecordedLayer final : Layer {
  Rect Area;
  std::vector<DrawOp> Ops;
};
}  // namespace

// Draws into a context of its own, so the layer's ops stay out of this frame and start at opacity
// 1 whatever is pushed here. Without layers it returns null and never calls draw.
std::unique_ptr<Layer> RecordingContext::RecordLayer(const Rect& area,
                                                     const std::function<void(DrawingContext&)>& draw) {
  if (!KeepsLayers) return nullptr;
  Add(DrawOp::Kind::RecordLayer).Area = area;
  RecordingContext inner;
  draw(inner);
  auto layer = std::make_unique<RecordedLayer>();
  layer->Area = area;
  layer->Ops = std::move(inner.Ops);
  return layer;
}

// False means nothing was recorded: the layer is of another kind, or layers are turned off.
bool RecordingContext::DrawLayer(const Layer& layer, float opacity) {
  const auto* recorded = dynamic_cast<const RecordedLayer*>(&layer);
  if (!recorded || !KeepsLayers) return false;
  auto& op = Add(DrawOp::Kind::Layer);
  op.Area = recorded->Area;
  op.Value = opacity;
  // Worked out before the loop because push_back can move Ops and leave op dangling. With 0.5
  // pushed in the frame and a layer opacity of 0.5, outer is 0.25, and a layer op recorded at 0.8
  // is copied at 0.2.
  const float outer = op.Opacity * opacity;
  // Each op is copied by value, so the layer stays as recorded and can be drawn again at another
  // opacity.
  for (DrawOp copy : recorded->Ops) {
    copy.Opacity *= outer;
    copy.FromLayer = true;
    Ops.push_back(std::move(copy));
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Pictures and text

namespace {

class SizedBitmap : public Bitmap {
 public:
  SizedBitmap(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }

 private:
  int w_, h_;
};

// The caller makes sure that at + 3 is inside the span. The bytes 00 00 01 40 give 320. Widening
// to uint32_t before the shift keeps a high first byte out of the sign bit of an int.
uint32_t BigEndian32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

class RecordingSurface : public OffscreenSurface {
 public:
  DrawingContext& Context() override { return context; }
  bool SavePng(const std::string& path) override {
    Log::WriteLine("Headless surfaces hold no pixels; not saved: {0}", {path});
    return false;
  }
  RecordingContext context;
};

}  // namespace

std::shared_ptr<const Bitmap> HeadlessPlatform::DecodePicture(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The size test must come first, as the comparisons and reads below go up to byte 23: the
  // signature takes 8 bytes, the chunk length 4, the chunk type 4, then width and height 4 each.
  if (bytes.size() >= 24 && std::equal(kPng, kPng + 8, bytes.begin()) &&
      std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
    const uint32_t w = BigEndian32(bytes, 16);
    const uint32_t h = BigEndian32(bytes, 20);
    // The upper limit keeps the casts to int in range. A PNG with a bad size ends here and is not
    // tried as an ICO.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return nullptr;
    return std::make_shared<SizedBitmap>(static_cast<int>(w), static_cast<int>(h));
  }
  // ICO: the frame the Windows backend decodes, the largest.
  if (const auto frame = ChooseIconFrame(bytes)) return std::make_shared<SizedBitmap>(frame->Width, frame->Height);
  return nullptr;
}

namespace {
// Advance widths in em of the printable ASCII characters (space to '~') of a wide UI face,
// rounded up; other code points take kOtherAdvance.
constexpr float kAdvances[95] = {
    0.32f, 0.35f, 0.42f, 0.73f, 0.57f, 0.98f, 0.72f, 0.25f, 0.39f, 0.39f, 0.57f, 0.73f, 0.31f, 0.37f, 0.31f, 0.40f,
    0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.57f, 0.36f, 0.36f, 0.73f, 0.73f, 0.73f, 0.50f,
    0.92f, 0.62f, 0.60f, 0.61f, 0.69f, 0.57f, 0.53f, 0.68f, 0.69f, 0.38f, 0.44f, 0.61f, 0.51f, 0.78f, 0.68f, 0.71f,
    0.56f, 0.71f, 0.64f, 0.57f, 0.57f, 0.66f, 0.61f, 0.91f, 0.60f, 0.59f, 0.56f, 0.39f, 0.40f, 0.39f, 0.73f, 0.57f,
    0.55f, 0.54f, 0.57f, 0.47f, 0.57f, 0.53f, 0.33f, 0.57f, 0.57f, 0.23f, 0.27f, 0.52f, 0.23f, 0.87f, 0.57f, 0.55f,
    0.57f, 0.57f, 0.38f, 0.46f, 0.35f, 0.57f, 0.52f, 0.75f, 0.52f, 0.52f, 0.47f, 0.48f, 0.40f, 0.48f, 0.73f};
constexpr float kOtherAdvance = 0.6f;
constexpr float kBoldWidening = 1.08f;
// The widths above are Tahoma's; the faces Wine may fall back to run a little wider.
constexpr float kFaceWidening = 1.06f;
}  // namespace

float HeadlessPlatform::Measurer::MeasureWidth(std::string_view utf8, const Font& font) {
  if (proportional_) {
    float em = 0;
    for (unsigned char c : utf8) {
      // Continuation bytes add nothing, so a code point of several bytes counts once, through its
      // lead byte, at kOtherAdvance.
      if ((c & 0xC0) == 0x80) continue;
      em += c >= 0x20 && c < 0x7F ? kAdvances[c - 0x20] : kOtherAdvance;
    }
    return em * font.Size * kFaceWidening * (font.Bold ? kBoldWidening : 1.0f);
  }
  size_t points = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++points;  // count lead bytes, not continuation bytes
  return static_cast<float>(points) * font.Size * kAdvancePerEm;
}

float HeadlessPlatform::Measurer::LineHeight(const Font& font) { return font.Size * kLineHeightPerEm; }

std::unique_ptr<OffscreenSurface> HeadlessPlatform::CreateOffscreen(PixelRect, float) {
  return std::make_unique<RecordingSurface>();
}

// ---------------------------------------------------------------------------------------
// Windows

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const WindowOptions& options, WindowSink& sink,
                               intptr_t id)
    : Options(options), Title(options.Title), Rect(options.Bounds), IsTopmost(options.Topmost), Sink(sink),
      platform_(platform), id_(id) {}

// Takes the window out of the platform's list before the pointer there dangles; the platform must
// therefore outlive its windows.
HeadlessWindow::~HeadlessWindow() { platform_.Forget(this); }

float HeadlessWindow::Scale() const { return platform_.ScaleFactor; }

// Shown is set first because Activate ignores a hidden window. Nothing is painted here; the loop
// does that later.
void HeadlessWindow::Show(bool activate) {
  Shown = true;
  NeedsPaint = true;
  if (activate && !Options.NoActivate) Activate();
}

void HeadlessWindow::Hide() {
  Shown = false;
  // The sink hears that it lost activation, but no other window is activated in its place.
  if (Active) SetActive(false);
}

void HeadlessWindow::Activate() {
  if (Options.NoActivate || !Shown) return;
  // The window losing activation is told before the one gaining it, so no sink is told it is
  // active while another still is.
  for (HeadlessWindow* other : platform_.windows_)
    if (other != this && other->Active) other->SetActive(false);
  SetActive(true);
}

void HeadlessWindow::SetActive(bool active) {
  if (Active == active) return;
  Active = active;
  Sink.OnActivated(active);
}

void HeadlessWindow::SetBounds(const PixelRect& bounds) {
  // A plain move changes Rect without telling the sink. The size is reported in layout units: 300
  // x 150 pixels at scale 1.5 arrive as 200 x 100.
  const bool resized = bounds.Width != Rect.Width || bounds.Height != Rect.Height;
  Rect = bounds;
  if (resized) {
    const float s = Scale();
    Sink.OnResized({static_cast<float>(Rect.Width) / s, static_cast<float>(Rect.Height) / s}, s);
  }
}

void HeadlessWindow::SetState(WindowState state) {
  if (state == CurrentState) return;
  CurrentState = state;
  Sink.OnStateChanged(state);
}

void HeadlessWindow::Paint() {
  // Cleared before the sink runs, so an Invalidate during PrepareFrame or OnPaint survives and
  // leads to another paint.
  NeedsPaint = false;
  LastFrame.Clear();
  LastRegion = Sink.PrepareFrame();
  Sink.OnPaint(LastFrame);
  ++PaintCount;
}

HeadlessPlatform::HeadlessPlatform() = default;
HeadlessPlatform::~HeadlessPlatform() = default;

std::unique_ptr<WindowBackend> HeadlessPlatform::CreateWindow(const WindowOptions& options, WindowSink& sink) {
  auto w = std::make_unique<HeadlessWindow>(*this, options, sink, nextId_++);
  windows_.push_back(w.get());
  const float s = ScaleFactor;
  // The sink gets its first size here, before the caller holds the returned backend, so its
  // handler cannot rely on having one yet.
  sink.OnResized({static_cast<float>(options.Bounds.Width) / s, static_cast<float>(options.Bounds.Height) / s}, s);
  return w;
}

void HeadlessPlatform::Forget(HeadlessWindow* w) { std::erase(windows_, w); }

HeadlessWindow* HeadlessPlatform::Find(const Ui::Window& window) const {
  for (HeadlessWindow* w : windows_)
    if (window.Backend() == w) return w;
  return nullptr;
}

HeadlessWindow& HeadlessPlatform::Of(const Ui::Window& window) const { return *Find(window); }

HeadlessWindow* HeadlessPlatform::ActiveWindow() const {
  for (HeadlessWindow* w : windows_)
    if (w->Active) return w;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Loop

void HeadlessPlatform::RequestWake() {
  ++wakeRequests_;
  // The flag is set before the event, so a loop woken by the event finds the flag already up.
  wakePending_ = true;
  wake_.Set();
}

void HeadlessPlatform::RequestWakeAt(Native::TimePoint deadline) {
  // Repeating the same deadline or removing it is not counted. Nothing signals wake_ here, and
  // deadline_ is not atomic, so this belongs to the UI thread.
  if (deadline != deadline_ && deadline != Native::kNoDeadline) ++wakeRequests_;
  deadline_ = deadline;
}

void HeadlessPlatform::PaintAll() {
  // Walks a copy because painting can open windows and so change windows_; a window opened that
  // way waits for the next call.
  for (HeadlessWindow* w : std::vector(windows_))
    if (w->NeedsPaint && w->Shown) w->Paint();
}

int HeadlessPlatform::RunUntilIdle() {
  Dispatcher* d = Dispatcher::Current();
  int passes = 0;
  for (;;) {
    const bool due = wakePending_.exchange(false) || deadline_ <= Native::MonotonicClock::now();
    if (due && d) {
      // Reset before RunDue, which may ask for the next deadline; resetting it afterwards would
      // lose that request.
      deadline_ = Native::kNoDeadline;
      d->RunDue();
      ++passes;
      continue;
    }
    PaintAll();
    // Painting can post work, and a deadline can pass meanwhile, so both are checked again before
    // the loop counts as idle.
    if (!wakePending_.load() && !(deadline_ <= Native::MonotonicClock::now())) break;
  }
  return passes;
}

int HeadlessPlatform::RunLoop(const std::function<void()>& runDue) {
  // A quit asked for before the loop starts is forgotten here.
  quit_ = false;
  while (!quit_) {
    // Windows are painted only after a pass of due work, so an Invalidate alone shows nothing
    // until something wakes the loop.
    if (wakePending_.exchange(false) || deadline_ <= Native::MonotonicClock::now()) {
      deadline_ = Native::kNoDeadline;
      runDue();
      PaintAll();
      continue;
    }
    wake_.WaitUntil(deadline_);
  }
  return exitCode_;
}

void HeadlessPlatform::QuitLoop(int exitCode) {
  // The code is stored before quit_ is raised, so the loop that sees quit_ returns this code. The
  // event then ends a wait that may have no deadline.
  exitCode_ = exitCode;
  quit_ = true;
  wake_.Set();
}

// ---------------------------------------------------------------------------------------
// Input

namespace {
// The screen position is the window's origin plus the client point in pixels, as the
// system reports it: a window moved under a resting pointer sees the same screen point.
PointerEvent Pointer(PointerEvent::Kind kind, Point p, MouseButton b, uint32_t mods,
                     const HeadlessWindow& w) {
  const float scale = w.Scale();
  PointerEvent e;
  e.Type = kind;
  e.Position = p;
  // With the window at X 100 and scale 1.5, a point at 10.5 lies 15.75 pixels in, rounded to 16,
  // and is reported at 116. Position itself stays in layout units.
  e.ScreenPosition = {w.Rect.X + static_cast<int32_t>(std::lround(p.X * scale)),
                      w.Rect.Y + static_cast<int32_t>(std::lround(p.Y * scale))};
  e.Button = b;
  e.Modifiers = mods;
  return e;
}
}  // namespace

void HeadlessPlatform::Press(HeadlessWindow& w, Point p, MouseButton b, uint32_t mods) {
  if (Accepts(w)) w.Sink.OnPointer(Pointer(PointerEvent::Kind::Pressed, p, b, mods, w));
}
void HeadlessPlatform::Release(HeadlessWindow& w, Point p, MouseButton b, uint32_t mods) {
  if (Accepts(w)) w.Sink.OnPointer(Pointer(PointerEvent::Kind::Released, p, b, mods, w));
}
void HeadlessPlatform::Move(HeadlessWindow& w, Point p) {
  if (Accepts(w)) w.Sink.OnPointer(Pointer(PointerEvent::Kind::Moved, p, MouseButton::None, ModNone, w));
}
void HeadlessPlatform::Leave(HeadlessWindow& w) {
  if (Accepts(w)) w.Sink.OnPointer(Pointer(PointerEvent::Kind::Left, {}, MouseButton::None, ModNone, w));
}
void HeadlessPlatform::Wheel(HeadlessWindow& w, Point p, float notches) {
  if (!Accepts(w)) return;
  auto e = Pointer(PointerEvent::Kind::Wheel, p, MouseButton::None, ModNone, w);
  e.WheelDelta = notches;
  w.Sink.OnPointer(e);
}
void HeadlessPlatform::Key(HeadlessWindow& w, const KeyEvent& e) {
  if (Accepts(w)) w.Sink.OnKey(e);
}
// Each step checks again whether the window accepts input, so a press that hides or disables it
// gets no release. The window must outlive all three steps.
void HeadlessPlatform::Click(HeadlessWindow& w, Point p, MouseButton b) {
  Move(w, p);
  Press(w, p, b);
  Release(w, p, b);
}
void HeadlessPlatform::RequestClose(HeadlessWindow& w) {
  // Only Enabled counts here: a hidden window can still be asked to close.
  if (w.Enabled) w.Sink.OnCloseRequested();
}
void HeadlessPlatform::LoseCapture(HeadlessWindow& w) {
  if (!w.Captured) return;
  // Cleared before the callback, so a sink that looks at the capture sees it gone. Unlike the
  // input calls, this also reaches a hidden or disabled window.
  w.Captured = false;
  w.Sink.OnCaptureLost();
}

}  // namespace Korvalin::Ui::Headless
