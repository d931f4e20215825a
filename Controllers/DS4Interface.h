#pragma once
// DualShock-family discovery: runs discovery passes of the HID device registry, wraps every
// newly registered pad in a DS4Controller and drops controllers whose pad is dead.
#include <memory>
#include <mutex>
#include <vector>

#include "Controllers/IController.h"

namespace Korvalin::Controllers::DS4 {

class DS4Interface {
 public:
  DS4Interface();  // scans once
  ~DS4Interface();
  DS4Interface(const DS4Interface&) = delete;
  DS4Interface& operator=(const DS4Interface&) = delete;

  // One discovery and wrapping pass; does nothing after Shutdown.
  void Scan();
  // Stops every registered pad, then every controller; the list keeps its entries.
  void Shutdown();

  std::vector<std::shared_ptr<IController>> ControllersSnapshot() const;

 private:
  mutable std::mutex lock_;  // one scan or shutdown at a time; guards the list
  std::vector<std::shared_ptr<IController>> controllers_;
  bool shutDown_ = false;
};

}  // namespace Korvalin::Controllers::DS4
