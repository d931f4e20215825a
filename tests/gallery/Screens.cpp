// Korvalin_Screens.exe: renders every gallery scene to PNG files through the Windows
// backend's off-screen surface, with the same GDI+ drawing and fonts the windows use.
//
//   Korvalin_Screens.exe <out-folder> [scene ...]
//
// Writes <scene>-dark.png and <scene>-light.png at scale 1.0 for each scene (all of them when
// none is named), <scene>-light-amber.png in a second accent, and the first scene once more at
// scale 1.5 (<scene>-dark-150.png) to show the display scaling. Prints one line per file;
// ends with 1 when a scene is unknown or a file cannot be written. A tool of the developers,
// not shipped.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "native/win32/Win32Text.h"
#include "ui/win32/Windows.h"  // after every <windows.h>: no CreateWindow macro
#include "tests/gallery/Gallery.h"
#include "ui/kit/Dispatcher.h"
#include "ui/win32/Win32Platform.h"

namespace {

using namespace Korvalin;
using namespace Korvalin::Ui;

struct Shot {
  BaseTheme Theme;
  const char* Accent;
  float Scale;
  const char* Suffix;
};

// Every scene gets the first three; only the first scene the last one.
constexpr Shot kShots[] = {
    {BaseTheme::Dark, "DeepPurple", 1.0f, "-dark"},
    {BaseTheme::Light, "DeepPurple", 1.0f, "-light"},
    {BaseTheme::Light, "Amber", 1.0f, "-light-amber"},
};
constexpr Shot kScaledShot{BaseTheme::Dark, "DeepPurple", 1.5f, "-dark-150"};

bool Render(Platform& platform, const GalleryScene& scene, const Shot& shot, const std::string& folder) {
  GalleryContext context(platform, shot.Theme, shot.Accent);
  std::unique_ptr<Window> window = BuildGalleryWindow(scene, context);
  const auto width = static_cast<int32_t>(std::lround(window->Width.Get() * shot.Scale));
  const auto height = static_cast<int32_t>(std::lround(window->Height.Get() * shot.Scale));
  std::unique_ptr<OffscreenSurface> surface = platform.CreateOffscreen({0, 0, width, height}, shot.Scale);
  const std::string path = folder + "\\" + scene.Name + shot.Suffix + ".png";
  if (!surface) {
    std::printf("FAILED %s: no off-screen surface\n", path.c_str());
    return false;
  }
  PaintGalleryWindow(*window, shot.Scale, surface->Context());
  const bool saved = surface->SavePng(path);
  std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", path.c_str(), width, height);
  window->Close();
  return saved;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: Korvalin_Screens.exe <out-folder> [scene ...]\n", stderr);
    return 2;
  }
  const std::wstring folderWide = argv[1];
  CreateDirectoryW(folderWide.c_str(), nullptr);  // an existing folder is fine
  const std::string folder = Native::Win32::Narrow(folderWide);

  std::vector<const GalleryScene*> scenes;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::string name = Native::Win32::Narrow(argv[i]);
    if (const GalleryScene* s = FindGalleryScene(name)) {
      scenes.push_back(s);
    } else {
      std::printf("FAILED unknown scene %s\n", name.c_str());
      ok = false;
    }
  }
  if (argc == 2)
    for (const GalleryScene& s : GalleryScenes()) scenes.push_back(&s);

  Win32::Win32Platform platform;
  Dispatcher dispatcher(platform);
  int written = 0;
  for (const GalleryScene* scene : scenes)
    for (const Shot& shot : kShots) {
      const bool saved = Render(platform, *scene, shot, folder);
      ok = ok && saved;
      written += saved ? 1 : 0;
    }
  if (!scenes.empty()) {
    const bool saved = Render(platform, *scenes.front(), kScaledShot, folder);
    ok = ok && saved;
    written += saved ? 1 : 0;
  }
  dispatcher.RunDue();  // windows closed above are destroyed from posted work
  std::printf("%d pictures in %s\n", written, folder.c_str());
  std::fflush(stdout);
  return ok ? 0 : 1;
}
