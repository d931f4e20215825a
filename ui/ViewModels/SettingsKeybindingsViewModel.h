#pragma once
// The rows of the keybindings page: one Item per shown binding (the button's picture and
// name, the key's name) with the opacity of its highlight, and the view model that holds the
// rows and the selected one. The rules that choose and name the rows are pure functions here,
// so they are tested without a page.
//
// Threads: the UI thread only.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "settings/Gamepad.h"
#include "base/Event.h"
#include "bindings/Keybind.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Property.h"

namespace Korvalin::Ui::ViewModels::SettingsKeybindingsViewModel {

// The highlight of the selected row, of the row under the pointer, and of any other row.
inline constexpr double kSelectedOpacity = 0.4;
inline constexpr double kHoverOpacity = 0.2;

// What a row is made from.
struct KeybindListItem {
  std::shared_ptr<const Bitmap> Image;
  std::string BindType;  // the button's display name
  std::string Key;       // the key's name
};

class Item {
 public:
  Item(int index, KeybindListItem source)
      : Image(std::move(source.Image)), BindType(std::move(source.BindType)), Key(std::move(source.Key)),
        index_(index) {}
  // The row's position in the list, given when it was made.
  int Index() const { return index_; }
  // The opacity of the row's highlight; none until hovered or selected.
  Property<double> SelectedOpacity{0};
  const std::shared_ptr<const Bitmap> Image;
  const std::string BindType;
  const std::string Key;

 private:
  const int index_;
};

using ItemPtr = std::shared_ptr<Item>;
using Items = ItemList<ItemPtr>;

class ViewModel {
 public:
  ViewModel() : items_(std::make_unique<Items>()) {}

  // The rows. Empty() replaces the list (PropertyChanged "Items"); a view follows the
  // replacement and every later change of the new list.
  const Items& GetItems() const { return *items_; }
  Event<const std::string&> PropertyChanged;

  // The selected row or null. Setting it moves the highlight: the old row's becomes 0, then
  // the new row's kSelectedOpacity. No notification.
  const ItemPtr& SelectedItem() const { return selected_; }
  void SetSelectedItem(ItemPtr item);
  // Whether `item` is the selected row (rows compare by Index).
  bool IsSelected(const Item& item) const { return selected_ && selected_->Index() == item.Index(); }

  // No rows and no selection.
  void Empty();
  // A row for each record, at positions 0, 1, 2, ... (one change of the list).
  void AddRange(std::vector<KeybindListItem> records);
  // A row at `position` whose Index is that position.
  void AddItem(size_t position, KeybindListItem record);

 private:
  std::unique_ptr<Items> items_;
  ItemPtr selected_;
};

// The bindings the list shows: `bindings` in their order, less those of the style's modifiers
// (Defaults::KeybindStyles::ModifierButtons).
std::vector<Keybindings::Keybind> ShownBindings(std::vector<Keybindings::Keybind> bindings, int modifierStyle);

// The name a bound key is shown by: one readable name for a code with several ("Enter"),
// "None" for no key, the number for a code outside the key enumeration.
std::string KeyText(Input::Key key);

}  // namespace Korvalin::Ui::ViewModels::SettingsKeybindingsViewModel
