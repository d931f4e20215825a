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
};

constexpr MainScene kMainScenes[] = {
    {"main-window-status", 0, true},
    {"main-window-status-inactive", 0, false},
    {"main-window-settings", 1, true},
    {"main-window-settings-inactive", 1, false},
};

std::unique_ptr<Window> BuildMain(const MainScene& scene, GalleryContext& context) {
  auto pages = [&context] {
    MainWindow::Pages p;
    p.Status = GallerySampleStatusPage(context);
    p.Settings = std::make_unique<SettingsPanel>(SettingsPageContext{context.Settings(), true, [] {}});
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
  return window;
}

}  // namespace

void AddMainWindowScenes(GallerySceneList& scenes) {
  for (const MainScene& s : kMainScenes)
    scenes.push_back({s.Name, {MainWindow::kWidth, MainWindow::kHeight}, nullptr,
                      [s](GalleryContext& context) { return BuildMain(s, context); }});
}

}  // namespace Korvalin::Ui
