// The gallery's scenes of the main window: the status page (over sample readings) and the
// settings drawer, with the title bar in its active (accent) and inactive (grey) colours.
#include <algorithm>
#include <memory>
#include <string>

#include "SettingsPanels/SettingsPanel.h"
#include "tests/gallery/Gallery.h"
#include "ui/MainWindow.h"

namespace Korvalin::Ui {

namespace {

struct MainScene {
  const char* Name;
  int Page;  // 0 the status page, 1 the settings
  bool Active;
  int SettingsPage = SettingsPages::kGeneral;  // the settings page shown
};

constexpr MainScene kMainScenes[] = {
    {"main-window-status", 0, true},
    {"main-window-status-inactive", 0, false},
    {"main-window-settings", 1, true},
    {"main-window-settings-inactive", 1, false},
    // Every settings page as the window shows it, at the window's own size.
    {"main-window-settings-controllers", 1, true, SettingsPages::kControllers},
    {"main-window-settings-keybindings", 1, true, SettingsPages::kKeybindings},
    {"main-window-settings-analog", 1, true, SettingsPages::kAnalog},
    {"main-window-settings-overlay", 1, true, SettingsPages::kOverlay},
    {"main-window-settings-memory", 1, true, SettingsPages::kMemoryReading},
};

// Shows the settings page as a pick in the drawer does, without the slide.
void ShowSettingsPage(SettingsPanel& panel, int page) {
  Carousel& pages = panel.PageCarousel();
  pages.Classes.push_back("notransitions");
  pages.SelectedIndex.Set(page);
  pages.Classes.erase(std::find(pages.Classes.begin(), pages.Classes.end(), "notransitions"));
  panel.MainScroller().VerticalScrollBarVisibility.Set(page == SettingsPages::kMemoryReading
                                                           ? ScrollBarVisibility::Disabled
                                                           : ScrollBarVisibility::Auto);
}

std::unique_ptr<Window> BuildMain(const MainScene& scene, GalleryContext& context) {
  SettingsPanel* panel = nullptr;
  auto pages = [&context, &panel] {
    MainWindow::Pages p;
    p.Status = GallerySampleStatusPage(context);
    auto settings = std::make_unique<SettingsPanel>(SettingsPageContext{context.Settings(), true, [] {}});
    panel = settings.get();
    p.Settings = std::move(settings);
    return p;
  };
  auto window = std::make_unique<MainWindow>(context.GetPlatform(), pages);
  window->LoadTheme(context.Settings());
  window->SetTitleColor(scene.Active);
  // The page shown at rest, without the slide.
  Carousel& carousel = window->PageCarousel();
  carousel.Classes.push_back("notransitions");
  carousel.SelectedIndex.Set(scene.Page);
  carousel.Classes.erase(std::find(carousel.Classes.begin(), carousel.Classes.end(), "notransitions"));
  if (panel) ShowSettingsPage(*panel, scene.SettingsPage);
  return window;
}

}  // namespace

void AddMainWindowScenes(GallerySceneList& scenes) {
  for (const MainScene& s : kMainScenes)
    scenes.push_back({s.Name, {MainWindow::kWidth, MainWindow::kHeight}, nullptr,
                      [s](GalleryContext& context) { return BuildMain(s, context); }});
}

}  // namespace Korvalin::Ui
