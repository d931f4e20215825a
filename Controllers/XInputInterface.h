#pragma once
// XInput discovery: starts the poller and runs a background scan that wraps every connected
// XInput slot in an XInputController and drops controllers whose pad has gone. The scan runs
// every 2000 ms and at once when the poller sees a slot's connection change; the first scan
// runs in the constructor, after the poller's first pass, so a pad connected at start is
// listed when the constructor returns.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Controllers/IController.h"
#include "Controllers/XboxController.h"
#include "base/PeriodicWorker.h"

namespace Korvalin::Controllers::DS4 {

class XInputInterface {
 public:
  // Over the process-wide poller, or over the given one. `onNewController`, when given, is
  // called on the scanning thread after a scan added a controller (it must not block).
  explicit XInputInterface(Ravelbrook::XInputWrapper::XInputPoller* poller = nullptr,
                           std::function<void()> onNewController = {});
  ~XInputInterface();  // shuts down
  XInputInterface(const XInputInterface&) = delete;
  XInputInterface& operator=(const XInputInterface&) = delete;

  // Stops the poller, the scan (waiting for it) and every controller; the list keeps its entries.
  void Shutdown();

  // A copy of the controller list, taken under the list's lock.
  std::vector<std::shared_ptr<IController>> ControllersSnapshot() const;
  // The lock held for every change and every copy of the list.
  std::mutex& ControllersLock() const { return lock_; }

  // One scan pass (the scan loop runs one every 2000 ms, and when woken by the poller).
  void ScanOnce();

 private:
  void GuardedScan();

  Ravelbrook::XInputWrapper::XInputPoller& poller_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<IController>> controllers_;  // guarded by lock_
  bool running_ = true;                                     // guarded by lock_
  Ravelbrook::XInputWrapper::ChangeListeners::Token connectionToken_ = 0;
  const std::function<void()> onNewController_;
  PeriodicWorker scanner_;
};

}  // namespace Korvalin::Controllers::DS4
