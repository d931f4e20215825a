#include "ui/App.h"

#include <condition_variable>
#include <mutex>

#include "native/Environment.h"

namespace Korvalin {

namespace {
struct ShutdownRequest {
  std::mutex lock;
  std::condition_variable changed;
  bool requested = false;
};
ShutdownRequest& TheShutdown() {
  static ShutdownRequest request;
  return request;
}
}  // namespace

bool App::IsWine() {
  try {
    return Native::WineGetVersion().has_value();
  } catch (...) {
    return false;
  }
}

Overlay::TallyrigOverlay& App::Overlay() {
  static Overlay::TallyrigOverlay overlay;
  return overlay;
}

void App::Shutdown() {
  auto& s = TheShutdown();
  {
    std::lock_guard guard(s.lock);
    s.requested = true;
  }
  s.changed.notify_all();
}

void App::WaitForShutdownRequest() {
  auto& s = TheShutdown();
  std::unique_lock guard(s.lock);
  s.changed.wait(guard, [&] { return s.requested; });
}

bool App::ShutdownRequested() {
  auto& s = TheShutdown();
  std::lock_guard guard(s.lock);
  return s.requested;
}

void App::ResetShutdownForTesting() {
  auto& s = TheShutdown();
  std::lock_guard guard(s.lock);
  s.requested = false;
}

}  // namespace Korvalin
