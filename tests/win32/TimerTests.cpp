// The timing layer against the real Windows timers: periods hold to within a millisecond
// (not the 10-16 ms system tick), and a stop wakes a sleeping loop at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/PeriodicWorker.h"
#include "native/Timer.h"
#include "native/win32/TimerFallback.h"

namespace Korvalin {
namespace {

using namespace std::chrono_literals;
using Native::MonotonicClock;

double Ms(Native::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The median gap between the passes of a loop with `period`, over `passes` passes.
double MedianGapMs(Native::Duration period, size_t passes) {
  // Guards stamps, which the worker's thread fills and the test's thread reads; enough is atomic
  // so that the waiting loop can poll it without the lock.
  std::mutex lock;
  std::vector<Native::TimePoint> stamps;
  std::atomic<bool> enough{false};
  PeriodicWorker worker({.name = "period", .period = period}, [&] {
    std::lock_guard guard(lock);
    stamps.push_back(MonotonicClock::now());
    // One stamp more than passes is needed, as gaps lie between stamps: 201 stamps give 200 gaps.
    if (stamps.size() > passes) enough = true;
  });
  worker.Start();
  // Four times the nominal run plus two seconds: 200 passes of 1 ms may take 2.8 s before the wait
  // ends without enough stamps.
  const auto giveUp = MonotonicClock::now() + period * passes * 4 + 2s;
  while (!enough && MonotonicClock::now() < giveUp) Sleep(10);
  worker.Stop();
  std::lock_guard guard(lock);
  // Without two stamps there is no gap; the 0 then fails the caller's check, as even 1 ms lies
  // further from it than the 0.5 allowed.
  if (stamps.size() < 2) return 0;
  std::vector<double> gaps;
  for (size_t i = 1; i < stamps.size(); ++i) gaps.push_back(Ms(stamps[i] - stamps[i - 1]));
  // Only the middle gap has to land in its sorted place, and a median keeps a few late passes on a
  // busy machine from failing the test.
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

void ExpectPeriodsHold() {
  for (const auto period : {1ms, 5ms, 25ms}) {
    const double median = MedianGapMs(period, period == 25ms ? 40 : 200);
    EXPECT_NEAR(median, Ms(period), 0.5) << "period " << period.count() << " ms";
  }
}

TEST(TimingLayer, LoopsRunAtTheirPeriods) { ExpectPeriodsHold(); }

TEST(TimingLayer, LoopsRunAtTheirPeriodsWithoutHighResolutionTimers) {
  Native::Win32::ForceFallbackTimers(true);
  ExpectPeriodsHold();
  Native::Win32::ForceFallbackTimers(false);
}

TEST(TimingLayer, AStopWakesALoopThatSleepsForAnHour) {
  std::atomic<int> passes{0};
  PeriodicWorker worker({.name = "hour", .period = std::chrono::hours(1)}, [&] { ++passes; });
  worker.Start();
  while (passes == 0) Sleep(1);
  Sleep(20);  // the loop is asleep now
  const auto before = MonotonicClock::now();
  worker.Stop();
  EXPECT_LT(Ms(MonotonicClock::now() - before), 100.0);
  EXPECT_EQ(passes, 1);
}

TEST(TimingLayer, TimedWaitsEndAtTheirDeadlineAndASetEndsThemEarly) {
  Native::WakeEvent event;
  auto start = MonotonicClock::now();
  EXPECT_FALSE(event.WaitFor(20ms));
  const double waited = Ms(MonotonicClock::now() - start);
  EXPECT_GE(waited, 20.0);
  EXPECT_LT(waited, 35.0);

  std::thread setter([&] {
    Sleep(5);
    event.Set();
  });
  start = MonotonicClock::now();
  // The long limit tells a set from a timeout: a missed Set would hold this for 10 s, far past the
  // 1 s allowed below.
  EXPECT_TRUE(event.WaitFor(10s));
  EXPECT_LT(Ms(MonotonicClock::now() - start), 1000.0);
  setter.join();
}

TEST(TimingLayer, TheClockAgreesWithTheSystemsTickCount) {
  const auto start = MonotonicClock::now();
  const ULONGLONG ticks = GetTickCount64();
  Native::SleepFor(200ms);
  const double clock = Ms(MonotonicClock::now() - start);
  const double tick = static_cast<double>(GetTickCount64() - ticks);
  EXPECT_GE(clock, 200.0);
  // GetTickCount64 moves in steps of 10 to 16 ms, so the two clocks can differ by a step even when
  // both are right.
  EXPECT_NEAR(clock, tick, 20.0);
}

}  // namespace
}  // namespace Korvalin
