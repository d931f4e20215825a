#pragma once
// The one loop helper of the program: a named thread that runs a pass, then sleeps on its
// wake event until the next pass is due. Every background loop is one of these.
//
// A pass tells when the next one is due: one period after this pass was due (a steady
// schedule that does not drift with the pass's own length), at a deadline of its own, or only
// when someone calls Wake (a loop with nothing to do costs nothing). Wake runs a pass at once
// from any thread; several wakes before the pass runs give one pass.
//
// Stop asks the loop to end, wakes it and joins the thread. A pass in progress is finished
// first, so a stop waits for at most one pass. Called on the worker's own thread (a handler
// in the pass that stops its own loop), Stop only asks; the thread is joined by the next
// Stop or Start from another thread, or by the destructor. A pass that throws is reported
// through the failure handler (or the program-wide one) and the loop goes on.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "native/Timer.h"

namespace Korvalin {

class PeriodicWorker {
 public:
  // When the next pass is due.
  class Next {
   public:
    static Next Period() { return Next(Kind::Period, {}); }  // one period after the last due time
    static Next WhenWoken() { return Next(Kind::Woken, {}); }
    static Next At(Native::TimePoint deadline) { return Next(Kind::At, deadline); }
    static Next After(Native::Duration delay) { return At(Native::DeadlineAfter(delay)); }

   private:
    friend class PeriodicWorker;
    enum class Kind { Period, Woken, At };
    Next(Kind kind, Native::TimePoint deadline) : kind_(kind), deadline_(deadline) {}
    Kind kind_;
    Native::TimePoint deadline_;
  };

  using Pass = std::function<Next()>;
  using FailureHandler = std::function<void(const std::string& what)>;

  struct Options {
    std::string name{};               // for the failure line
    Native::Duration period{};        // for Next::Period
    bool foreground = false;          // keeps the process alive while the loop runs
    bool passAtStart = true;          // the first pass runs at once, else after one period
    FailureHandler onFailure{};       // empty: the program-wide handler
  };

  // A loop whose every pass is followed by the next one a period later.
  PeriodicWorker(Options options, std::function<void()> pass);
  PeriodicWorker(Options options, Pass pass);
  ~PeriodicWorker();  // stops and joins
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  // Starts the thread unless it runs; a stopped worker may be started again.
  void Start();
  // Ends the loop and joins it (see above for a call from the worker's own thread).
  void Stop();
  // Runs a pass as soon as the thread is free.
  void Wake() noexcept { wake_.Set(); }

  bool Running() const noexcept { return running_.load(std::memory_order_acquire); }
  bool StopRequested() const noexcept { return stopRequested_.load(std::memory_order_acquire); }
  bool OnWorkerThread() const noexcept;
  const std::string& Name() const noexcept { return options_.name; }

  // Where failures of workers without a handler of their own go ("<name>: <what>"); the log
  // installs itself here.
  static void SetDefaultFailureHandler(FailureHandler handler);

 private:
  void Loop();
  void JoinFinished();
  void ReportFailure(const std::string& what);

  const Options options_;
  const Pass pass_;
  Native::WakeEvent wake_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> threadId_{};
  std::mutex controlLock_;  // Start and Stop; the loop never takes it
  std::thread thread_;
};

// A sleep that a stop cuts short: for loops that wait inside a pass (a time-out thread, a
// delay between retries). Stop is sticky; Sleep returns false once it was asked.
class StopSignal {
 public:
  // True when the full time passed, false when stopped.
  bool SleepUntil(Native::TimePoint deadline) noexcept;
  bool SleepFor(Native::Duration d) noexcept { return SleepUntil(Native::DeadlineAfter(d)); }
  void Stop() noexcept {
    stopped_.store(true, std::memory_order_release);
    wake_.Set();
  }
  // Wakes a sleeper without stopping it (it then returns true early).
  void Wake() noexcept { wake_.Set(); }
  bool Stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
  void Reset() noexcept { stopped_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> stopped_{false};
  Native::WakeEvent wake_;
};

}  // namespace Korvalin
