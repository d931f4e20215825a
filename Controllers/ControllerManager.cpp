#include "Controllers/ControllerManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <utility>

#include "Controllers/ButtonTables.h"
#include "Controllers/DS4Interface.h"
#include "Controllers/ManagerTouchpad.h"
#include "Controllers/XInputInterface.h"
#include "Controllers/XboxController.h"
#include "settings/AppSettings.h"
#include "base/Host.h"
#include "settings/Log.h"
#include "base/PeriodicWorker.h"
#include "base/Threads.h"
#include "native/Hid.h"

namespace Korvalin::Controllers {

namespace {

using ControllerPtr = ControllerManager::ControllerPtr;

void GuardedWatcherPass();

struct ManagerState {
  std::recursive_mutex listLock;
  std::vector<ControllerPtr> controllers;  // guarded by listLock

  // The active controller; read without the list lock by the axis getters, rumble and the UI.
  mutable std::mutex activeLock;
  std::shared_ptr<IController> active;  // guarded by activeLock
  ControllerPtr Active() const {
    std::lock_guard guard(activeLock);
    return active;
  }
  void SetActive(ControllerPtr controller) {
    // Let go of after the lock: a pad's first-report handler takes it, and the last reference
    // to a pad's controller waits for that handler.
    ControllerPtr replaced;
    std::lock_guard guard(activeLock);
    replaced = std::exchange(active, std::move(controller));
  }
  // The active controller's identity, compared by the forwarder; changed under forwardLock.
  std::atomic<const IController*> activeIdentity{nullptr};
  // Held while an event is forwarded and while the active controller is replaced, so that a
  // replaced controller's event is either forwarded before the switch or dropped.
  std::mutex forwardLock;
  ButtonStateChangedEvent::Token forwarderToken = 0;  // on the active controller; listLock
  StickWatch sticks;
  std::atomic<bool> activeWatchesSticks{false};

  std::unique_ptr<DS4::DS4Interface> ds4;        // listLock
  std::unique_ptr<DS4::XInputInterface> xinput;  // listLock
  std::atomic<bool> running{false};
  std::mutex watcherLock;  // guards the watcher's start and stop
  PeriodicWorker watcher{{.name = "Controller watcher", .period = std::chrono::milliseconds(2000), .foreground = true},
                         [] { GuardedWatcherPass(); }};

