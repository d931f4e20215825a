// The timing layer on fake time and the loop helper built on it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/PeriodicWorker.h"
#include "native/Timer.h"
#include "native/sim/SimTime.h"

namespace Korvalin {
namespace {

using namespace std::chrono_literals;
using Native::MonotonicClock;
namespace Sim = Native::Sim;

// Each test gets its own fake clock. Members are initialised in declaration order, so fake_ is
// already in place when others_ counts the sleeping threads; tests then wait for others_ + 1,
// meaning their own thread is asleep too.
class FakeTime : public ::testing::Test {
 protected:
  Sim::FakeTimeScope fake_;
  // Loops of the process that other tests left asleep (the process-wide ones).
  const size_t others_ = Sim::WaitingThreads();
  // Moves the clock in steps and lets the woken loops finish their passes after each.
  void Advance(Native::Duration by, Native::Duration step = 1ms) {
    // Advance(20ms) makes twenty moves of 1 ms, so a loop with a 5 ms period meets each due time
    // separately. A distance that is not a multiple of the step overshoots. A failed ASSERT here
    // leaves only Advance, not the calling test.
    for (Native::Duration done{}; done < by; done += step) ASSERT_TRUE(Sim::AdvanceTime(step));
  }
};

TEST_F(FakeTime, ClockStandsStillUntilMovedAndWaitsEndAtTheirDeadline) {
  const auto start = MonotonicClock::now();
  // This sleep is real time, which the fake clock must not follow.
  std::this_thread::sleep_for(2ms);
  EXPECT_EQ(MonotonicClock::now(), start);

  Native::WakeEvent event;
  std::atomic<bool> timedOut{false};
  // WaitUntil returns false when the deadline ends the wait and true for a set, hence the
  // negation.
  std::thread waiter([&] { timedOut = !event.WaitUntil(start + 10ms); });
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  ASSERT_TRUE(Sim::AdvanceTime(9ms));
  // Real time for a wrongly woken waiter to show itself; the fake clock stays at 9 of the 10 ms.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Sim::WaitingThreads(), others_ + 1) << "the deadline has not come yet";
  // False is the expected result: 9 + 1 ms reaches the deadline, and the thread ends instead of
  // waiting again.
  EXPECT_FALSE(Sim::AdvanceTime(1ms, 100ms)) << "the waiter ended rather than going back to sleep";
  waiter.join();
  EXPECT_TRUE(timedOut);
}

TEST_F(FakeTime, ASetBeforeTheWaitIsKeptAndConsumedOnce) {
  Native::WakeEvent event;
  event.Set();
  // The deadline is already reached, so neither call can block and the result depends only on a
  // pending set.
  EXPECT_TRUE(event.WaitUntil(MonotonicClock::now()));
  EXPECT_FALSE(event.WaitUntil(MonotonicClock::now())) << "auto-reset: one set, one wake";
}

TEST_F(FakeTime, PeriodicPassesKeepTheirScheduleOnFakeTime) {
  std::vector<Native::TimePoint> passes;
  std::mutex lock;
  const auto start = MonotonicClock::now();
  PeriodicWorker worker({.name = "test", .period = 5ms}, [&] {
    std::lock_guard guard(lock);
    passes.push_back(MonotonicClock::now());
  });
  worker.Start();
  // The first pass needs no clock movement. Waiting for the loop to sleep before advancing makes
  // sure that pass is stamped at 0 ms.
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  Advance(20ms);
  worker.Stop();
  std::lock_guard guard(lock);
  ASSERT_EQ(passes.size(), 5u) << "at 0, 5, 10, 15 and 20 ms";
  // Comparing with start rather than with the previous pass exposes drift: pass 3 must be at
  // exactly 15 ms.
  for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(passes[i] - start, i * 5ms);
}

TEST_F(FakeTime, AnIdleLoopSleepsUntilWokenAndWakesCoalesce) {
  std::atomic<int> passes{0};
  PeriodicWorker worker({.name = "idle", .period = 1ms}, PeriodicWorker::Pass([&] {
                          ++passes;
                          return PeriodicWorker::Next::WhenWoken();
                        }));
  // Both wakes come before Start, so no pass can consume one between them. The pending wake
  // survives Start and gives one extra pass: 1 + 1 = 2.
  worker.Wake();
  worker.Wake();
  worker.Start();
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  EXPECT_EQ(passes, 2) << "the first pass, then one for both wakes";
  Advance(50ms);
  EXPECT_EQ(passes, 2) << "no pass without a wake";
  worker.Wake();
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  EXPECT_EQ(passes, 3);
  worker.Stop();
  EXPECT_FALSE(worker.Running());
}

TEST_F(FakeTime, AThrowingPassIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> failures;
  std::atomic<int> passes{0};
  PeriodicWorker worker({.name = "thrower", .period = 1ms, .onFailure = [&](const std::string& what) {
                           failures.push_back(what);
                         }},
                        [&] {
                          // The count rises before the throw, so the failing pass is included:
                          // passes at 0, 1 and 2 ms make 3, with one failure reported.
                          if (++passes == 1) throw std::runtime_error("broken");
                        });
  worker.Start();
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  Advance(2ms);
  worker.Stop();
  EXPECT_EQ(failures, std::vector<std::string>{"broken"});
  EXPECT_EQ(passes, 3);
}

TEST(PeriodicWorkerRealTime, StopWakesALongSleepAtOnceAndAStoppedWorkerStartsAgain) {
  std::atomic<int> passes{0};
  PeriodicWorker worker({.name = "long", .period = std::chrono::hours(1)}, [&] { ++passes; });
  for (int round = 1; round <= 2; ++round) {
    worker.Start();
    while (passes < round) std::this_thread::yield();
    // Leaves time for a wake left over from the previous Stop to show up; in round 2 it would make
    // the count 3 instead of 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(passes, round) << "the stop's wake runs no pass after the restart";
    const auto before = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(worker.Running());
  }
}

TEST(PeriodicWorkerRealTime, APassMayStopItsOwnLoop) {
  std::atomic<int> passes{0};
  // The lambda is built before the worker it has to stop, so it goes through a pointer that is set
  // before Start lets a pass run.
  PeriodicWorker* self = nullptr;
  PeriodicWorker worker({.name = "self", .period = 1ms}, [&] {
    ++passes;
    self->Stop();
  });
  self = &worker;
  worker.Start();
  while (worker.Running()) std::this_thread::yield();
  EXPECT_EQ(passes, 1);
}  // the destructor joins

TEST_F(FakeTime, StopSignalSleepsItsTimeOrEndsAtTheStop) {
  StopSignal signal;
  std::atomic<int> result{-1};
  std::thread sleeper([&] { result = signal.SleepFor(3000ms) ? 1 : 0; });
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  // The result is ignored because the sleeper ends instead of waiting again; join is what waits
  // for it.
  Sim::AdvanceTime(3000ms, 0ms);
  sleeper.join();
  EXPECT_EQ(result, 1);

  std::thread stopped([&] { result = signal.SleepFor(3000ms) ? 1 : 0; });
  ASSERT_TRUE(Sim::WaitForWaitingThreads(others_ + 1));
  signal.Stop();
  stopped.join();
  EXPECT_EQ(result, 0);
  // Nothing moves the fake clock here, so a 1 ms sleep could end only because the earlier stop
  // still holds.
  EXPECT_FALSE(signal.SleepFor(1ms)) << "a stop is sticky";
}

}  // namespace
}  // namespace Korvalin
