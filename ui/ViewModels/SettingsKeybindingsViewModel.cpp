/*
 * Holds the keybinding rows and their selection, and turns bindings and keys into what the rows
 * show. Adding rows copies the list, changes the copy and hands it back with Assign, so the list
 * sees one change per call.
 */
#include "ui/ViewModels/SettingsKeybindingsViewModel.h"

#include <algorithm>

#include "bindings/Defaults.h"
#include "ui/kit/Keys.h"

namespace Korvalin::Ui::ViewModels::SettingsKeybindingsViewModel {

using Controllers::GamepadButton;

void ViewModel::SetSelectedItem(ItemPtr item) {
  if (selected_) selected_->SelectedOpacity.Set(0);
  selected_ = std::move(item);
  if (selected_) selected_->SelectedOpacity.Set(kSelectedOpacity);
}

void ViewModel::Empty() {
  items_ = std::make_unique<Items>();
  PropertyChanged.Raise("Items");
  // Also takes the highlight off the old row, which others may still hold through its shared
  // pointer.
  SetSelectedItem(nullptr);
}

void ViewModel::AddRange(std::vector<KeybindListItem> records) {
  std::vector<ItemPtr> rows = items_->Items();
  for (auto& record : records) {
    // Numbering continues after the rows already there: with 3 rows present, the first record gets
    // Index 3.
    const size_t position = rows.size();
    rows.push_back(std::make_shared<Item>(static_cast<int>(position), std::move(record)));
  }
  items_->Assign(std::move(rows));
}

void ViewModel::AddItem(size_t position, KeybindListItem record) {
  std::vector<ItemPtr> rows = items_->Items();
  // A position past the end appends: 9 in a list of 4 becomes 4, also as the row's Index.
  position = std::min(position, rows.size());
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position),
              std::make_shared<Item>(static_cast<int>(position), std::move(record)));
  items_->Assign(std::move(rows));
}

std::vector<Keybindings::Keybind> ShownBindings(std::vector<Keybindings::Keybind> bindings, int modifierStyle) {
  const auto leftOut = Keybindings::Defaults::KeybindStyles::ModifierButtons(modifierStyle);
  std::erase_if(bindings, [&](const Keybindings::Keybind& b) {
    return std::find(leftOut.begin(), leftOut.end(), b.BindType) != leftOut.end();
  });
  return bindings;
}

std::string KeyText(Input::Key key) {
  const std::string_view name = KeyDisplayName(key);
  if (name.empty()) return std::to_string(static_cast<int32_t>(key));
  return std::string(name);
}

}  // namespace Korvalin::Ui::ViewModels::SettingsKeybindingsViewModel
