#pragma once
// DualShock-family discovery: runs discovery passes of the HID device registry, wraps every
// newly registered pad in a DS4Controller and drops controllers whose pad is dead. The
// registry walks the machine's HID interfaces only when a device may have come or gone since
// its last walk (a device-change watch lives from construction to shutdown).
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Controllers/IController.h"
#include "native/Hid.h"

namespace Korvalin::Controllers::DS4 {

class DS4Interface {
 public:
  // Scans once. `onPadReported`, when given, is called once for each controller it wraps, on
  // that pad's input thread, when the pad has published its first state while alive (it must
  // not block): a pad opened by a scan is usable from then on, not yet when the scan returns.
  explicit DS4Interface(std::function<void()> onPadReported = {});
  ~DS4Interface();
  DS4Interface(const DS4Interface&) = delete;
  DS4Interface& operator=(const DS4Interface&) = delete;

  // One discovery and wrapping pass; does nothing after Shutdown. The HID interfaces are
  // walked only when a device may have come or gone since the last walk. Returns how many
  // controllers it added.
  size_t Scan();
  // Stops every registered pad, then every controller; the list keeps its entries.
  void Shutdown();

  std::vector<std::shared_ptr<IController>> ControllersSnapshot() const;

 private:
  mutable std::mutex lock_;  // one scan or shutdown at a time; guards the list
  std::vector<std::shared_ptr<IController>> controllers_;
  bool shutDown_ = false;
  const std::function<void()> onPadReported_;
  std::unique_ptr<Native::DeviceChangeWatch> deviceChanges_;  // until Shutdown
};

}  // namespace Korvalin::Controllers::DS4
