/*
 * Gives a window its fixed size, chromeless style and title bar, and separately its icon.
 */
#include "ui/OwnWindow.h"

#include <string_view>
#include <utility>

#include "base/Resources.h"

namespace Korvalin::Ui {

namespace {
constexpr std::string_view kIconPath = "/Resources/tallyrig.ico";
}  // namespace

OwnWindowFrame BuildOwnWindowFrame(Window& window, std::string title, float width, float height) {
  window.Title.Set(std::move(title));
  window.Width.Set(width);
  window.Height.Set(height);
  window.Resizable = false;
  window.SystemChrome = false;
  window.CenterOnScreen = true;

  auto& wrapper = window.SetContent(std::make_unique<DockPanel>());
  wrapper.Name = "ContentWrapper";
  // Added before the caller's own content, which the dock panel lays out in the space the bar
  // leaves.
  auto& titleBar = wrapper.Add(std::make_unique<Ui::TitleBar>(window.GetPlatform()));
  titleBar.Name = "TitleBar";
  titleBar.SetIsSeamless(false);
  return {wrapper, titleBar};
}

std::shared_ptr<const Bitmap> ShowProgramIcon(Window& window) {
  std::shared_ptr<const Bitmap> icon = window.GetPlatform().DecodePicture(Resources::Find(kIconPath));
  // The window gets only a plain pointer; the returned shared_ptr is what keeps the bitmap alive.
  window.Icon = icon.get();
  return icon;
}

}  // namespace Korvalin::Ui
