// The settings drawer and its pages as gallery scenes: the drawer closed on the general page
// and open over it, and the general and analog pages on their own, built over the scene's own
// settings record as in a designer (no theme applied, nothing saved, no add-on written).
#include <memory>

#include "SettingsPanels/SettingsAnalog.h"
#include "SettingsPanels/SettingsGeneral.h"
#include "SettingsPanels/SettingsPanel.h"
#include "tests/gallery/Gallery.h"

namespace Korvalin::Ui {

namespace {

SettingsPageContext DesignerContext(GalleryContext& gallery) {
  return SettingsPageContext{gallery.Settings(), true, [] {}};
}

std::unique_ptr<Element> Drawer(GalleryContext& gallery, bool open) {
  auto panel = std::make_unique<SettingsPanel>(DesignerContext(gallery));
  panel->LeftDrawer().IsOpen.Set(open);
  if (open) panel->DrawerList().SelectedIndex.Set(SettingsPages::kAnalog);
  return panel;
}

// A page as the drawer's page area shows it: the panel's width, below the app bar.
constexpr Size kPageArea{SettingsPanel::kDesignWidth, SettingsPanel::kDesignHeight - SettingsPanel::kAppBarHeight};

template <typename Page>
std::unique_ptr<Element> PageScene(GalleryContext& gallery) {
  // The page keeps a copy of the context; the record it names is the gallery's.
  SettingsPageContext context = DesignerContext(gallery);
  return std::make_unique<Page>(context);
}

}  // namespace

void AddSettingsScenes(GallerySceneList& scenes) {
  const Size drawer{SettingsPanel::kDesignWidth, SettingsPanel::kDesignHeight};
  scenes.push_back({"settings-drawer", drawer, [](GalleryContext& c) { return Drawer(c, false); }, nullptr});
  scenes.push_back({"settings-drawer-open", drawer, [](GalleryContext& c) { return Drawer(c, true); }, nullptr});
  scenes.push_back({"settings-general", kPageArea, PageScene<SettingsGeneral>, nullptr});
  scenes.push_back({"settings-analog", kPageArea, PageScene<SettingsAnalog>, nullptr});
}

}  // namespace Korvalin::Ui
