#pragma once
// Shared helpers of the controller, XInput and mapper tests.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Controllers/IController.h"
#include "native/sim/SimConsole.h"

namespace Korvalin::Testing {

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A handler on an event that outlives the test (the manager's events are process-wide): it
// is removed when the test's scope ends, so a later test never calls into a finished one.
template <typename EventT>
class ScopedHandler {
 public:
  template <typename Handler>
  ScopedHandler(EventT& event, Handler&& handler)
      : event_(event), token_(event.Add(std::forward<Handler>(handler))) {}
  ~ScopedHandler() { event_.Remove(token_); }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  EventT& event_;
  typename EventT::Token token_;
};
template <typename EventT, typename Handler>
ScopedHandler(EventT&, Handler&&) -> ScopedHandler<EventT>;

// Records every ButtonStateChanged of one controller.
class ButtonRecorder {
 public:
  using Entry = std::pair<Controllers::GamepadButton, bool>;
  void Attach(Controllers::ButtonStateChangedEvent& event) {
    event.Add([this](Controllers::GamepadButton b, bool s) {
      std::lock_guard g(lock_);
      entries_.emplace_back(b, s);
    });
  }
  std::vector<Entry> Entries() const {
    std::lock_guard g(lock_);
    return entries_;
  }
  size_t Count() const { return Entries().size(); }
  bool WaitForCount(size_t n) {
    return WaitUntil([&] { return Count() >= n; });
  }

 private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

// Everything logged since the last call (the log writes to the simulated console).
class LogCapture {
 public:
  LogCapture() { Native::Sim::TakeConsoleOutput(); }
  const std::string& Text() {
    text_ += Native::Sim::TakeConsoleOutput();
    return text_;
  }
  bool Contains(const std::string& line) { return Text().find(line) != std::string::npos; }
  bool WaitFor(const std::string& line) {
    return WaitUntil([&] { return Contains(line); });
  }

 private:
  std::string text_;
};

}  // namespace Korvalin::Testing
