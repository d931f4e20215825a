#pragma once
// XInput discovery: starts the poller and runs a background scan that wraps every connected
// XInput slot in an XInputController and drops controllers whose pad has gone.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Controllers/IController.h"
#include "Controllers/XboxController.h"

namespace Korvalin::Controllers::DS4 {

class XInputInterface {
 public:
  // Over the process-wide poller, or over the given one.
  explicit XInputInterface(Ravelbrook::XInputWrapper::XInputPoller* poller = nullptr);
  ~XInputInterface();  // shuts down
  XInputInterface(const XInputInterface&) = delete;
  XInputInterface& operator=(const XInputInterface&) = delete;

  // Stops the poller, the scan (waiting for it) and every controller; the list keeps its entries.
  void Shutdown();

  // A copy of the controller list, taken under the list's lock.
  std::vector<std::shared_ptr<IController>> ControllersSnapshot() const;
  // The lock held for every change and every copy of the list.
  std::mutex& ControllersLock() const { return lock_; }

  // One scan pass (the scan thread runs one every 2000 ms).
  void ScanOnce();

 private:
  void ControllerScan(std::stop_token stop);

  Ravelbrook::XInputWrapper::XInputPoller& poller_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<IController>> controllers_;  // guarded by lock_
  bool running_ = true;                                     // guarded by lock_
  std::jthread scanThread_;
};

}  // namespace Korvalin::Controllers::DS4
