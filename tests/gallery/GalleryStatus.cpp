// The gallery's scenes of the status page and the update window: the main window's frame with
// the status page for an active pad and each outcome of the update check, and the update
// window offering a release and downloading it.
#include <memory>
#include <string>

#include "tests/gallery/Gallery.h"
#include "ui/MainPage.h"
#include "ui/TitleBar.h"
#include "ui/UpdateWindow.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

namespace {

constexpr const char* kSampleNotes =
    "Fixes:\r\n- **Faster** start with many pads connected\r\n- The overlay follows the game window on every "
    "monitor\r\n\r\nNew:\r\n- *DualSense Edge* support\r\n<!-- ignore -->\r\ninternal\r\n<!-- endignore -->\r\n"
    "See [the release notes](https://example.invalid) for the whole list.";

StatusReading SampleStatus(bool pad) {
  StatusReading r;
  r.HasController = pad;
  r.Type = Controllers::GamepadType::PlayStation;
  r.Battery = 80;
  r.DeviceName = "DualSense";
  r.GameRunning = pad;
  r.MemoryReadingEnabled = true;
  r.MemoryAttached = pad;
  return r;
}

Update::UpdateRelease SampleRelease() {
  Update::UpdateRelease r;
  r.name = "Korvalin 1.1.0";
  r.body = kSampleNotes;
  r.fileName = std::string(Update::kBuildAssetName);
  r.version = "1.1.0";
  return r;
}

struct StatusScene {
  const char* Name;
  bool Pad;
  Update::CheckOutcome Outcome;
};
constexpr StatusScene kStatusScenes[] = {
    {"status-page", true, Update::CheckOutcome::Available},
    {"status-page-up-to-date", true, Update::CheckOutcome::UpToDate},
    {"status-page-no-pad", false, Update::CheckOutcome::Failed},
    {"status-page-checking", false, Update::CheckOutcome::Checking},
};

std::unique_ptr<MainPage> SamplePage(GalleryContext& context, bool pad, Update::CheckOutcome outcome) {
  MainPage::Options options;
  options.ReadStatus = [pad] { return SampleStatus(pad); };
  options.CheckForUpdates = false;
  auto page = std::make_unique<MainPage>(context.GetPlatform(), options);
  page->StopRefresh();
  page->Background.Set(context.Colors().Background);
  page->UpdateUi();
  if (outcome != Update::CheckOutcome::Checking) {
    Update::FeedReading reading;
    reading.outcome = outcome;
    reading.tag = "1.1.0";
    reading.announced = false;
    if (outcome == Update::CheckOutcome::Available) reading.release = SampleRelease();
    if (outcome == Update::CheckOutcome::Failed) reading.error = "No connection could be made.";
    page->ShowUpdateReading(reading);
  }
  return page;
}

std::unique_ptr<Element> StatusFrame(GalleryContext& context, const StatusScene& scene) {
  auto wrapper = std::make_unique<DockPanel>();
  TitleBar& bar = wrapper->Add(std::make_unique<TitleBar>(context.GetPlatform()));
  bar.MainBackground().Background.Set(AccentColor(TitleAccentName(context.AccentName())).value_or(context.Accent()));
  bar.SystemChromeTitle().Text.Set("Korvalin");
  DockPanel::SetDock(bar, Dock::Top);
  wrapper->Add(SamplePage(context, scene.Pad, scene.Outcome));
  return wrapper;
}

std::unique_ptr<Window> UpdateScene(GalleryContext& context, bool downloading) {
  UpdateWindow::Options options;
  options.UseBuildKey = false;
  auto window = std::make_unique<UpdateWindow>(context.GetPlatform(), SampleRelease(), options);
  if (downloading) {
    window->PanelButton().IsVisible.Set(false);
    window->GridProgress().IsVisible.Set(true);
    window->ProgressDownload().Value.Set(42);
  }
  return window;
}

}  // namespace

std::unique_ptr<Element> GallerySampleStatusPage(GalleryContext& context) {
  return SamplePage(context, true, Update::CheckOutcome::Available);
}

void AddStatusScenes(GallerySceneList& scenes) {
  for (const StatusScene& s : kStatusScenes)
    scenes.push_back({s.Name, {300, 530}, [s](GalleryContext& c) { return StatusFrame(c, s); }, nullptr});
  scenes.push_back({"update-window", {}, nullptr, [](GalleryContext& c) { return UpdateScene(c, false); }});
  scenes.push_back({"update-window-downloading", {}, nullptr, [](GalleryContext& c) { return UpdateScene(c, true); }});
}

}  // namespace Korvalin::Ui
