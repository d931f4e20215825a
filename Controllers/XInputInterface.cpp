#include "Controllers/XInputInterface.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Controllers/XInputController.h"
#include "settings/Log.h"

namespace Korvalin::Controllers::DS4 {

using Ravelbrook::XInputWrapper::XInputPoller;

XInputInterface::XInputInterface(XInputPoller* poller, std::function<void()> onNewController)
    : poller_(poller ? *poller : XInputPoller::Default()),
      onNewController_(std::move(onNewController)),
      scanner_({.name = "XInput scan", .period = std::chrono::milliseconds(2000), .passAtStart = false},
               [this] { GuardedScan(); }) {
  Log::WriteLine("XInput interface starting up");
  // Subscribed before the first poll: a connection seen from then on wakes the scan (one
  // early extra scan at most).
  connectionToken_ = poller_.ConnectionListeners().Add([this] { scanner_.Wake(); });
  poller_.StartPolling();
  GuardedScan();
  scanner_.Start();
}

XInputInterface::~XInputInterface() { Shutdown(); }

void XInputInterface::Shutdown() {
  std::vector<std::shared_ptr<IController>> controllers;
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    running_ = false;
    controllers = controllers_;
  }
  Log::WriteLine("Shutting down XInput controllers...");
  poller_.StopPolling();
  poller_.ConnectionListeners().Remove(connectionToken_);
  scanner_.Stop();
  for (auto& controller : controllers) controller->Stop();
}

std::vector<std::shared_ptr<IController>> XInputInterface::ControllersSnapshot() const {
  std::lock_guard guard(lock_);
  return controllers_;
}

void XInputInterface::ScanOnce() {
  std::lock_guard guard(lock_);
  if (!running_) return;
  std::vector<std::shared_ptr<IController>> dead;
  for (auto& controller : controllers_) {
    if (controller->IsAlive()) continue;
    Log::WriteLine("XInput device " + controller->Name() + " was disconnected.");
    // The scan may run right after the poll that saw the pad go, before the monitor has
    // examined the zeroed state: the monitor lets go of what is still held, on its own
    // thread, and then stops.
    if (auto* monitor = dynamic_cast<ControllerMonitor*>(controller.get()))
      monitor->ReleaseHeldAndStop();
    else
      controller->Stop();
    dead.push_back(controller);
  }
  if (!dead.empty()) {
    std::erase_if(controllers_, [&](const auto& c) {
      return std::find(dead.begin(), dead.end(), c) != dead.end();
    });
  }
  bool added = false;
  for (int index = 0; index < 4; ++index) {
    auto& slot = poller_.Slot(index);
    if (!slot.IsConnected()) continue;
    const bool known = std::any_of(controllers_.begin(), controllers_.end(), [&](const auto& c) {
      return c->UnderlyingController() == &slot;
    });
    if (known) continue;
    auto controller = std::make_shared<Xbox::XInputController>(slot);
    Log::WriteLine("XInput device " + controller->Name() + " was connected.");
    controllers_.push_back(std::move(controller));
    added = true;
  }
  if (added && onNewController_) onNewController_();
}

void XInputInterface::GuardedScan() {
  try {
    ScanOnce();
  } catch (const std::exception& e) {
    Log::WriteLine("XInput scan failed: {0}", Log::Args{e.what()});
  }
}

}  // namespace Korvalin::Controllers::DS4
