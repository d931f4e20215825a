#pragma once
// The rows of the controllers page: one Item per known controller, the chosen row and its
// highlight. The page builds a ControllerListItem (the source row) per controller and hands
// the list to AddRange; the list shows Items and rebinds when ItemsChanged says the
// collection itself was replaced.
//
// Highlight opacities: NaN shows none (a fresh row), 0.0 none, 0.2 under the pointer, 0.4 the
// selected row.
//
// Threads: the UI thread only.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/Event.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Property.h"

namespace Korvalin::Ui::SettingsDevicesViewModel {

inline constexpr double kNoHighlight = 0.0;
inline constexpr double kHoverHighlight = 0.2;
inline constexpr double kSelectedHighlight = 0.4;

class Item {
 public:
  Item() = default;
  explicit Item(int index) : index_(index) {}
  virtual ~Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  int Index() const { return index_; }
  // The highlight the row shows.
  virtual double SelectedOpacity() const { return selectedOpacity_.Get(); }
  void SetSelectedOpacity(double value) { selectedOpacity_.Set(value); }
  // Raised when the highlight changed (with the value now shown).
  Ui::LocalEvent<const double&>& SelectedOpacityChanged() { return selectedOpacity_.Changed; }

  std::shared_ptr<const Bitmap> Image;
  std::string Type;
  std::string Name;

 private:
  int index_ = 0;
  Property<double> selectedOpacity_{std::numeric_limits<double>::quiet_NaN()};
};

// The row built for one controller. It never shows a highlight (the selected-device row).
class ControllerListItem : public Item {
 public:
  using Item::Item;
  double SelectedOpacity() const override { return kNoHighlight; }
};

using ItemPtr = std::shared_ptr<Item>;
using ItemCollection = ItemList<ItemPtr>;

class ViewModel {
 public:
  ViewModel() : items_(std::make_unique<ItemCollection>()) {}

  const ItemCollection& Items() const { return *items_; }
  // Raised when Items is a new collection (the list must bind to it again).
  Event<> ItemsChanged;

  const ItemPtr& SelectedItem() const { return selected_; }
  // Clears the old row's highlight, then highlights the new one.
  void SetSelectedItem(ItemPtr item);

  // A row with that index and the source's picture and texts, inserted at the index.
  void AddItem(int index, const Item& source);
  // A new empty collection; the selection is kept.
  void Empty();
  void AddRange(const std::vector<std::shared_ptr<ControllerListItem>>& sources);

 private:
  std::unique_ptr<ItemCollection> items_;
  ItemPtr selected_;
};

}  // namespace Korvalin::Ui::SettingsDevicesViewModel
