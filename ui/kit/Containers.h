#pragma once
// Containers of the settings shell and pages: ScrollViewer (vertical), Carousel (one page at a
// time with a slide between pages), TabControl, NavigationDrawer (a panel that slides in from
// the left over the main content) and SnackbarHost (short messages in a bar at the bottom).
//
// Threads: the UI thread only.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "native/Timer.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

enum class ScrollBarVisibility { Disabled, Auto, Visible };

// Scrolls one content vertically. The content gets the viewer's width (less the bar while the
// bar shows) and its own height; with the bar Disabled it gets the viewer's height and does
// not scroll. VerticalOffset is held within 0..ScrollableHeight. The wheel scrolls by
// kWheelStep per notch (and is left to an outer viewer at either end); the thumb drags with
// the pointer captured; a press on the bar beside the thumb scrolls a page.
class ScrollViewer : public Element {
 public:
  ScrollViewer();
  Property<float> VerticalOffset{0};
  Property<ScrollBarVisibility> VerticalScrollBarVisibility{ScrollBarVisibility::Auto};
  template <typename T>
  T& SetContent(std::unique_ptr<T> content) {
    T& ref = *content;
    ClearChildren();
    AddChild(std::move(content));
    return ref;
  }
  Element* Content() const { return ChildCount() ? ChildAt(0) : nullptr; }
  void ScrollToTop() { VerticalOffset.Set(0); }
  float ExtentHeight() const { return extent_; }
  float ViewportHeight() const { return viewport_; }
  float ScrollableHeight() const { return std::max(0.0f, extent_ - viewport_); }
  bool IsBarShown() const { return barShown_; }
  Rect ThumbRect() const;

  static constexpr float kBarWidth = 10;
  static constexpr float kWheelStep = 48;
  static constexpr float kMinThumb = 24;

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnPointerMoved(PointerArgs& a) override;
  void OnPointerReleased(PointerArgs& a) override;
  void OnCaptureLost() override { dragging_ = false; }

 private:
  bool WantsBar(float extent, float viewport) const;
  float extent_ = 0;
  float viewport_ = 0;
  bool barShown_ = false;
  bool dragging_ = false;
  float dragStartY_ = 0;
  float dragStartOffset_ = 0;
};

// Shows the page at SelectedIndex. A change of the index slides the new page in and the old
// one out (kSlideDuration, circular ease-out for both; towards the left when the index grows)
// unless the carousel carries the style class "notransitions" or is in no window. An index
// outside the pages is refused (the shown page stays). The carousel owns the visibility of its
// pages: only the shown page, and during a slide the page leaving, are visible.
class Carousel : public Element {
 public:
  Carousel();
  template <typename T>
  T& AddPage(std::unique_ptr<T> page) {
    T& ref = *page;
    AddChild(std::move(page));
    UpdateVisibility();
    return ref;
  }
  size_t PageCount() const { return ChildCount(); }
  Element* Page(size_t i) const { return i < ChildCount() ? ChildAt(i) : nullptr; }
  Property<int> SelectedIndex{0};
  bool IsSliding() const { return slide_.IsRunning(); }
  double SlideProgress() const { return slide_.IsRunning() ? slide_.Eased() : 1; }
  int LeavingIndex() const { return leaving_; }

  static constexpr Native::Duration kSlideDuration = std::chrono::milliseconds(250);

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;

 private:
  void UpdateVisibility();
  Transition slide_;
  int shown_ = 0;
  int leaving_ = -1;
  int direction_ = 1;  // +1: the new page comes from the right
};

// Headers in a strip at the top, the selected tab's content below. Left/Right move the
// selection while the control has the focus. The headers' side padding narrows (down to
// kMinHeaderPadding) so that the strip fits the control; a strip wider even then scrolls so
// that the selected header is in view, the headers outside clipped (a click on one partly in
// view selects it and brings it in).
class TabControl : public Element {
 public:
  TabControl();
  template <typename T>
  T& AddTab(std::string header, std::unique_ptr<T> content) {
    T& ref = *content;
    AddTabElement(std::move(header), std::move(content));
    return ref;
  }
  size_t TabCount() const { return headers_.size(); }
  Element* TabContent(size_t i) const { return i < contents_.size() ? contents_[i] : nullptr; }
  Property<int> SelectedIndex{0};
  Rect HeaderRect(size_t i) const;

  static constexpr float kHeaderHeight = 40;
  static constexpr float kHeaderPadding = 16;
  static constexpr float kMinHeaderPadding = 6;

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;

 private:
  void AddTabElement(std::string header, std::unique_ptr<Element> content);
  void UpdateVisibility();
  void Recolour();
  void ScrollSelectedHeaderIntoView(float width);
  // The side padding of every header for a control `width` wide.
  float HeaderPadding(float width) const;
  float padding_ = kHeaderPadding;
  float headerOffset_ = 0;  // how far the strip is scrolled to the left
  std::vector<TextBlock*> headers_;
  std::vector<Element*> contents_;
  ThemeListener theme_;
};

// The main content with a drawer that slides in from the left over it (kSlideDuration,
// circular ease-out) while IsOpen, above a scrim that dims the main content; a press on the
// scrim or Escape closes it.
class NavigationDrawer : public Element {
 public:
  NavigationDrawer();
  Property<bool> IsOpen{false};
  Property<float> DrawerWidth{256};
  template <typename T>
  T& SetDrawerContent(std::unique_ptr<T> content) {
    T& ref = *content;
    drawer_->SetChild(std::move(content));
    return ref;
  }
  template <typename T>
  T& SetMainContent(std::unique_ptr<T> content) {
    T& ref = *content;
    main_->SetChild(std::move(content));
    return ref;
  }
  Element* DrawerPanel() const { return drawer_; }
  double OpenProgress() const { return open_; }
  bool IsSliding() const { return slide_.IsRunning(); }

  static constexpr Native::Duration kSlideDuration = std::chrono::milliseconds(250);

 protected:
  void ArrangeOverride(const Rect& content) override;
  void OnKeyDown(KeyArgs& a) override;

 private:
  void Apply(double open);
  Border* main_ = nullptr;
  Element* scrim_ = nullptr;
  Border* drawer_ = nullptr;
  Transition slide_;
  double open_ = 0;
  ThemeListener theme_;
};

// The content, and over its bottom a bar with one short message at a time: Show queues a
// message; each shows for its duration, then the next. Dismiss ends the one shown.
class SnackbarHost : public Element {
 public:
  SnackbarHost();
  template <typename T>
  T& SetContent(std::unique_ptr<T> content) {
    T& ref = *content;
    content_->SetChild(std::move(content));
    return ref;
  }
  void Show(std::string message, Native::Duration duration = std::chrono::seconds(3));
  void Dismiss();
  // The message shown now, or empty.
  const std::string& CurrentMessage() const { return current_; }
  size_t QueuedCount() const { return queue_.size(); }
  Element* Bar() const { return bar_; }

 private:
  void ShowNext();
  Border* content_ = nullptr;
  Border* bar_ = nullptr;
  TextBlock* text_ = nullptr;
  std::deque<std::pair<std::string, Native::Duration>> queue_;
  std::string current_;
  TimerHandle timer_;
  ThemeListener theme_;
};

}  // namespace Korvalin::Ui
