// The keybindings page: with the built-in bindings (the list hidden), and with the user's own
// bindings listed, one row selected and one under the pointer.
#include <memory>

#include "SettingsPanels/SettingsKeybindings.h"
#include "bindings/Defaults.h"
#include "tests/gallery/Gallery.h"
#include "ui/kit/Animation.h"

namespace Korvalin::Ui {

namespace {

constexpr Size kPageSize{300, 490};

std::vector<Keybindings::Keybind> SampleBindings() {
  auto bindings = Keybindings::Defaults::KeybindStyles::GetDefault(0);
  for (auto& b : bindings)
    if (b.BindType == Controllers::GamepadButton::CenterMiddle) b.Key = Input::Key::Enter;
  return bindings;
}

std::unique_ptr<Element> BuildPage(GalleryContext& context, bool custom) {
  context.Settings().SetCustomBindings(custom);
  auto page = std::make_unique<SettingsKeybindings>(KeybindingsShell{}, context.Settings(), SampleBindings);
  // The picture shows the end of the fade.
  for (Element* e : {static_cast<Element*>(&page->ListKeybinds()), static_cast<Element*>(&page->ButtonResetBinds())}) {
    StopAnimation(*e);
    e->Opacity.Set(custom ? 1.0f : 0.0f);
    e->IsEnabled.Set(custom);
  }
  if (custom) {
    const auto& rows = page->Model().GetItems();
    if (rows.Size() > 3) {
      page->Model().SetSelectedItem(rows[1]);
      rows[3]->SelectedOpacity.Set(ViewModels::SettingsKeybindingsViewModel::kHoverOpacity);
    }
  }
  return page;
}

}  // namespace

void AddKeybindingsScenes(GallerySceneList& scenes) {
  scenes.push_back({"settings-keybindings", kPageSize, [](GalleryContext& c) { return BuildPage(c, false); }, nullptr});
  scenes.push_back(
      {"settings-keybindings-custom", kPageSize, [](GalleryContext& c) { return BuildPage(c, true); }, nullptr});
}

}  // namespace Korvalin::Ui
