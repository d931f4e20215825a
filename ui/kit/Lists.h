#pragma once
// Controls over lists: ListBox (selectable rows, the settings drawer's entries), ComboBox (a
// selected item and a drop-down list in the window's popup layer), ItemList and
// ItemsRepeater (rows built from view-model items by a row factory, rebuilt whenever the list
// changes) and DataGrid (columns of texts under headers).
//
// Threads: the UI thread only.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Event.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

using RowFactory = std::function<std::unique_ptr<Element>(size_t index)>;

// Rows stacked top to bottom, each ItemHeight high (auto: the row's own height) with
// ItemPadding. A press selects the row under the pointer; Up/Down/Home/End move the selection
// while the list has the focus. SelectedIndex -1 is no selection; other values outside the
// rows are taken as -1.
class ListBox : public Element {
 public:
  ListBox();
  template <typename T>
  T& AddItem(std::unique_ptr<T> row) {
    T& ref = *row;
    AddChild(std::move(row));
    return ref;
  }
  TextBlock& AddText(std::string text);
  void ClearItems();
  size_t ItemCount() const { return ChildCount(); }
  Element* Item(size_t i) const { return i < ChildCount() ? ChildAt(i) : nullptr; }
  Property<int> SelectedIndex{-1};
  Property<float> ItemHeight{kAuto};
  Property<Thickness> ItemPadding{Thickness(8, 4, 8, 4)};
  // The row at a client point, or -1.
  int IndexAt(Point p) const;
  Rect RowRect(size_t i) const;

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnPointerMoved(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;
  void OnPointerOverChanged() override;

 private:
  void Recolour();
  std::vector<Rect> rows_;
  int hover_ = -1;
  ThemeListener theme_;
};

// The selected item in a box with a drop-down arrow. Items are texts (SetItems) or element
// rows built by a factory (SetItemRows), so the box and the list each get their own row.
// A click, Enter, Space, Alt+Down or F4 opens the list as a popup in the window below the
// box; there a click picks a row, Up/Down move the highlight, Enter or Space picks it,
// Escape or a press outside closes the list unchanged. With the list closed Up/Down change
// the selection directly. SelectedIndex is -1 (nothing) or an item index; a value beyond the
// items is held at the last item, one below -1 at -1.
class ComboBox : public ContentControl {
 public:
  ComboBox();
  ~ComboBox() override;
  void SetItems(std::vector<std::string> items);
  void SetItemRows(size_t count, RowFactory factory);
  size_t ItemCount() const { return count_; }
  // The text of item i for text items, empty otherwise.
  std::string ItemText(size_t i) const { return i < texts_.size() ? texts_[i] : std::string(); }
  Property<int> SelectedIndex{-1};
  Property<bool> IsDropDownOpen{false};
  Property<float> MaxDropDownHeight{280};
  // The size of text items' text, shown and in the list.
  Property<float> FontSize{14};
  // Raised with the index after every pick by the user (from the list, or by key with the list
  // closed), also when the index shown already was that one: a box bound to a stored value
  // out of its range shows the nearest item, and picking it must still store it.
  LocalEvent<int> ItemPicked;
  // The list in the popup while open, else null.
  ListBox* DropDownList() const { return list_; }

  static constexpr float kArrowWidth = 24;

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }
  void OnPointerPressed(PointerArgs& a) override;
  void OnKeyDown(KeyArgs& a) override;
  void OnPointerOverChanged() override { InvalidateVisual(); }
  float DisabledOpacity() const override { return Style::Controls().DisabledOpacity; }

 private:
  void Open();
  void Close();
  void Commit();
  void ShowSelected();
  std::unique_ptr<Element> MakeRow(size_t i) const;
  size_t count_ = 0;
  std::vector<std::string> texts_;
  RowFactory factory_;
  ListBox* list_ = nullptr;
  bool closing_ = false;
  ThemeListener theme_;
};

// A list of view-model items that tells its repeaters when it changed. The change event
// lives as long as the list or any repeater bound to it, so either may go first.
template <typename T>
class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  const std::vector<T>& Items() const { return items_; }
  size_t Size() const { return items_.size(); }
  const T& operator[](size_t i) const { return items_[i]; }
  void Assign(std::vector<T> items) {
    items_ = std::move(items);
    changed_->Raise();
  }
  void Add(T item) {
    items_.push_back(std::move(item));
    changed_->Raise();
  }
  // At `i` (the end when `i` lies beyond it).
  void Insert(size_t i, T item) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(i, items_.size())), std::move(item));
    changed_->Raise();
  }
  void RemoveAt(size_t i) {
    if (i >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    changed_->Raise();
  }
  void Clear() {
    if (items_.empty()) return;
    items_.clear();
    changed_->Raise();
  }
  const std::shared_ptr<Event<>>& Changed() const { return changed_; }

 private:
  std::vector<T> items_;
  std::shared_ptr<Event<>> changed_ = std::make_shared<Event<>>();
};

// Rows stacked (with the panel's Orientation and Spacing) from a list and a row factory;
// every change of the list rebuilds the rows.
class ItemsRepeater : public StackPanel {
 public:
  ItemsRepeater() = default;
  ~ItemsRepeater() override { Unbind(); }

  template <typename T>
  void Bind(const ItemList<T>& list, std::function<std::unique_ptr<Element>(const T& item, size_t index)> row) {
    Unbind();
    source_ = list.Changed();
    build_ = [&list, alive = source_, row = std::move(row)](ItemsRepeater& self) {
      if (alive.expired()) return;  // the list is gone: no rows
      for (size_t i = 0; i < list.Size(); ++i)
        if (auto e = row(list[i], i)) self.Add(std::move(e));
    };
    token_ = list.Changed()->Add([this] { Rebuild(); });
    Rebuild();
  }
  // Rows from a count and a factory, without a list (rebuilt by Rebuild).
  void Show(size_t count, RowFactory row);
  void Unbind();
  void Rebuild();
  Event<> Rebuilt;

 private:
  std::weak_ptr<Event<>> source_;
  Event<>::Token token_ = 0;
  std::function<void(ItemsRepeater&)> build_;
};

struct DataGridColumn {
  std::string Header;
  GridLength Width = GridLength::Star();
};

// Read-only texts in columns under a header row; the rows scroll with the wheel when they do
// not fit. Columns are Pixel, Auto (as wide as the widest text of the column, header or
// cell) or Star wide (Star columns share what the others leave).
class DataGrid : public Element {
 public:
  DataGrid();
  void SetColumns(std::vector<DataGridColumn> columns);
  void SetRows(std::vector<std::vector<std::string>> rows);
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
  const std::vector<DataGridColumn>& Columns() const { return columns_; }
  Property<float> VerticalOffset{0};
  float ScrollableHeight() const;
  // Column i's left edge and width within the grid.
  std::pair<float, float> ColumnSpan(size_t i) const;
  // The width column i's texts need, padding included.
  float ContentWidth(size_t column) const;

  static constexpr float kHeaderHeight = 32;
  static constexpr float kRowHeight = 28;
  static constexpr float kCellPadding = 8;
  static constexpr float kFontSize = 12;

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;
  bool HitTestSelf(Point) const override { return true; }

 private:
  std::vector<DataGridColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace Korvalin::Ui
