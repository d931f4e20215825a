// The memory-reading page in the gallery: with memory reading off (the warning, the tabs
// inert), on with the input-assist tab, and the debug tab after a refresh, from a fixed
// reading of a made-up game and the built-in bindings.
#include <memory>

#include "SettingsPanels/SettingsMemoryReading.h"
#include "bindings/Defaults.h"
#include "tests/gallery/Gallery.h"

namespace Korvalin::Ui {

namespace {

using WoWInfoReader::Reading;

// A game in the world, logged in, walking, with 15230 of 20000 health.
class SampleMemory final : public GameMemoryView {
 public:
  bool GameRunning() override { return true; }
  std::optional<std::pair<int64_t, int64_t>> PlayerHealth() override { return {{15230, 20000}}; }
  Reading GameState() override { return Reading::Yes; }
  Reading LoggedState() override { return Reading::Yes; }
  Reading MouselookState() override { return Reading::No; }
  Reading AoeState() override { return Reading::No; }
  int32_t MovementState() override { return 1; }
  uint32_t PlayerBaseAddress() override { return 0x1A2B56EC; }
  uint32_t GameStateAddress() override { return 0xC6F3A8; }
  uint32_t LoginStateAddress() override { return 0x1A2BBF3C; }
  uint32_t MouselookStateAddress() override { return 0xC70010; }
  uint32_t WalkStateAddress() override { return 0x1A2B7254; }
  uint32_t AoeStateAddress() override { return 0xC70000; }
};

SampleMemory& Sample() {
  static SampleMemory memory;
  return memory;
}

// Nothing raises these in the gallery: the page is built once per picture.
Event<>& Quiet() {
  static Event<> never;
  return never;
}

std::unique_ptr<Element> PageScene(bool memoryReading, int tab, bool refreshed) {
  // The page binds the program's own settings: the scene sets the one it shows.
  AppSettings::Default().SetEnableMemoryReading(memoryReading);
  auto page = std::make_unique<SettingsMemoryReading>(
      Quiet(), Quiet(), Sample(), [] { return Keybindings::Defaults::KeybindStyles::GetDefault(0); });
  page->Tabs().SelectedIndex.Set(tab);
  if (refreshed) page->RefreshValues();
  return page;
}

}  // namespace

void AddMemoryReadingScenes(GallerySceneList& scenes) {
  scenes.push_back({"settings-memory-off", {300, 500}, [](GalleryContext&) { return PageScene(false, 0, false); }, nullptr});
  scenes.push_back({"settings-memory-general", {300, 500}, [](GalleryContext&) { return PageScene(true, 0, false); }, nullptr});
  scenes.push_back({"settings-memory-assist", {300, 500}, [](GalleryContext&) { return PageScene(true, 1, false); }, nullptr});
  scenes.push_back({"settings-memory-debug", {300, 500}, [](GalleryContext&) { return PageScene(true, 3, true); }, nullptr});
}

}  // namespace Korvalin::Ui
