/*
 * Collects the scenes into one list and turns a chosen scene into a painted window. The list is
 * filled on first use, a name lookup points into it, and BuildGalleryWindow runs the scene's
 * builder with a GalleryContext. The context has to be built first, because its constructor sets
 * the application-wide theme. PaintGalleryWindow then lays out and paints the result.
 */
#include "tests/gallery/Gallery.h"

#include <algorithm>

#include "ui/App.h"

namespace Korvalin::Ui {

const GallerySample& DefaultGallerySample() {
  static const GallerySample sample{
      {
          {"Wireless Controller", "Bluetooth", 70, false, true},
          {"DualSense Wireless Controller", "USB", 100, true, false},
          {"Xbox Controller", "XInput", 40, false, false},
      },
      "Wow.exe",
      4242,
      {
          "Korvalin 1.0.0.0 started",
          "Controller connected: Wireless Controller (Bluetooth)",
          "Game found: Wow.exe (4242)",
          "Bindings written to ConsolePort",
      },
      "1.0.0.0",
  };
  return sample;
}

// An unknown accent name falls back to DeepPurple, and the dereference below relies on that name
// having a colour. accent_ is looked up from accentName_, so accentName_ has to stay declared
// before it in the class.
GalleryContext::GalleryContext(Platform& platform, BaseTheme theme, std::string_view accentName)
    : platform_(platform),
      theme_(theme),
      accentName_(AccentColor(accentName) ? accentName : std::string_view("DeepPurple")),
      accent_(*AccentColor(accentName_)),
      settings_(std::make_unique<AppSettings>()) {
  settings_->SetAppTheme(std::string(BaseThemeName(theme_)));
  settings_->SetAppAccent(accentName_);
  // The controls and the program's own views draw with the application's theme.
  App::SetCurrentTheme({theme_, accent_, accent_});
}

const GallerySceneList& GalleryScenes() {
  static const GallerySceneList scenes = [] {
    GallerySceneList all;
    // One line per part of the UI, in the order the gallery shows them.
    AddKitDemoScenes(all);
    AddChromeScenes(all);
    AddControlScenes(all);
    AddOverlayScenes(all);
    AddSettingsScenes(all);
    AddMemoryReadingScenes(all);
    AddSettingsPageScenes(all);
    AddStatusScenes(all);
    AddKeybindingsScenes(all);
    AddMainWindowScenes(all);
    return all;
  }();
  return scenes;
}

// The pointer goes into the static list, so it stays valid after the call. With a duplicate name
// the first scene wins.
const GalleryScene* FindGalleryScene(std::string_view name) {
  const GallerySceneList& scenes = GalleryScenes();
  auto it = std::find_if(scenes.begin(), scenes.end(), [&](const GalleryScene& s) { return s.Name == name; });
  return it == scenes.end() ? nullptr : &*it;
}

// A window builder that returns null falls through to the plain window, and an element builder
// that returns null leaves that window without content.
std::unique_ptr<Window> BuildGalleryWindow(const GalleryScene& scene, GalleryContext& context) {
  if (scene.BuildWindow) {
    if (auto window = scene.BuildWindow(context)) return window;
  }
  auto window = std::make_unique<Window>(context.GetPlatform());
  window->Title.Set(scene.Name);
  window->Width.Set(scene.ClientSize.Width);
  window->Height.Set(scene.ClientSize.Height);
  window->Background.Set(context.Colors().Background);
  if (scene.BuildElement) {
    if (auto content = scene.BuildElement(context)) window->SetContent(std::move(content));
  }
  return window;
}

void PaintGalleryWindow(Window& window, float scale, DrawingContext& context) {
  window.OnResized({window.Width.Get(), window.Height.Get()}, scale);
  window.OnPaint(context);
}

// The empty test comes first because front() and back() need at least one character. For example
// "title-bar-active" passes, while "-ok", "Ok" and a name of 65 characters do not.
bool IsGallerySceneName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace Korvalin::Ui
