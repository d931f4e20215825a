#pragma once
// The controllers page of the settings drawer: the active controller, every known controller
// in the manager's order with its picture and name, and the choice of another active one
// (a click selects a row, a double tap or "Use Selected Controller" makes it active with a
// fade of the selected-device row).
//
// The page follows the controller manager through a ControllerSource (the manager itself in
// the program, a fake in tests). The manager raises its two change events from any thread;
// the page always handles them on the UI thread (posted there when they arrive elsewhere),
// and touches its elements only there. It reads the manager's list only under the list's
// own lock: to build the rows, and to take the controller of the chosen row, where it keeps
// the lock across SetController (the manager's lock is re-entrant).
//
// Threads: the UI thread, except the manager events (any thread).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Controllers/IController.h"
#include "base/Event.h"
#include "native/Timer.h"
#include "ui/ViewModels/SettingsDevicesViewModel.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

// What the controllers page uses of the controller manager.
class ControllerSource {
 public:
  using ControllerPtr = std::shared_ptr<Controllers::IController>;
  virtual ~ControllerSource() = default;
  // The list's lock (re-entrant); hold it while reading Controllers().
  virtual std::recursive_mutex& ListLock() = 0;
  virtual const std::vector<ControllerPtr>& Controllers() = 0;
  virtual ControllerPtr ActiveController() = 0;
  virtual void SetController(ControllerPtr controller) = 0;
  // Raised from any thread.
  virtual Event<>& ControllersChanged() = 0;
  virtual Event<ControllerPtr>& ActiveControllerChanged() = 0;
};

// The program's controller manager as a ControllerSource.
ControllerSource& ManagerControllerSource();

class SettingsDevices : public UserControl {
 public:
  using ControllerPtr = ControllerSource::ControllerPtr;
  using ControllerListItem = SettingsDevicesViewModel::ControllerListItem;

  // The settings drawer's page, over the program's controller manager.
  static std::unique_ptr<SettingsDevices> Create();

  // The platform is the current dispatcher's when none is given.
  explicit SettingsDevices(ControllerSource& source);
  SettingsDevices(Platform& platform, ControllerSource& source);
  ~SettingsDevices() override;

  static constexpr Native::Duration kFadeDuration = std::chrono::milliseconds(200);
  // Two presses on the list within this time and distance are a double tap.
  static constexpr Native::Duration kDoubleTapTime = std::chrono::milliseconds(500);
  static constexpr float kDoubleTapDistance = 4;
  static constexpr float kRowHeight = 40;
  static constexpr Color kHighlight = Color::FromRgb(0x808080);

  // The manager's ControllersChanged: rebuilds the available list (UI thread).
  void UpdateControllerList();
  // The manager's ActiveControllerChanged: shows the active controller (UI thread).
  void UpdateSelectedController(ControllerPtr controller);
  // The row of one controller.
  std::shared_ptr<ControllerListItem> GetListItem(const Controllers::IController& controller) const;
  // Makes the selected row's controller the active one: fade out, switch, fade in.
  void SetActiveController();

  SettingsDevicesViewModel::ViewModel& Model() { return model_; }
  ItemsRepeater& ListSelectedDevice() const { return *selectedList_; }
  ItemsRepeater& ListAvailableDevices() const { return *availableList_; }
  TextBlock& TextNoController() const { return *noController_; }
  Button& ButtonUseController() const { return *useButton_; }
  // The row under the pointer, or null.
  const SettingsDevicesViewModel::ItemPtr& HoveredItem() const { return hovered_; }

 private:
  void Build(Platform& platform);
  void Recolour();
  void BindAvailable();
  // Runs `step` on the UI thread: at once when called there, else posted (dropped when the
  // page is gone by then).
  void OnUi(std::function<void()> step);
  void SwitchStep();
  void ListAvailableDevices_Click(PointerArgs& args);
  void ListAvailableDevices_PointerOver(PointerArgs& args);
  void ListAvailableDevices_PointerLeave();
  void ClearHover();
  bool IsSelected(const SettingsDevicesViewModel::Item& item) const;

  ControllerSource& source_;
  Dispatcher* dispatcher_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SettingsDevicesViewModel::ViewModel model_;
  SettingsDevicesViewModel::ItemCollection selectedItems_;
  SettingsDevicesViewModel::ItemPtr hovered_;
  std::shared_ptr<const Bitmap> playStationImage_;
  std::shared_ptr<const Bitmap> xinputImage_;

  ItemsRepeater* selectedList_ = nullptr;
  ItemsRepeater* availableList_ = nullptr;
  TextBlock* noController_ = nullptr;
  Button* useButton_ = nullptr;
  std::vector<TextBlock*> texts_;
  std::vector<RectangleShape*> separators_;

  Native::TimePoint lastPress_{};
  Point lastPressAt_{};
  bool hadPress_ = false;

  Event<>::Token controllersToken_ = 0;
  Event<ControllerPtr>::Token activeToken_ = 0;
  ThemeListener theme_{[this] { Recolour(); }};
};

}  // namespace Korvalin::Ui
