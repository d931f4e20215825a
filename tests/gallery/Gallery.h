#pragma once
// The gallery: every window, page and state of the desktop UI as a named scene, built from
// fixed sample data. Two programs of the Windows build read it: the screenshot program renders
// each scene in Dark and Light to PNG files through the real backend, and the UI host of the
// real-window tests shows one scene as a window and prints what happens in it. The native
// tests build and paint every scene on the headless backend.
//
// Adding a part of the UI: write a function `void Add<Part>Scenes(GallerySceneList&)` beside
// the part (or in its own file), declare it in the block at the end of this header and call it
// from the list in GalleryScenes() (Gallery.cpp), one line each. A scene builds a complete
// window (a dialog, the overlay) or an element that the gallery puts into a plain window of
// the scene's size. Scene names are file names: lower case, digits and '-' only, unique.
//
// Threads: the UI thread only (scenes build elements and windows).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/AppSettings.h"
#include "ui/kit/Element.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

// Made-up engine state for pages that show it: pads, the game and a log, always the same so
// that screenshots compare between runs.
struct GalleryPad {
  std::string Name;
  std::string Connection;  // "USB", "Bluetooth", "XInput"
  int BatteryPercent = 0;
  bool Charging = false;
  bool Active = false;
};

struct GallerySample {
  std::vector<GalleryPad> Pads;
  std::string GameProcess;     // "Wow.exe"
  uint32_t GameProcessId = 0;
  std::vector<std::string> LogLines;
  std::string Version;         // "1.0.0.0"
};

const GallerySample& DefaultGallerySample();

// What a scene is built with. One context per render; the scene may keep references to it
// for the lifetime of what it built.
class GalleryContext {
 public:
  GalleryContext(Platform& platform, BaseTheme theme, std::string_view accentName);
  GalleryContext(const GalleryContext&) = delete;
  GalleryContext& operator=(const GalleryContext&) = delete;

  Platform& GetPlatform() const { return platform_; }
  BaseTheme Theme() const { return theme_; }
  const ThemeColors& Colors() const { return ThemeColorsOf(theme_); }
  std::string_view AccentName() const { return accentName_; }
  Color Accent() const { return accent_; }
  ControlColors Controls() const { return ControlColorsOf(theme_, accent_); }
  // A settings record of the scene's own (theme and accent set to the context's), never the
  // process-wide one and never saved.
  AppSettings& Settings() { return *settings_; }
  const GallerySample& Sample() const { return DefaultGallerySample(); }

  // What a user did in the scene ("clicked", "result Yes", "moved 10 20"): the UI host prints
  // each line; the screenshot program ignores them. Any scene may call it at any time.
  void Report(std::string_view line) const {
    if (OnReport) OnReport(line);
  }
  std::function<void(std::string_view)> OnReport;

 private:
  Platform& platform_;
  BaseTheme theme_;
  std::string accentName_;
  Color accent_;
  std::unique_ptr<AppSettings> settings_;
};

struct GalleryScene {
  std::string Name;
  // Client size of the window (DIPs) for an element scene; a window scene's own Width and
  // Height win when it builds a window.
  Size ClientSize;
  // Exactly one of the two is set. An element scene gets a window with the theme's
  // background; a window scene is shown or painted as it comes.
  std::function<std::unique_ptr<Element>(GalleryContext&)> BuildElement;
  std::function<std::unique_ptr<Window>(GalleryContext&)> BuildWindow;
};

using GallerySceneList = std::vector<GalleryScene>;

// Every scene, in the order of GalleryScenes() in Gallery.cpp. Built once.
const GallerySceneList& GalleryScenes();
// The scene of that name, or null.
const GalleryScene* FindGalleryScene(std::string_view name);

// The scene's window: its own window, or a plain window of the scene's client size with the
// theme's background around its element. Never null.
std::unique_ptr<Window> BuildGalleryWindow(const GalleryScene& scene, GalleryContext& context);

// Lays the window out at its client size and `scale` and paints it into `context`, as the
// platform would paint it on screen.
void PaintGalleryWindow(Window& window, float scale, DrawingContext& context);

// Whether `name` is a usable scene name (a file name on every system).
bool IsGallerySceneName(std::string_view name);

// --- Scene sets, one per part of the UI (called from GalleryScenes()).
void AddKitDemoScenes(GallerySceneList& scenes);
void AddChromeScenes(GallerySceneList& scenes);
void AddControlScenes(GallerySceneList& scenes);
void AddOverlayScenes(GallerySceneList& scenes);
void AddSettingsScenes(GallerySceneList& scenes);
void AddMemoryReadingScenes(GallerySceneList& scenes);
void AddSettingsPageScenes(GallerySceneList& scenes);  // the controllers and overlay pages
void AddStatusScenes(GallerySceneList& scenes);
// The status page over fixed sample readings (a pad, a game, a newer release).
std::unique_ptr<Element> GallerySampleStatusPage(GalleryContext& context);
void AddKeybindingsScenes(GallerySceneList& scenes);
void AddMainWindowScenes(GallerySceneList& scenes);

}  // namespace Korvalin::Ui
