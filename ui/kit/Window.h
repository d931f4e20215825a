#pragma once
// A top-level window of the kit: the root of an element tree and the WindowSink of one
// platform window. It lays the tree out in its client area (DIPs), paints it, and routes
// input: pointer events to the topmost visible, enabled, hit-testable element under the
// pointer (or the element holding the capture) and up to the root; key events to the focused
// element and up to the root, then to the window's own KeyDown/KeyUp. It tracks the element
// under the pointer (PointerEntered/Exited, IsPointerOver) and shows tooltips: after a short
// hover the nearest tooltip text is drawn as a small box inside the window, near the pointer.
//
// The popup layer holds at most one element above the content, inside the window (a combo
// box's list): it is laid out below its anchor (above it when there is no room below), drawn
// and hit-tested before the content, and closed by a press outside it (the press goes no
// further), by Escape when nothing handled the key, or when its owner leaves the tree, hides
// or is disabled.
//
// The platform window is created at the first Show; options set before then (chrome,
// transparency, click-through, no-activate, task bar, owner) take effect there. Position and
// bounds are physical pixels; sizes DIPs. A window is shown, hidden and closed any number of
// times until Close; after Close it cannot be shown again.
//
// A test hook, off unless the environment variable KORVALIN_UI_TRACE is "1": after each paint
// whose layout or position changed, the window prints one line per visible named element to
// standard output, flushed at once, for the real-window tests to find what to click:
//   element <name> <x> <y> <width> <height> <window title>
//   closed <window title>                      when a traced window closes
// in screen pixels (windows without system chrome, whose client area is the whole window).
//
// Threads: the UI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Event.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Element.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Property.h"
#include "ui/kit/UiObserver.h"

namespace Korvalin::Ui {

class Window : public WindowSink {
 public:
  Window();  // on the platform of Dispatcher::Current()
  explicit Window(Platform& platform);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Platform& GetPlatform() const { return platform_; }

  // --- Content
  template <typename T>
  T& SetContent(std::unique_ptr<T> content) {
    T& ref = *content;
    ReplaceContent(std::move(content));
    return ref;
  }
  Element* Content() const { return content_.get(); }
  Element* FindName(std::string_view name) const { return content_ ? content_->FindName(name) : nullptr; }
  template <typename T>
  T* FindName(std::string_view name) const {
    return dynamic_cast<T*>(FindName(name));
  }

  // --- Properties
  Property<std::string> Title;
  // Client size in DIPs: the requested size; the platform window follows it.
  Property<float> Width{640};
  Property<float> Height{480};
  Property<Thickness> Padding;
  Property<std::optional<Color>> Background;
  Property<WindowState> State{WindowState::Normal};
  Property<bool> Topmost{false};
  Property<bool> IsActive{false};  // set by the platform
  Property<uint8_t> Alpha{255};    // whole-window alpha on top of per-pixel alpha

  // Options of the platform window, read at the first Show.
  bool SystemChrome = false;
  bool Resizable = false;
  bool ShowInTaskbar = true;
  bool Transparent = false;
  bool ClickThrough = false;
  bool NoActivate = false;
  bool CenterOnScreen = true;  // else at Position()
  // The window tells its backend which parts changed (WindowSink::PrepareFrame), so a large
  // window that shows little (the overlay over a game) redraws only that. What an element
  // covers is then its bounds when it has no children or a background (a panel without a
  // background draws nothing itself), and nothing may draw outside its bounds. Set before
  // the content.
  bool TracksChanges = false;
  const Bitmap* Icon = nullptr;

  // Screen position of the window's top-left corner, physical pixels.
  PixelPoint Position() const;
  void SetPosition(PixelPoint p);
  // Centres the window on the primary screen's work area.
  void CenterOnWorkArea();
  float Scale() const;
  Size ClientSize() const { return clientSize_; }

  // --- Life
  void Show();
  void Hide();
  bool IsShown() const;
  // Shows the window as a modal dialog of `owner` (disabled until this one closes); without
  // an owner as an ordinary window. `onClosed` runs on the UI thread after the close, as a
  // posted step, so it may destroy this window.
  void ShowDialog(Window* owner, std::function<void()> onClosed);
  void Activate();
  void Close();
  bool IsClosed() const { return closed_; }
  // The user or the system asks to close (Alt+F4, the task bar, a title bar's close
  // button through RequestClose). Without a handler the window closes; with one, the
  // handler decides (true: close; false: keep it, e.g. hidden to the tray).
  std::function<bool()> ClosingRequested;
  void RequestClose();

  Event<> Opened;
  Event<> Closed;
  Event<KeyArgs&> KeyDown;  // after the focused element and its ancestors left it unhandled
  Event<KeyArgs&> KeyUp;

