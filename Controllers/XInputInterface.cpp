#include "Controllers/XInputInterface.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "Controllers/XInputController.h"
#include "app/Log.h"
#include "app/Threads.h"

namespace Korvalin::Controllers::DS4 {

using Ravelbrook::XInputWrapper::XInputPoller;

XInputInterface::XInputInterface(XInputPoller* poller)
    : poller_(poller ? *poller : XInputPoller::Default()) {
  Log::WriteLine("XInput interface starting up");
  poller_.StartPolling();
  scanThread_ = std::jthread([this](std::stop_token stop) { ControllerScan(stop); });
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
  if (scanThread_.joinable()) {
    scanThread_.request_stop();
    scanThread_.join();
  }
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
    controller->Stop();
    dead.push_back(controller);
  }
  if (!dead.empty()) {
    std::erase_if(controllers_, [&](const auto& c) {
      return std::find(dead.begin(), dead.end(), c) != dead.end();
    });
  }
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
  }
}

void XInputInterface::ControllerScan(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      ScanOnce();
    } catch (const std::exception& e) {
      Log::WriteLine("XInput scan failed: {0}", Log::Args{e.what()});
    }
    if (!SleepFor(stop, std::chrono::milliseconds(2000))) break;
  }
}

}  // namespace Korvalin::Controllers::DS4
