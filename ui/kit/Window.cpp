#include "ui/kit/Window.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Style.h"

namespace Korvalin::Ui {

namespace {
const Font kTooltipFont{12, false, {}};
constexpr Color kTooltipBack = Color::FromRgb(0x2B2B2B);
constexpr Color kTooltipEdge = Color::FromRgb(0x5A5A5A);
constexpr Color kTooltipText = Color::FromRgb(0xFFFFFF);
constexpr float kTooltipPad = 6;
constexpr Point kTooltipOffset{12, 20};  // below and to the right of the pointer

constexpr int kEscapeKey = 0x1B;
int32_t ToPixels(float dips, float scale) { return static_cast<int32_t>(std::lround(dips * scale)); }
}  // namespace

// Needs a current dispatcher on the calling thread, since the platform is taken from it.
Window::Window() : Window(Dispatcher::Current()->GetPlatform()) {}

Window::Window(Platform& platform) : platform_(platform) {
  clientSize_ = {Width.Get(), Height.Get()};
  Title.Changed.Add([this](const std::string& t) {
    if (backend_) backend_->SetTitle(t);
  });
  auto size = [this](const float&) { ApplySize(); };
  Width.Changed.Add(size);
  Height.Changed.Add(size);
  Padding.Changed.Add([this](const Thickness&) { InvalidateLayout(); });
  Background.Changed.Add([this](const auto&) { InvalidateRender(); });
  // The comparison ends a loop: OnStateChanged stores the platform's state in State, which raises
  // this handler again, and the state must not be sent back to the platform it came from.
  State.Changed.Add([this](const WindowState& s) {
    if (backend_ && backend_->State() != s) backend_->SetState(s);
  });
  Topmost.Changed.Add([this](const bool& t) {
    if (backend_ && backend_->Topmost() != t) backend_->SetTopmost(t);
  });
  Alpha.Changed.Add([this](const uint8_t& a) {
    if (backend_) backend_->SetAlpha(a);
  });
  themeToken_ = Style::ThemeApplied().Add([this] { InvalidateRender(); });
}

Window::~Window() {
  *alive_ = false;
  // The handler captures `this`, so it has to be removed before the window is gone.
  Style::ThemeApplied().Remove(themeToken_);
  tooltipTimer_.Cancel();
  // A dialog destroyed without Close would otherwise leave its owner disabled.
  if (dialogOwner_ && !closed_) dialogOwner_->SetEnabledByModal(true);
  // The platform window goes first: it may still talk to its sink while it is destroyed.
  dying_.reset();
  backend_.reset();
  focused_ = captured_ = tooltipElement_ = nullptr;
  hover_.clear();
  popupClosed_ = nullptr;
  popupOwner_ = nullptr;
  if (popup_) popup_->host_ = nullptr;
  popup_.reset();
  if (content_) content_->host_ = nullptr;
  content_.reset();
}

// ElementRemoved runs first, while the old tree is still attached, to drop the pointers into it.
// The old content then goes through Retire because one of its own handlers may have asked for the
// replacement. RaiseAttached comes last, when the new content already has its host.
void Window::ReplaceContent(std::unique_ptr<Element> content) {
  if (content_) {
    ElementRemoved(*content_);
    content_->host_ = nullptr;
    Retire(std::move(content_));
  }
  content_ = std::move(content);
  if (content_) content_->host_ = this;
  InvalidateLayout();
  if (content_) content_->RaiseAttached(*this);
}

// Asks the platform window while there is one, because moves made by the user are not written to
// position_.
PixelPoint Window::Position() const {
  if (backend_) {
    const PixelRect b = backend_->Bounds();
    return {b.X, b.Y};
  }
  return position_;
}

void Window::SetPosition(PixelPoint p) {
  position_ = p;
  // Keeps EnsureBackend from centring the window over a position that was chosen explicitly.
  positionSet_ = true;
  if (backend_) {
    PixelRect b = backend_->Bounds();
    if (b.X == p.X && b.Y == p.Y) return;
    b.X = p.X;
    b.Y = p.Y;
    backend_->SetBounds(b);
  }
}

// Works in pixels. In a work area of 1920 x 1040 at the origin, an 800 x 600 window goes to (560,
// 220). The result is stored through SetPosition and so counts as an explicit position from then
// on.
void Window::CenterOnWorkArea() {
  const PixelRect area = platform_.WorkArea();
  const float scale = Scale();
  const int32_t w = backend_ ? backend_->Bounds().Width : ToPixels(Width.Get(), scale);
  const int32_t h = backend_ ? backend_->Bounds().Height : ToPixels(Height.Get(), scale);
  SetPosition({area.X + (area.Width - w) / 2, area.Y + (area.Height - h) / 2});
}

float Window::Scale() const { return backend_ ? backend_->Scale() : platform_.PrimaryScale(); }

// Without a platform window the requested size becomes the client size directly. With one, only
// the bounds are changed here, and clientSize_ follows when the platform reports the new size to
// OnResized.
void Window::ApplySize() {
  if (!backend_) {
    clientSize_ = {Width.Get(), Height.Get()};
    InvalidateLayout();
    return;
  }
  // Windows of the kit draw their own frame, so outer and client size agree; a window with
  // system chrome gets a client area smaller by the system frame.
  const float scale = backend_->Scale();
  PixelRect b = backend_->Bounds();
  const int32_t w = ToPixels(Width.Get(), scale);
  const int32_t h = ToPixels(Height.Get(), scale);
  if (b.Width == w && b.Height == h) return;
  b.Width = w;
  b.Height = h;
  backend_->SetBounds(b);
}

void Window::EnsureBackend() {
  if (backend_ || closed_) return;
  if (CenterOnScreen && !positionSet_) CenterOnWorkArea();
  // The real scale is known only once the window exists, so the primary monitor's is assumed. A
  // width of 400 DIPs is created as 400 pixels at scale 1; if the window turns out to be at 1.5,
  // ApplySize makes it 600.
  const float scale = platform_.PrimaryScale();
  WindowOptions o;
  o.Title = Title.Get();
  o.Bounds = {position_.X, position_.Y, ToPixels(Width.Get(), scale), ToPixels(Height.Get(), scale)};
  o.SystemChrome = SystemChrome;
  o.Resizable = Resizable;
  o.ShowInTaskbar = ShowInTaskbar;
  o.Transparent = Transparent;
  o.ClickThrough = ClickThrough;
  o.NoActivate = NoActivate;
  o.Topmost = Topmost.Get();
  o.Owner = dialogOwner_ ? dialogOwner_->backend_.get() : nullptr;
  o.Icon = Icon;
  backend_ = platform_.CreateWindow(o, *this);
  if (!backend_) return;
  if (backend_->Scale() != scale) ApplySize();  // opened on a monitor of another scale
  // State, alpha and the modal lock are not part of the options, so values that differ from the
  // defaults are applied after creation.
  if (State.Get() != WindowState::Normal) backend_->SetState(State.Get());
  if (Alpha.Get() != 255) backend_->SetAlpha(Alpha.Get());
  if (modalDisabled_) backend_->SetEnabled(false);
}

void Window::Show() {
  if (closed_) return;
  EnsureBackend();
  if (!backend_) return;
  backend_->Show(!NoActivate);
  InvalidateRender();
  // Opened is raised once per window, not again after Hide and Show. The flag is set first so that
  // a handler calling Show does not raise it a second time.
  if (!everShown_) {
    everShown_ = true;
    Opened.Raise();
  }
}

void Window::Hide() {
  HideTooltip();
  if (backend_) backend_->Hide();
}

bool Window::IsShown() const { return backend_ && backend_->IsShown(); }

void Window::Activate() {
  if (backend_ && !NoActivate) backend_->Activate();
}

// Does not wait for the dialog: it returns after showing it, and `onClosed` reports the end. The
// owner is stored before Show because EnsureBackend passes it to the platform. The weak pointer
// lets Close find out whether the owner still exists.
void Window::ShowDialog(Window* owner, std::function<void()> onClosed) {
  if (closed_) return;
  dialogOwner_ = owner;
  ownerAlive_ = owner ? std::weak_ptr<bool>(owner->alive_) : std::weak_ptr<bool>();
  dialogClosed_ = std::move(onClosed);
  if (owner) owner->SetEnabledByModal(false);
  Show();
}

void Window::SetEnabledByModal(bool enabled) {
  // Kept as a flag as well, because the platform window may not exist yet; EnsureBackend applies
  // it later, and OnPointer and OnKey test it themselves.
  modalDisabled_ = !enabled;
  if (!enabled) {
    HideTooltip();
    CaptureElement(nullptr);
  }
  if (backend_) backend_->SetEnabled(enabled);
}

// ClosingRequested can refuse by returning false. Close itself does not ask.
void Window::RequestClose() {
  if (ClosingRequested && !ClosingRequested()) return;
  Close();
}

void Window::Close() {
  if (closed_) return;
  closed_ = true;
  ReportClosed();
  HideTooltip();
  CaptureElement(nullptr);
  // The owner is enabled before this window goes, so that the system hands the activation
  // back to it and not to some other program.
  Window* owner = ownerAlive_.lock() ? dialogOwner_ : nullptr;
  if (owner) owner->SetEnabledByModal(true);
  dialogOwner_ = nullptr;
  if (backend_) {
    backend_->Hide();
    // Close may run inside the platform window's own callback (a click on a close button):
    // destroy it from the loop, after that callback has returned.
    dying_ = std::move(backend_);
    if (Dispatcher* d = Dispatcher::Current()) {
      std::weak_ptr<bool> alive = alive_;
      d->Post([this, alive] {
        if (alive.lock()) dying_.reset();
      });
    } else {
      dying_.reset();
    }
  }
  if (owner) owner->Activate();
  Closed.Raise();
  if (auto done = std::move(dialogClosed_)) {
    dialogClosed_ = nullptr;
    if (Dispatcher* d = Dispatcher::Current())
      d->Post(std::move(done));
    else
      done();
  }
}

// ---------------------------------------------------------------------------------------
// Layout and painting

void Window::InvalidateLayout() {
  layoutValid_ = false;
  if (!TracksChanges) changedAll_ = true;  // a tracking window learns the change from the layout
  if (backend_) backend_->Invalidate();
}

void Window::InvalidateRender() {
  // A change that is not an element's own (the theme, the focus look) may show inside a kept
  // layer: every layer is drawn again.
  if (content_) content_->DropLayers();
  if (popup_) popup_->DropLayers();
  RedrawAll();
}

void Window::RedrawAll() {
  changedAll_ = true;
  if (backend_) backend_->Invalidate();
}

namespace {

// What a frame redraws around a change: anti-aliased edges and rounding to pixels.
constexpr float kChangeMargin = 2;
// More separate rectangles than this are drawn as the one around them all.
constexpr size_t kMaxChangedRects = 8;

bool Touch(const Rect& a, const Rect& b) {
  return a.X <= b.Right() && b.X <= a.Right() && a.Y <= b.Bottom() && b.Y <= a.Bottom();
}

Rect Around(const Rect& a, const Rect& b) {
  const float x = std::min(a.X, b.X), y = std::min(a.Y, b.Y);
  return {x, y, std::max(a.Right(), b.Right()) - x, std::max(a.Bottom(), b.Bottom()) - y};
}

// Adds `r` to a set of rectangles that touch none of each other, merging as it goes.
void AddMerged(std::vector<Rect>& set, Rect r) {
  if (!(r.Width > 0 && r.Height > 0)) return;
  r = {r.X - kChangeMargin, r.Y - kChangeMargin, r.Width + 2 * kChangeMargin, r.Height + 2 * kChangeMargin};
  for (size_t i = 0; i < set.size();) {
    if (Touch(set[i], r)) {
      r = Around(set[i], r);
      set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  set.push_back(r);
  if (set.size() > kMaxChangedRects) {
    Rect all = set.front();
    for (const Rect& s : set) all = Around(all, s);
    set.assign(1, all);
  }
}

// What the visible part of `e`'s subtree covers (see Window::TracksChanges).
void Covered(const Element& e, std::vector<Rect>& out) {
  if (!e.IsVisible.Get()) return;
  if (e.ChildCount() == 0 || e.Background.Get()) AddMerged(out, e.Bounds());
  for (size_t i = 0; i < e.ChildCount(); ++i) Covered(*e.ChildAt(i), out);
}

}  // namespace

void Window::InvalidateRender(const Element& e) {
  if (!TracksChanges) return RedrawAll();
  std::vector<Rect> rects;
  if (e.ChildCount() == 0) AddMerged(rects, e.Bounds());  // visible or not: it may just have gone
  for (size_t i = 0; i < e.ChildCount(); ++i) Covered(*e.ChildAt(i), rects);
  if (e.ChildCount() != 0 && e.Background.Get()) AddMerged(rects, e.Bounds());
  AddChanged(rects);
  if (backend_) backend_->Invalidate();
}

void Window::AddChanged(const std::vector<Rect>& rects) {
  for (const Rect& r : rects) AddMerged(changed_, r);
}

void Window::UpdateLayout() {
  if (layoutValid_ || !content_) return;
  layoutValid_ = true;
  const Thickness p = Padding.Get();
  const Size inner{std::max(0.0f, clientSize_.Width - p.Horizontal()),
                   std::max(0.0f, clientSize_.Height - p.Vertical())};
  content_->Measure(inner);
  content_->Arrange({p.Left, p.Top, inner.Width, inner.Height});
  ArrangePopup();
  if (TracksChanges) {
    // Whatever moved is redrawn where it was and where it is now.
    AddChanged(covered_);
    covered_.clear();
    Covered(*content_, covered_);
    AddChanged(covered_);
  }
}

FrameRegion Window::PrepareFrame() {
  UpdateLayout();
  FrameRegion region;
  if (TracksChanges) {
    Rect box;
    for (const Rect& r : covered_) box = box.Width > 0 ? Around(box, r) : r;
    region.Covered = box;
  }
  if (!TracksChanges || changedAll_ || popup_ || !tooltipText_.empty()) {
    changedAll_ = false;
    changed_.clear();
    return region;
  }
  region.Whole = false;
  const Rect client{0, 0, clientSize_.Width, clientSize_.Height};
  for (const Rect& r : changed_) {
    const float x = std::max(r.X, 0.0f), y = std::max(r.Y, 0.0f);
    const float right = std::min(r.Right(), client.Width), bottom = std::min(r.Bottom(), client.Height);
    if (right > x && bottom > y) region.Rects.push_back({x, y, right - x, bottom - y});
  }
  changed_.clear();
  return region;
}

// Prefers the place below the anchor. In a window 300 high, with the anchor at 250 to 280, a popup
// 100 high would end at 380, so it goes above and starts at 150. If it does not fit there either,
// it is moved up just far enough to end at the window's bottom edge.
void Window::ArrangePopup() {
  if (!popup_) return;
  popup_->Measure(clientSize_);
  const Size want = popup_->DesiredSize();
  const float w = std::min(want.Width, clientSize_.Width);
  const float h = std::min(want.Height, clientSize_.Height);
  float x = std::clamp(popupAnchor_.X, 0.0f, std::max(0.0f, clientSize_.Width - w));
  float y = popupAnchor_.Bottom();
  if (y + h > clientSize_.Height)
    y = popupAnchor_.Y - h >= 0 ? popupAnchor_.Y - h : std::max(0.0f, clientSize_.Height - h);
  popup_->Arrange({x, y, w, h});
}

void Window::OpenPopup(Element& owner, std::unique_ptr<Element> popup, const Rect& anchor,
                       std::function<void()> onClosed) {
  // The old popup's callback runs here, before the new popup is stored, so the two never share
  // state.
  ClosePopup();
  if (!popup) return;
  popup_ = std::move(popup);
  popup_->host_ = this;
  popupOwner_ = &owner;
  popupAnchor_ = anchor;
  popupClosed_ = std::move(onClosed);
  InvalidateLayout();
}

// Everything is moved out of the members before the callback runs last, so the callback may open
// another popup. With popup_ already empty, ElementRemoved does not try to close it again.
void Window::ClosePopup() {
  if (!popup_) return;
  std::unique_ptr<Element> popup = std::move(popup_);
  ElementRemoved(*popup);
  popup->host_ = nullptr;
  popupOwner_ = nullptr;
  auto closed = std::move(popupClosed_);
  popupClosed_ = nullptr;
  Retire(std::move(popup));
  InvalidateLayout();
  if (closed) closed();
}

void Window::OnPaint(DrawingContext& dc) {
  UpdateLayout();
  if (const auto& bg = Background.Get(); bg && bg->A != 0)
    dc.FillRectangle({0, 0, clientSize_.Width, clientSize_.Height}, *bg);
  if (content_) content_->Render(dc);
  if (popup_) popup_->Render(dc);
  DrawTooltip(dc);
  ReportShown();
}

namespace {

// The visible named elements of the subtree, in screen pixels.
void CollectShown(const Element& e, PixelPoint origin, float scale, std::vector<ShownElement>& out) {
  if (!e.IsVisible.Get()) return;
  if (!e.Name.empty()) {
    const Rect b = e.Bounds();
    out.push_back({e.Name, origin.X + static_cast<int>(std::lround(b.X * scale)),
                   origin.Y + static_cast<int>(std::lround(b.Y * scale)), static_cast<int>(std::lround(b.Width * scale)),
                   static_cast<int>(std::lround(b.Height * scale))});
  }
  for (size_t i = 0; i < e.ChildCount(); ++i) CollectShown(*e.ChildAt(i), origin, scale, out);
}

}  // namespace

void Window::ReportClosed() {
  UiObserver* observer = InstalledUiObserver();
  if (!observer || lastShown_.empty()) return;
  observer->WindowClosed(Title.Get());
}

void Window::ReportShown() {
  UiObserver* observer = InstalledUiObserver();
  if (!observer || !content_ || !backend_) return;
  std::vector<ShownElement> shown;
  CollectShown(*content_, Position(), Scale(), shown);
  std::string title = Title.Get();
  if (shown == lastShown_ && (shown.empty() || title == lastShownTitle_)) return;
  lastShown_ = std::move(shown);
  lastShownTitle_ = std::move(title);
  if (!lastShown_.empty()) observer->ElementsShown(lastShownTitle_, lastShown_);
}

// Width and Height keep the requested size; layout works from the size reported here.
void Window::OnResized(Size clientSize, float scale) {
  clientSize_ = clientSize;
  scale_ = scale;
  InvalidateLayout();
}

void Window::OnStateChanged(WindowState state) { State.Set(state); }

void Window::OnActivated(bool active) { IsActive.Set(active); }

// ---------------------------------------------------------------------------------------
// Input

bool Window::Contains(const Element& subtree, const Element* e) const {
  // The element itself counts as contained. Null gives false, so callers can pass focused_ or
  // captured_ without testing it.
  for (; e; e = e->Parent())
    if (e == &subtree) return true;
  return false;
}

// A disabled element is skipped, but the walk goes on to its parents. Handled ends it, and Source
// keeps naming the element where it began.
template <typename Args, typename Call>
void Window::Bubble(Element* from, Args& args, Call call) {
  args.Source = from;
  // An element removed by a handler loses its parent (and is kept alive until the routing
  // ends), so the walk stops there.
  for (Element* e = from; e && !args.Handled; e = e->Parent())
    if (e->IsEffectivelyEnabled()) call(*e, args);
}

void Window::OnPointer(const PointerEvent& e) {
  if (closed_ || modalDisabled_ || !content_) return;
  UpdateLayout();
  ++routing_;
  lastPointer_ = e.Position;
  PointerArgs args{e};
  auto target = [&] { return captured_ ? captured_ : PointerOverElement(); };
  switch (e.Type) {
    case PointerEvent::Kind::Left:
      hover_.empty() ? void() : UpdateHover({-kInfinity, -kInfinity});
      HideTooltip();
      break;
    case PointerEvent::Kind::Moved:
      UpdateHover(e.Position);
      Bubble(target(), args, [](Element& el, PointerArgs& a) {
        el.OnPointerMoved(a);
        if (!a.Handled) el.PointerMoved.Raise(a);
      });
      UpdateTooltip();
      break;
    case PointerEvent::Kind::Pressed: {
      if (focusVisible_) {
        focusVisible_ = false;
        InvalidateRender();
      }
      HideTooltip();
      UpdateHover(e.Position);
      {
        const Native::TimePoint now = Native::MonotonicClock::now();
        const bool second = lastClickCount_ == 1 && e.Button == lastPressButton_ &&
                            now - lastPressAt_ <= kDoubleTapTime &&
                            std::abs(e.Position.X - lastPressAtPoint_.X) <= kDoubleTapDistance &&
                            std::abs(e.Position.Y - lastPressAtPoint_.Y) <= kDoubleTapDistance;
        args.ClickCount = second ? 2 : 1;
        lastClickCount_ = args.ClickCount;
        lastPressAt_ = now;
        lastPressAtPoint_ = e.Position;
        lastPressButton_ = e.Button;
      }
      Element* hit = target();
      if (popup_ && !captured_ && !Contains(*popup_, hit)) {
        // A press outside the popup only closes it.
        ClosePopup();
        UpdateHover(e.Position);
        break;
      }
      for (Element* f = hit; f; f = f->Parent())
        if (f->Focusable && f->IsEffectivelyEnabled()) {
          FocusElement(f);
          break;
        }
      Bubble(hit, args, [](Element& el, PointerArgs& a) {
        el.OnPointerPressed(a);
        if (!a.Handled) el.PointerPressed.Raise(a);
      });
      break;
    }
    case PointerEvent::Kind::Released:
      UpdateHover(e.Position);
      Bubble(target(), args, [](Element& el, PointerArgs& a) {
        el.OnPointerReleased(a);
        if (!a.Handled) el.PointerReleased.Raise(a);
      });
      break;
    case PointerEvent::Kind::Wheel:
      UpdateHover(e.Position);
      Bubble(target(), args, [](Element& el, PointerArgs& a) { el.PointerWheelChanged.Raise(a); });
      break;
  }
  if (--routing_ == 0) retired_.clear();
}

void Window::OnKey(const KeyEvent& e) {
  if (closed_ || modalDisabled_) return;
  ++routing_;
  KeyArgs args{e};
  if (e.Down && !focusVisible_) {
    focusVisible_ = true;
    InvalidateRender();
  }
  Element* from = focused_ ? focused_ : content_.get();
  if (from)
    Bubble(from, args, [&e](Element& el, KeyArgs& a) {
      if (e.Down) {
        el.OnKeyDown(a);
        if (!a.Handled) el.KeyDown.Raise(a);
      } else {
        el.OnKeyUp(a);
        if (!a.Handled) el.KeyUp.Raise(a);
      }
    });
  if (!args.Handled && e.Down && e.VirtualKey == kEscapeKey && popup_) {
    ClosePopup();
    args.Handled = true;
  }
  if (!args.Handled) (e.Down ? KeyDown : KeyUp).Raise(args);
  if (--routing_ == 0) retired_.clear();
}

void Window::OnCloseRequested() { RequestClose(); }

void Window::OnCaptureLost() {
  if (Element* lost = captured_) {
    // Cleared before the call, so the handler finds no capture and may take a new one.
    captured_ = nullptr;
    lost->OnCaptureLost();
  }
}

// Compares the old and new paths from the hit element to the root. When the pointer moves from one
// button to its neighbour in the same panel, the first is left and the second entered, while the
// panel is on both paths and hears nothing.
void Window::UpdateHover(Point p) {
  std::vector<Element*> next;
  Element* hit = popup_ ? popup_->HitTest(p) : nullptr;
  if (!hit && content_) hit = content_->HitTest(p);
  for (Element* e = hit; e; e = e->Parent()) next.push_back(e);
  if (next == hover_) return;
  const std::vector<Element*> previous = std::move(hover_);
  // Updated before the handlers run, so they see the new state; the loops use local copies because
  // a handler may change hover_.
  hover_ = next;
  auto has = [](const std::vector<Element*>& v, Element* e) {
    return std::find(v.begin(), v.end(), e) != v.end();
  };
  for (Element* e : previous)  // innermost first
    if (!has(next, e)) {
      e->IsPointerOver.Set(false);
      e->OnPointerOverChanged();
      e->PointerExited.Raise();
    }
  for (auto it = next.rbegin(); it != next.rend(); ++it)  // outermost first
    if (!has(previous, *it)) {
      (*it)->IsPointerOver.Set(true);
      (*it)->OnPointerOverChanged();
      (*it)->PointerEntered.Raise();
    }
}

// Null clears the focus. False means the element was refused and the focus is unchanged.
bool Window::FocusElement(Element* e) {
  if (e && (!e->Focusable || !e->IsEffectivelyEnabled() || e->GetWindow() != this)) return false;
  if (focused_ == e) return true;
  focused_ = e;
  InvalidateRender();
  return true;
}

// The platform is told only when capture begins or ends, not when it passes between elements. Only
// such a hand-over notifies the previous holder; callers passing null do that themselves where it
// is needed.
void Window::CaptureElement(Element* e) {
  if (captured_ == e) return;
  Element* previous = captured_;
  captured_ = e;
  if (backend_ && (previous == nullptr) != (e == nullptr)) backend_->SetCapture(e != nullptr);
  if (previous && e) previous->OnCaptureLost();
}

// Clears the window's pointers into the subtree. The parent links inside it must still be intact,
// since Contains climbs them.
void Window::ElementRemoved(Element& e) {
  if (popup_ && &e != popup_.get() && Contains(e, popupOwner_)) ClosePopup();
  if (Contains(e, focused_)) focused_ = nullptr;
  if (Contains(e, captured_)) {
    Element* lost = captured_;
    CaptureElement(nullptr);
    lost->OnCaptureLost();
  }
  if (Contains(e, tooltipElement_)) HideTooltip();
  // Only the flag is reset here; ElementLostInput also raises the exit events.
  std::erase_if(hover_, [&](Element* h) {
    if (!Contains(e, h)) return false;
    h->IsPointerOver.Set(false);
    return true;
  });
}

void Window::ElementLostInput(Element& e) {
  if (popup_ && Contains(e, popupOwner_)) ClosePopup();
  if (Contains(e, focused_)) focused_ = nullptr;
  if (Contains(e, captured_)) {
    Element* lost = captured_;
    CaptureElement(nullptr);
    lost->OnCaptureLost();
  }
  if (Contains(e, tooltipElement_)) HideTooltip();
  // Collected first and notified afterwards, because a handler may change hover_ while erase_if is
  // still working on it.
  std::vector<Element*> gone;
  std::erase_if(hover_, [&](Element* h) {
    if (!Contains(e, h)) return false;
    gone.push_back(h);
    return true;
  });
  for (Element* h : gone) {
    h->IsPointerOver.Set(false);
    h->OnPointerOverChanged();
    h->PointerExited.Raise();
  }
}

// Outside of event routing the element is freed at once, with the parameter.
void Window::Retire(std::unique_ptr<Element> e) {
  if (routing_ > 0) retired_.push_back(std::move(e));
}

// ---------------------------------------------------------------------------------------
// Tooltips

void Window::UpdateTooltip() {
  Element* owner = nullptr;
  // The path runs from the innermost element outwards, so the closest one with a text wins.
  for (Element* e : hover_)
    if (!e->Tooltip.Get().empty()) {
      owner = e;
      break;
    }
  // Moves within the same owner neither restart the delay nor shift a tooltip already showing.
  if (owner == tooltipElement_) return;
  HideTooltip();
  tooltipElement_ = owner;
  Dispatcher* d = Dispatcher::Current();
  if (!owner || !d) return;
  // Text and position are read when the delay ends, so the tooltip appears where the pointer is by
  // then.
  tooltipTimer_ = d->StartTimer(kTooltipDelay, [this] {
    if (!tooltipElement_) return;
    tooltipText_ = tooltipElement_->Tooltip.Get();
    tooltipAt_ = lastPointer_;
    InvalidateRender();
  }, false);
}

void Window::HideTooltip() {
  tooltipTimer_.Cancel();
  tooltipElement_ = nullptr;
  // A non-empty text means that the tooltip is showing; only then is a repaint needed.
  if (!tooltipText_.empty()) {
    tooltipText_.clear();
    InvalidateRender();
  }
}

void Window::DrawTooltip(DrawingContext& dc) {
  if (tooltipText_.empty()) return;
  TextMeasurer& text = platform_.Text();
  const float w = text.MeasureWidth(tooltipText_, kTooltipFont) + 2 * kTooltipPad;
  // Half the padding above and half below, against the full padding on the left and right.
  const float h = text.LineHeight(kTooltipFont) + kTooltipPad;
  float x = tooltipAt_.X + kTooltipOffset.X;
  float y = tooltipAt_.Y + kTooltipOffset.Y;
  // Inside the client area: a tooltip that would leave it goes above or left of the pointer.
  if (x + w > clientSize_.Width) x = std::max(0.0f, clientSize_.Width - w);
  // With a client height of 300, the pointer at 280 and a box 22 high, 280 + 20 + 22 = 322 is too
  // low, so the box starts at 280 - 22 - 4 = 254.
  if (y + h > clientSize_.Height) y = std::max(0.0f, tooltipAt_.Y - h - 4);
  const Rect box{x, y, w, h};
  dc.FillRectangle(box, kTooltipBack);
  dc.StrokeRectangle(box, 1, kTooltipEdge);
  dc.DrawTextLine(tooltipText_, kTooltipFont, {x + kTooltipPad, y + kTooltipPad / 2}, kTooltipText);
}

}  // namespace Korvalin::Ui