  // --- Layout and input state
  void UpdateLayout();
  Element* FocusedElement() const { return focused_; }
  // False from a pointer press until the next key goes down: focus looks show for the
  // keyboard only, so a clicked control keeps no halo.
  bool FocusVisible() const { return focusVisible_; }
  Element* CapturedElement() const { return captured_; }
  Element* PointerOverElement() const { return hover_.empty() ? nullptr : hover_.front(); }
  // The tooltip text shown now, or empty.
  const std::string& ShownTooltip() const { return tooltipText_; }
  WindowBackend* Backend() const { return backend_.get(); }

  // --- Called by elements
  void InvalidateLayout();
  void InvalidateRender();
  // `e` (with what it holds) looks different where it is.
  void InvalidateRender(const Element& e);
  bool FocusElement(Element* e);
  void CaptureElement(Element* e);
  void ElementRemoved(Element& e);     // `e` and its subtree leave the tree
  void ElementLostInput(Element& e);   // `e` became invisible or disabled
  void Retire(std::unique_ptr<Element> e);

  // --- WindowSink
  FrameRegion PrepareFrame() override;
  void OnPaint(DrawingContext& context) override;
  void OnPointer(const PointerEvent& e) override;
  void OnKey(const KeyEvent& e) override;
  void OnCloseRequested() override;
  void OnResized(Size clientSize, float scale) override;
  void OnStateChanged(WindowState state) override;
  void OnActivated(bool active) override;
  void OnCaptureLost() override;

  // --- Popup layer
  // Opens `popup` for `owner` below `anchor` (client DIPs), closing any other popup first.
  // `onClosed` runs when it closes, whatever closes it.
  void OpenPopup(Element& owner, std::unique_ptr<Element> popup, const Rect& anchor,
                 std::function<void()> onClosed = {});
  void ClosePopup();
  Element* Popup() const { return popup_.get(); }
  Element* PopupOwner() const { return popupOwner_; }

  // How long the pointer rests before a tooltip shows.
  static constexpr Native::Duration kTooltipDelay = std::chrono::milliseconds(500);
  // How close in time and place a second press must follow the first to make a double tap
  // (the Windows defaults).
  static constexpr Native::Duration kDoubleTapTime = std::chrono::milliseconds(500);
  static constexpr float kDoubleTapDistance = 4;

 private:
  void ReplaceContent(std::unique_ptr<Element> content);
  // Draws everything at the next frame, keeping the elements' layers.
  void RedrawAll();
  void AddChanged(const std::vector<Rect>& rects);
  void EnsureBackend();
  // Tell the installed UI observer (ui/kit/UiObserver.h) what this window shows.
  void ReportShown();
  void ReportClosed();
  void ApplySize();
  void SetEnabledByModal(bool enabled);
  void UpdateHover(Point p);
  void UpdateTooltip();
  void HideTooltip();
  void DrawTooltip(DrawingContext& dc);
  template <typename Args, typename Call>
  void Bubble(Element* from, Args& args, Call call);
  bool Contains(const Element& subtree, const Element* e) const;

  Platform& platform_;
  std::unique_ptr<WindowBackend> backend_;
  std::unique_ptr<Element> content_;
  Size clientSize_;
  float scale_ = 1;
  PixelPoint position_;
  bool positionSet_ = false;
  bool layoutValid_ = false;
  // With TracksChanges: what changed since the last frame, and what the content covered at
  // the last layout.
  bool changedAll_ = true;
  std::vector<Rect> changed_;
  std::vector<Rect> covered_;
  std::vector<ShownElement> lastShown_;  // as last reported to the UI observer
  std::string lastShownTitle_;
  bool closed_ = false;
  bool everShown_ = false;
  bool modalDisabled_ = false;  // a modal dialog of ours is open

  Element* focused_ = nullptr;
  bool focusVisible_ = true;
  Element* captured_ = nullptr;
  std::vector<Element*> hover_;  // the element under the pointer, then its ancestors
  int routing_ = 0;              // depth of input routing in progress
  std::vector<std::unique_ptr<Element>> retired_;

  Window* dialogOwner_ = nullptr;
  std::function<void()> dialogClosed_;
  std::weak_ptr<bool> ownerAlive_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<WindowBackend> dying_;  // closed, destroyed from the loop

  void ArrangePopup();
  std::unique_ptr<Element> popup_;
  Element* popupOwner_ = nullptr;
  Rect popupAnchor_;
  std::function<void()> popupClosed_;
  Event<>::Token themeToken_ = 0;

  TimerHandle tooltipTimer_;
  Element* tooltipElement_ = nullptr;
  std::string tooltipText_;
  Point tooltipAt_;
  Point lastPointer_;

  // The last press, for double taps.
  Native::TimePoint lastPressAt_{};
  Point lastPressAtPoint_;
  MouseButton lastPressButton_ = MouseButton::None;
  int lastClickCount_ = 0;
};

}  // namespace Korvalin::Ui
