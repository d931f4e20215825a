// The gallery's scenes of the controllers and overlay pages: the controllers page with known
// pads, an active one and a chosen row, and with none at all; the overlay page as the drawer
// builds it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/gallery/SampleController.h"
#include "SettingsPanels/SettingsDevices.h"
#include "SettingsPanels/SettingsOverlay.h"
#include "tests/gallery/Gallery.h"

namespace Korvalin::Ui {

namespace {

constexpr Size kPageSize{300, 470};

// The gallery's pads show a battery at 70 %.
constexpr uint8_t kSampleBattery = 70;

// A fixed set of pads in place of the controller manager.
class SampleSource final : public ControllerSource {
 public:
  explicit SampleSource(std::vector<ControllerPtr> pads, ControllerPtr active)
      : pads_(std::move(pads)), active_(std::move(active)) {}
  std::recursive_mutex& ListLock() override { return lock_; }
  const std::vector<ControllerPtr>& Controllers() override { return pads_; }
  ControllerPtr ActiveController() override { return active_; }
  void SetController(ControllerPtr controller) override {
    active_ = controller;
    activeChanged_.Raise(controller);
  }
  Event<>& ControllersChanged() override { return changed_; }
  Event<ControllerPtr>& ActiveControllerChanged() override { return activeChanged_; }

 private:
  std::recursive_mutex lock_;
  std::vector<ControllerPtr> pads_;
  ControllerPtr active_;
  Event<> changed_;
  Event<ControllerPtr> activeChanged_;
};

SampleSource& PadsSource() {
  using Controllers::GamepadType;
  static SampleSource source = [] {
    auto pad = [](const char* name, GamepadType type) {
      return std::make_shared<SampleController>(name, type, kSampleBattery);
    };
    auto ds4 = pad("AC:FD:93:12:34:56", GamepadType::PlayStation);
    return SampleSource({ds4, pad("XInput 0", GamepadType::Xbox), pad("4C:B9:9B:0A:11:22", GamepadType::PlayStation)},
                        ds4);
  }();
  return source;
}

SampleSource& NoPadsSource() {
  static SampleSource source({}, nullptr);
  return source;
}

}  // namespace

void AddSettingsPageScenes(GallerySceneList& scenes) {
  scenes.push_back({"settings-controllers", kPageSize,
                    [](GalleryContext& context) -> std::unique_ptr<Element> {
                      auto page = std::make_unique<SettingsDevices>(context.GetPlatform(), PadsSource());
                      // The second row chosen, the third under the pointer.
                      auto& model = page->Model();
                      model.SetSelectedItem(model.Items()[1]);
                      model.Items()[2]->SetSelectedOpacity(SettingsDevicesViewModel::kHoverHighlight);
                      return page;
                    },
                    {}});
  scenes.push_back({"settings-controllers-none", kPageSize,
                    [](GalleryContext& context) -> std::unique_ptr<Element> {
                      return std::make_unique<SettingsDevices>(context.GetPlatform(), NoPadsSource());
                    },
                    {}});
  scenes.push_back({"settings-overlay", kPageSize,
                    [](GalleryContext&) -> std::unique_ptr<Element> { return std::make_unique<SettingsOverlay>(); },
                    {}});
}

}  // namespace Korvalin::Ui
