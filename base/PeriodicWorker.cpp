#include "base/PeriodicWorker.h"

#include <exception>
#include <optional>
#include <utility>

#include "base/Threads.h"

namespace Korvalin {

namespace {
struct DefaultHandler {
  std::mutex lock;
  PeriodicWorker::FailureHandler handler;
};
DefaultHandler& TheDefaultHandler() {
  static DefaultHandler handler;
  return handler;
}
}  // namespace

PeriodicWorker::PeriodicWorker(Options options, std::function<void()> pass)
    : PeriodicWorker(std::move(options), Pass([pass = std::move(pass)] {
                       pass();
                       return Next::Period();
                     })) {}

PeriodicWorker::PeriodicWorker(Options options, Pass pass) : options_(std::move(options)), pass_(std::move(pass)) {}

PeriodicWorker::~PeriodicWorker() { Stop(); }

void PeriodicWorker::SetDefaultFailureHandler(FailureHandler handler) {
  auto& d = TheDefaultHandler();
  std::lock_guard guard(d.lock);
  d.handler = std::move(handler);
}

bool PeriodicWorker::OnWorkerThread() const noexcept { return threadId_.load() == std::this_thread::get_id(); }

void PeriodicWorker::Start() {
  if (OnWorkerThread()) {
    // A pass restarting its own loop only takes the stop request back.
    stopRequested_.store(false, std::memory_order_release);
    return;
  }
  std::lock_guard guard(controlLock_);
  if (thread_.joinable()) {
    if (!stopRequested_.load()) return;  // runs already
    thread_.join();                      // asked to end from its own thread: ended or ending
  }
  stopRequested_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] { Loop(); });
}

void PeriodicWorker::Stop() {
  stopRequested_.store(true, std::memory_order_release);
  wake_.Set();
  if (OnWorkerThread()) return;
  std::lock_guard guard(controlLock_);
  if (thread_.joinable()) {
    thread_.join();
    // The stop's own wake (and any other left unanswered) must not run an extra pass at the
    // next Start.
    wake_.WaitUntil(Native::MonotonicClock::now());
  }
}

void PeriodicWorker::ReportFailure(const std::string& what) {
  try {
    if (options_.onFailure) return options_.onFailure(what);
    FailureHandler handler;
    {
      auto& d = TheDefaultHandler();
      std::lock_guard guard(d.lock);
      handler = d.handler;
    }
    if (handler) handler(options_.name + ": " + what);
  } catch (...) {
    // Reporting must never end the loop.
  }
}

void PeriodicWorker::Loop() {
  threadId_.store(std::this_thread::get_id());
  Native::NameThisThread(options_.name);
  std::optional<ForegroundThreads::Guard> foreground;
  if (options_.foreground) foreground.emplace();
  Native::TimePoint due = options_.passAtStart ? Native::MonotonicClock::now()
                                               : Native::DeadlineAfter(options_.period);
  while (!StopRequested()) {
    if (Native::MonotonicClock::now() < due) {
      if (wake_.WaitUntil(due)) due = Native::MonotonicClock::now();  // woken: the pass is due now
      continue;  // checks the stop request and the time again
    }
    Next next = Next::Period();
    try {
      next = pass_();
    } catch (const std::exception& e) {
      ReportFailure(e.what());
    } catch (...) {
      ReportFailure("unknown error");
    }
    switch (next.kind_) {
      case Next::Kind::Period: {
        due += options_.period;
        // Behind by more than a period (a long pass, a suspended machine): start afresh
        // instead of running the missed passes back to back.
        const auto now = Native::MonotonicClock::now();
        if (due + options_.period < now) due = now;
        break;
      }
      case Next::Kind::At:
        due = next.deadline_;
        break;
      case Next::Kind::Woken:
        due = Native::kNoDeadline;
        break;
    }
  }
  running_.store(false, std::memory_order_release);
  threadId_.store(std::thread::id());
}

bool StopSignal::SleepUntil(Native::TimePoint deadline) noexcept {
  while (!Stopped()) {
    if (Native::MonotonicClock::now() >= deadline) return true;
    if (wake_.WaitUntil(deadline)) return !Stopped();
  }
  return false;
}

}  // namespace Korvalin
