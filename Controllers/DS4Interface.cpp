#include "Controllers/DS4Interface.h"

#include <algorithm>

#include "Controllers/DS4Controller.h"
#include "settings/Log.h"
#include "devices/DS4Devices.h"

namespace Korvalin::Controllers::DS4 {

using Brackenfold::InputDevices::DS4Devices;

DS4Interface::DS4Interface(std::function<void()> onPadReported)
    : onPadReported_(std::move(onPadReported)), deviceChanges_(Native::WatchDeviceChanges()) {
  if (!deviceChanges_->Generation())
    Log::WriteLine("Device notifications are not available: the HID devices are listed on every scan.");
  Scan();
}

DS4Interface::~DS4Interface() { Shutdown(); }

size_t DS4Interface::Scan() {
  std::lock_guard guard(lock_);
  if (shutDown_) return 0;  // no pad is opened again after shutdown
  DS4Devices::findControllersIfChanged(deviceChanges_->Generation());

  std::vector<std::shared_ptr<IController>> dead;
  for (auto& controller : controllers_) {
    if (controller->IsAlive()) continue;
    Log::WriteLine("DS4 device " + controller->Name() + " was disconnected.");
    controller->Stop();
    dead.push_back(controller);
  }
  if (!dead.empty()) {
    std::erase_if(controllers_, [&](const auto& c) { return std::find(dead.begin(), dead.end(), c) != dead.end(); });
  }

  size_t added = 0;
  for (const auto& device : DS4Devices::getDS4Controllers()) {
    // A pad that is going away stays registered until its input thread has reported the
    // removal; it is not wrapped again meanwhile. A silent pad (its time-out fired) is wrapped
    // again once it sends a report.
    if (!device || device->IsDisconnecting() || device->IsSilent()) continue;
    const bool known = std::any_of(controllers_.begin(), controllers_.end(), [&](const auto& c) {
      return c->UnderlyingController() == device.get();
    });
    if (known) continue;
    controllers_.push_back(std::make_shared<DS4Controller>(device, onPadReported_));
    ++added;
    Log::WriteLine("DS4 device " + device->MacAddress() + " was connected.");
  }
  return added;
}

void DS4Interface::Shutdown() {
  std::lock_guard guard(lock_);
  if (shutDown_) return;
  shutDown_ = true;
  Log::WriteLine("Shutting down DS4 controllers...");
  DS4Devices::stopControllers();
  for (auto& controller : controllers_) controller->Stop();
  deviceChanges_.reset();
}

std::vector<std::shared_ptr<IController>> DS4Interface::ControllersSnapshot() const {
  std::lock_guard guard(lock_);
  return controllers_;
}

}  // namespace Korvalin::Controllers::DS4
