#pragma once
// The controller manager: the known controllers, the one active controller, hot-plug, battery
// warnings and rumble. A watcher thread drops dead controllers every 2000 ms and, while none
// is active, rescans and picks the first live one; while none is active a device that comes
// or goes, and a pad a rescan opened that has just sent its first report, wake it at once.
// The rescan walks the HID interfaces only when a device may have come or gone since its
// last walk.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Controllers/IController.h"
#include "Overlay/TallyrigOverlay.h"
#include "base/Event.h"

namespace Korvalin::Controllers {

// The battery warnings of the active controller: a step level follows a falling battery by
// at most 10 points per check, and at most one toast is due per check ("Battery low" at 40 %
// or less, "Battery critically low" at 30 % or less; re-armed above 45 % and 35 %).
class BatteryWarnings {
 public:
  // One check with the active controller's level; the toast to show, if any.
  std::optional<Overlay::OverlayNotification> Check(int level);
  // A new active controller is watched from 100 again.
  void ResetStep() { stepLevel_ = 100; }
  int StepLevel() const { return stepLevel_; }
  bool LowWarned() const { return lowWarned_; }
  bool CriticalWarned() const { return criticalWarned_; }

 private:
  int stepLevel_ = 100;
  bool lowWarned_ = false;
  bool criticalWarned_ = false;
};

class ControllerManager {
 public:
  using ControllerPtr = std::shared_ptr<IController>;
  struct AxisPoint {
    double X = 0;
    double Y = 0;
  };

  static void Start();
  // Stops the watcher (waiting for its current pass) and shuts the discovery objects down.
  // The list and the active controller are left as they are; what the stopped controllers
  // held down is released.
  static void Stop();

  static void SetController(ControllerPtr controller);
  static void RefreshControllers();
  static ControllerPtr ActiveController();

  // The list lock (re-entrant): held by the watcher for each pass, by SetController, and by
  // every walk of Controllers().
  static std::recursive_mutex& ControllersLock();
  static const std::vector<ControllerPtr>& Controllers();  // hold ControllersLock()
  static std::vector<ControllerPtr> ControllersSnapshot();

  static std::string GetButtonName(GamepadButton button);
  // The embedded image path of the button in the current style.
  static std::string GetButtonIcon(GamepadButton button);

  // The watch the active controller checks its new states against (the input mapper arms it
  // while it sleeps), and whether the active controller does: false while none is active and
  // while the active one's sticks can only be polled.
  static StickWatch& Sticks();
  static bool ActiveWatchesSticks();

  // Stick positions of the active controller, (0, 0) while none is active.
  static AxisPoint GetLeftAxis();
  static AxisPoint GetRightAxis();
  static void SendRumble(uint8_t first, uint8_t second, int milliseconds);
  static bool IsXInput9();

  // The active controller's button events, raised on its monitor thread.
  static Event<GamepadButton, bool>& ControllerButtonStateChanged();
  // Posted to the UI thread through Host::PostToUi.
  static Event<>& ControllersChanged();
  static Event<ControllerPtr>& ActiveControllerChanged();
  // Raised synchronously whenever the active controller is replaced or cleared, after the
  // replacement took effect and before any event of the new controller is forwarded, and by
  // Stop once every controller is stopped. The input mapper releases what the old (or
  // stopped) controller held down.
  static Event<>& ActiveControllerSwitched();
  // Raised synchronously on the setting thread at the end of every SetController, also when
  // it sets none, after ActiveControllerChanged was posted. The add-on writer writes on it.
  static Event<ControllerPtr>& ActiveControllerSet();

  // One watcher pass (the watcher thread runs one every 2000 ms).
  static void WatcherPass();
};

}  // namespace Korvalin::Controllers
