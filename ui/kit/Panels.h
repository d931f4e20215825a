#pragma once
// Layout containers: Panel (the common child list), Grid, StackPanel, DockPanel and Canvas,
// the single-child Border, and ContentControl / UserControl, the base of composite views.
//
// Threads: the UI thread only.
#include <memory>
#include <utility>
#include <vector>

#include "ui/kit/Element.h"

namespace Korvalin::Ui {

class Panel : public Element {
 public:
  // Adds `child` at the end (drawn last, on top) and returns it.
  template <typename T>
  T& Add(std::unique_ptr<T> child) {
    T& ref = *child;
    AddChild(std::move(child));
    return ref;
  }
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    return Add(std::make_unique<T>(std::forward<Args>(args)...));
  }
  template <typename T>
  T& Insert(size_t index, std::unique_ptr<T> child) {
    T& ref = *child;
    InsertChild(index, std::move(child));
    return ref;
  }
  // Removes and destroys `child` (kept alive until the input event being routed is done).
  void Remove(Element& child);
  void Clear() { ClearChildren(); }
  size_t Count() const { return ChildCount(); }
  Element* At(size_t i) const { return ChildAt(i); }
};

struct GridLength {
  enum class Unit { Auto, Star, Pixel };
  Unit Kind = Unit::Star;
  float Value = 1;
  static GridLength Auto() { return {Unit::Auto, 0}; }
  static GridLength Star(float weight = 1) { return {Unit::Star, weight}; }
  static GridLength Pixels(float size) { return {Unit::Pixel, size}; }
  friend bool operator==(const GridLength&, const GridLength&) = default;
};

// Rows and columns sized Auto (to content), Pixel (fixed) or Star (a share of what is left).
// Without definitions a grid has one star row and one star column, so its children overlap.
class Grid : public Panel {
 public:
  std::vector<GridLength> Rows;
  std::vector<GridLength> Columns;
  void SetRows(std::vector<GridLength> rows);
  void SetColumns(std::vector<GridLength> columns);

  static void SetRow(Element& e, int row) { e.MutableSlot().Row = row; }
  static void SetColumn(Element& e, int column) { e.MutableSlot().Column = column; }
  static void SetRowSpan(Element& e, int span) { e.MutableSlot().RowSpan = span; }
  static void SetColumnSpan(Element& e, int span) { e.MutableSlot().ColumnSpan = span; }

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;

 private:
  struct Track {
    GridLength Length;
    float Size = 0;
  };
  std::vector<Track> rowTracks_;
  std::vector<Track> columnTracks_;
};

class StackPanel : public Panel {
 public:
  StackPanel();
  Property<Ui::Orientation> Orientation{Ui::Orientation::Vertical};
  Property<float> Spacing{0};

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
};

// Children docked to the sides in order; the last one fills the rest (LastChildFill).
class DockPanel : public Panel {
 public:
  DockPanel();
  Property<bool> LastChildFill{true};
  static void SetDock(Element& e, Ui::Dock dock) { e.MutableSlot().DockSide = dock; }

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
};

// Children at their Left/Top offsets with their desired sizes; the canvas itself wants no
// space.
class Canvas : public Panel {
 public:
  static void SetPosition(Element& e, float left, float top);

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
};

// One child with padding, a background with rounded corners and a border.
class Border : public Element {
 public:
  Border();
  Property<std::optional<Color>> BorderBrush;
  Property<Thickness> BorderThickness;
  Property<float> CornerRadius{0};
  Property<Thickness> Padding;
  Element* Child() const { return ChildCount() ? ChildAt(0) : nullptr; }
  template <typename T>
  T& SetChild(std::unique_ptr<T> child) {
    T& ref = *child;
    ReplaceChild(std::move(child));
    return ref;
  }

 protected:
  void ReplaceChild(std::unique_ptr<Element> child);
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  void DrawBorder(DrawingContext& dc);
};

// One content element with padding and content alignment. Composite views (UserControl)
// build their layout as their content.
class ContentControl : public Border {
 public:
  Element* Content() const { return Child(); }
  template <typename T>
  T& SetContent(std::unique_ptr<T> content) {
    return SetChild(std::move(content));
  }
};

class UserControl : public ContentControl {};

}  // namespace Korvalin::Ui