  BatteryWarnings battery;  // watcher thread (under listLock)
  // While the manager runs: a device that comes or goes, an XInput pad the slot scan has just
  // wrapped, or a DualShock-family pad a rescan opened that has now reported for the first
  // time, wakes the watcher at once when no controller is active, so a new pad is picked
  // without waiting for the period (a pass with an active controller keeps its period: its
  // battery check steps once per period).
  std::unique_ptr<Native::DeviceChangeWatch> deviceChanges;  // watcherLock
  void WakeWatcherIfIdle() {
    if (running.load() && watcher.Running() && !Active()) watcher.Wake();
  }
};

ManagerState& State() {
  (void)ForegroundThreads::Count();  // outlives the watcher thread
  static ManagerState state;
  return state;
}

void Toast(const std::string& header, const std::string& content, const std::string& uniqueId = {}) {
  Overlay::OverlayNotification notification;
  notification.Header = header;
  notification.Content = content;
  notification.UniqueID = uniqueId;
  Overlay::TallyrigOverlay::Instance().PopupNotification(notification);
}

// The toasts of a pad selected or gone, which "Notify on controller connect/disconnect" gates.
void ConnectionToast(const std::string& header, const std::string& content) {
  if (AppSettings::Default().EnableOverlayConnection()) Toast(header, content);
}

// Posts a call of the event to the UI thread, when it has handlers.
template <typename... Args>
void Post(Event<Args...>& event, Args... args) {
  if (!event.HasHandlers()) return;
  Host::PostToUi([&event, args...] { event.Raise(args...); });
}

const ButtonTables& CurrentStyle() {
  switch (AppSettings::Default().ButtonStyle()) {
    case 0: {
      auto active = ControllerManager::ActiveController();
      return active && active->Type() == GamepadType::PlayStation ? ButtonTables::PlayStation()
                                                                 : ButtonTables::Xbox();
    }
    case 1: return ButtonTables::PlayStation();
    default: return ButtonTables::Xbox();
  }
}

void BatteryCheck(ManagerState& s, const ControllerPtr& active) {
  const auto& settings = AppSettings::Default();
  if (!settings.EnableOverlay() || !settings.EnableOverlayBattery() || !active) return;
  if (auto toast = s.battery.Check(active->BatteryLevel())) Overlay::TallyrigOverlay::Instance().PopupNotification(*toast);
}

}  // namespace

std::optional<Overlay::OverlayNotification> BatteryWarnings::Check(int level) {
  std::optional<Overlay::OverlayNotification> toast;
  if (stepLevel_ < level) {
    stepLevel_ = 100;
    if (level > 35) criticalWarned_ = false;
    if (level > 45) lowWarned_ = false;
  } else if (level <= stepLevel_ - 10) {
    const std::string percent = std::to_string(level);
    if (level <= 40 && !lowWarned_) {
      toast.emplace();
      toast->Header = "Battery low";
      toast->Content = "Your controller battery has reached " + percent + "%.";
      lowWarned_ = true;
    } else if (level <= 30 && !criticalWarned_) {
      toast.emplace();
      toast->Header = "Battery critically low";
      toast->Content = "Your controller battery has reached " + percent +
                       "%. Plug in now to avoid unexpected interruption.";
      criticalWarned_ = true;
    }
    if (toast) toast->UniqueID = "LOW_BATTERY";
    stepLevel_ -= 10;
  }
  return toast;
}

namespace {

void GuardedWatcherPass() {
  if (!State().running.load()) return;
  try {
    ControllerManager::WatcherPass();
  } catch (const std::exception& e) {
    Log::WriteLine("Controller watcher pass failed: {0}", Log::Args{e.what()});
  } catch (...) {
    Log::WriteLine("Controller watcher pass failed.");
  }
}

}  // namespace

Event<GamepadButton, bool>& ControllerManager::ControllerButtonStateChanged() {
  static Event<GamepadButton, bool> event;
  return event;
}
Event<>& ControllerManager::ControllersChanged() {
  static Event<> event;
  return event;
}
Event<ControllerPtr>& ControllerManager::ActiveControllerChanged() {
  static Event<ControllerPtr> event;
  return event;
}
Event<>& ControllerManager::ActiveControllerSwitched() {
  static Event<> event;
  return event;
}
Event<ControllerPtr>& ControllerManager::ActiveControllerSet() {
  static Event<ControllerPtr> event;
  return event;
}

void ControllerManager::Start() {
  auto& s = State();
  std::lock_guard watcherGuard(s.watcherLock);
  if (s.running.load()) return;
  Log::WriteLine("Controller manager starting up...");
  s.running = true;
  s.deviceChanges = Native::WatchDeviceChanges([] { State().WakeWatcherIfIdle(); });
  {
    std::lock_guard guard(s.listLock);
    s.ds4 = std::make_unique<DS4::DS4Interface>([] { State().WakeWatcherIfIdle(); });
    s.xinput = std::make_unique<DS4::XInputInterface>(nullptr, [] { State().WakeWatcherIfIdle(); });
  }
  s.watcher.Start();
}

void ControllerManager::Stop() {
  auto& s = State();
  std::lock_guard watcherGuard(s.watcherLock);
  if (!s.running.load()) return;
  Log::WriteLine("Controller manager shutting down...");
  s.running = false;
  s.deviceChanges.reset();
  s.watcher.Stop();
  std::lock_guard guard(s.listLock);
  if (s.ds4) s.ds4->Shutdown();
  if (s.xinput) s.xinput->Shutdown();
  // The active controller stays set, but its monitor no longer runs and will raise no
  // release: whatever its buttons still hold down (pressed after the mapper stopped, say) is
  // let go now.
  ActiveControllerSwitched().Raise();
}

ControllerPtr ControllerManager::ActiveController() { return State().Active(); }

StickWatch& ControllerManager::Sticks() { return State().sticks; }
bool ControllerManager::ActiveWatchesSticks() { return State().activeWatchesSticks.load(); }

std::recursive_mutex& ControllerManager::ControllersLock() { return State().listLock; }

const std::vector<ControllerPtr>& ControllerManager::Controllers() { return State().controllers; }

std::vector<ControllerPtr> ControllerManager::ControllersSnapshot() {
  std::lock_guard guard(State().listLock);
  return State().controllers;
}

void ControllerManager::SetController(ControllerPtr controller) {
  auto& s = State();
  std::lock_guard guard(s.listLock);
  if (auto old = s.Active()) {
    old->ButtonStateChanged().Remove(s.forwarderToken);
    old->WatchSticks(nullptr);
    ManagerTouchpad::Detach(*old);
  }
  s.activeWatchesSticks = controller && controller->WatchSticks(&s.sticks);
  {
    std::lock_guard forward(s.forwardLock);
    s.SetActive(controller);
    s.activeIdentity.store(controller.get());
    ActiveControllerSwitched().Raise();
  }
  if (controller) {
    const IController* identity = controller.get();
    s.forwarderToken = controller->ButtonStateChanged().Add([identity](GamepadButton button, bool state) {
      auto& st = State();
      std::lock_guard forward(st.forwardLock);
      if (st.activeIdentity.load() != identity) return;  // raised by a controller just replaced
      auto& event = ControllerButtonStateChanged();
      if (event.HasHandlers()) event.Raise(button, state);
    });
    Log::WriteLine("Selected controller: " + controller->Name());
    ManagerTouchpad::Attach(*controller);
    ConnectionToast("Controller selected", "Controller " + controller->Name() + " is now the active controller.");
  }
  Post(ActiveControllerChanged(), controller);
  ActiveControllerSet().Raise(controller);
}

void ControllerManager::RefreshControllers() {
  auto& s = State();
  std::vector<ControllerPtr> candidates;
  {
    std::lock_guard guard(s.listLock);
    if (!s.running.load()) return;
    if (s.ds4) {
      s.ds4->Scan();
      candidates = s.ds4->ControllersSnapshot();
    }
    if (s.xinput) {
      auto xinput = s.xinput->ControllersSnapshot();
      candidates.insert(candidates.end(), xinput.begin(), xinput.end());
    }
  }
  for (auto& candidate : candidates) {
    std::lock_guard guard(s.listLock);
    if (!s.running.load()) return;  // no controller joins after shutdown
    if (!candidate || !candidate->IsAlive()) continue;
    if (std::find(s.controllers.begin(), s.controllers.end(), candidate) != s.controllers.end()) continue;
    s.controllers.push_back(candidate);
    Post(ControllersChanged());
  }
}

void ControllerManager::WatcherPass() {
  auto& s = State();
  std::lock_guard guard(s.listLock);
  std::vector<ControllerPtr> dead;
  for (auto& controller : s.controllers)
    if (!controller->IsAlive()) dead.push_back(controller);
  if (auto active = s.Active(); active && std::find(dead.begin(), dead.end(), active) != dead.end())
    SetController(nullptr);
  for (auto& controller : dead) {
    controller->Stop();
    std::erase(s.controllers, controller);
    ConnectionToast("Controller disconnected", "Controller " + controller->Name() + " was disconnected.");
  }
  if (!dead.empty()) Post(ControllersChanged());

  if (!s.Active()) {
    try {
      s.battery.ResetStep();
      RefreshControllers();
      for (auto& controller : s.controllers) {
        if (!controller->IsAlive()) continue;
        if (s.running.load()) SetController(controller);
        break;
      }
    } catch (const std::exception& e) {
      Log::WriteLine("Controller refresh failed: {0}", Log::Args{e.what()});
    } catch (...) {
    }
  }
  BatteryCheck(s, s.Active());
}

std::string ControllerManager::GetButtonName(GamepadButton button) { return CurrentStyle().Name(button); }
std::string ControllerManager::GetButtonIcon(GamepadButton button) { return CurrentStyle().Image(button); }

ControllerManager::AxisPoint ControllerManager::GetLeftAxis() {
  auto active = ActiveController();
  if (!active) return {};
  return {static_cast<double>(active->GetAxis(GamepadAxis::LeftStickX)),
          static_cast<double>(active->GetAxis(GamepadAxis::LeftStickY))};
}

ControllerManager::AxisPoint ControllerManager::GetRightAxis() {
  auto active = ActiveController();
  if (!active) return {};
  return {static_cast<double>(active->GetAxis(GamepadAxis::RightStickX)),
          static_cast<double>(active->GetAxis(GamepadAxis::RightStickY))};
}

void ControllerManager::SendRumble(uint8_t first, uint8_t second, int milliseconds) {
  if (auto active = ActiveController()) active->SendRumble(first, second, milliseconds);
}

bool ControllerManager::IsXInput9() { return Ravelbrook::XInputWrapper::XboxController::IsXInput9(); }

}  // namespace Korvalin::Controllers
