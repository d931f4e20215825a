#include "Controllers/DS4Interface.h"

#include "app/Log.h"

namespace Korvalin::Controllers::DS4 {

DS4Interface::DS4Interface() { Scan(); }

DS4Interface::~DS4Interface() { Shutdown(); }

void DS4Interface::Scan() {
  std::lock_guard guard(lock_);
  if (shutDown_) return;
}

void DS4Interface::Shutdown() {
  std::vector<std::shared_ptr<IController>> controllers;
  {
    std::lock_guard guard(lock_);
    if (shutDown_) return;
    shutDown_ = true;
    controllers = controllers_;
  }
  Log::WriteLine("Shutting down DS4 controllers...");
  for (auto& controller : controllers) controller->Stop();
}

std::vector<std::shared_ptr<IController>> DS4Interface::ControllersSnapshot() const {
  std::lock_guard guard(lock_);
  return controllers_;
}

}  // namespace Korvalin::Controllers::DS4
