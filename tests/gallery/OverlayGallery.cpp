// The gallery's picture of the in-game overlay: a stack of toasts in the bottom-right corner
// and the crosshair in the middle, over a game's client area of 1280 x 720.
#include <memory>

#include "ui/overlay/OverlayToast.h"
#include "ui/overlay/OverlayWindow.h"
#include "tests/gallery/Gallery.h"

namespace Korvalin::Ui {

namespace {

constexpr Size kClient{1280, 720};

std::unique_ptr<Element> BuildOverlay(GalleryContext& context) {
  const auto pictures = Overlay::OverlayPictures::Load(context.GetPlatform());
  StackPanel* stack = nullptr;
  Image* crosshair = nullptr;
  auto layout = Overlay::OverlayWindow::BuildLayout(pictures, &stack, &crosshair);
  const Overlay::OverlayNotification toasts[] = {
      {"Controller selected", "Controller 1C:66:6D:00:11:22 is now the active controller.", 5000, ""},
      {"Battery low", "Your controller battery has reached 10%.", 5000, "LOW_BATTERY"},
      {"This is a test",
       "This is a test notification. You clicked a button, and this is the notification that appeared. That's it.",
       5000, ""},
  };
  uint64_t id = 1;
  for (const auto& n : toasts) stack->Add(std::make_unique<Overlay::OverlayToast>(n, pictures, id++)).Opacity.Set(1);
  Canvas::SetPosition(*crosshair, kClient.Width / 2 - Overlay::OverlayWindow::kCrosshairSize / 2,
                      kClient.Height / 2 - Overlay::OverlayWindow::kCrosshairSize / 2);
  crosshair->IsVisible.Set(true);
  return layout;
}

}  // namespace

void AddOverlayScenes(GallerySceneList& scenes) { scenes.push_back({"overlay", kClient, BuildOverlay, nullptr}); }

}  // namespace Korvalin::Ui
