/*
 * Keeps two process-wide things behind locks, a shutdown request that threads can wait for and the
 * function that passes calls to the UI thread, and also tells whether the program runs under Wine.
 * A shutdown request stays set until the test reset clears it.
 */
#include "base/Host.h"

#include <condition_variable>
#include <mutex>
#include <utility>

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

struct UiDispatcher {
  std::mutex lock;
  Host::Dispatcher dispatcher;
};
UiDispatcher& TheDispatcher() {
  static UiDispatcher dispatcher;
  return dispatcher;
}

}  // namespace

bool Host::IsWine() {
  try {
    return Native::WineGetVersion().has_value();
  } catch (...) {
    return false;
  }
}

void Host::RequestShutdown() {
  auto& s = TheShutdown();
  {
    std::lock_guard guard(s.lock);
    s.requested = true;
  }
  s.changed.notify_all();
}

void Host::WaitForShutdownRequest() {
  auto& s = TheShutdown();
  std::unique_lock guard(s.lock);
  // The condition covers spurious wake-ups and a request made before the wait began, which returns
  // at once.
  s.changed.wait(guard, [&] { return s.requested; });
}

bool Host::ShutdownRequested() {
  auto& s = TheShutdown();
  std::lock_guard guard(s.lock);
  return s.requested;
}

void Host::ResetShutdownForTesting() {
  auto& s = TheShutdown();
  std::lock_guard guard(s.lock);
  s.requested = false;
}

void Host::SetUiDispatcher(Dispatcher dispatcher) {
  auto& d = TheDispatcher();
  std::lock_guard guard(d.lock);
  d.dispatcher = std::move(dispatcher);
}

void Host::PostToUi(std::function<void()> call) {
  Dispatcher dispatcher;
  {
    auto& d = TheDispatcher();
    std::lock_guard guard(d.lock);
    // Copied so that the call runs unlocked; a dispatcher or call that comes back to these methods
    // would otherwise deadlock.
    dispatcher = d.dispatcher;
  }
  // Without a dispatcher the call runs here, on the caller's thread, before PostToUi returns.
  if (dispatcher)
    dispatcher(std::move(call));
  else
    call();
}

}  // namespace Korvalin
