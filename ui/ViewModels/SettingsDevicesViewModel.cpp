/*
 * Keeps the rows of the controllers page and moves the highlight with the selection. AddRange
 * copies each source row into a fresh Item through AddItem.
 */
#include "ui/ViewModels/SettingsDevicesViewModel.h"

#include <algorithm>
#include <utility>

namespace Korvalin::Ui::SettingsDevicesViewModel {

void ViewModel::SetSelectedItem(ItemPtr item) {
  if (selected_) selected_->SetSelectedOpacity(kNoHighlight);
  selected_ = std::move(item);
  if (selected_) selected_->SetSelectedOpacity(kSelectedHighlight);
}

void ViewModel::AddItem(int index, const Item& source) {
  auto item = std::make_shared<Item>(index);
  item->Image = source.Image;
  item->Type = source.Type;
  item->Name = source.Name;
  const size_t at = std::min(static_cast<size_t>(std::max(index, 0)), items_->Size());
  items_->Insert(at, std::move(item));
}

void ViewModel::Empty() {
  items_ = std::make_unique<ItemCollection>();
  ItemsChanged.Raise();
}

void ViewModel::AddRange(const std::vector<std::shared_ptr<ControllerListItem>>& sources) {
  int index = 0;
  for (const auto& source : sources) {
    if (source) AddItem(index, *source);
    // Counts null sources too: {A, null, B} added to an empty list gives Index 0 and 2, with B at
    // position 1.
    ++index;
  }
}

}  // namespace Korvalin::Ui::SettingsDevicesViewModel
