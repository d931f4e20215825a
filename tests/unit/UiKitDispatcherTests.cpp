// The UI thread's dispatcher: posting order from many threads, Invoke from another thread
// and after the loop, timers (periodic, one-shot, cancelled inside their callback), failing
// callbacks, and an idle loop that asks for no wake-ups.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"

namespace Korvalin::Ui::Testing {
namespace {

class UiKitDispatcher : public UiKitTest {};

TEST_F(UiKitDispatcher, PostsRunInOrderPerThreadOnTheUiThread) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<bool> offThread{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i)
          dispatcher.Post([&, t, i] {
            if (!dispatcher.IsUiThread()) offThread = true;
            seen[static_cast<size_t>(t)].push_back(i);
          });
      });
  }
  platform.RunUntilIdle();
  EXPECT_FALSE(offThread);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], i);
  }
}

TEST_F(UiKitDispatcher, AThrowingCallbackIsLoggedAndTheQueueGoesOn) {
  std::vector<int> ran;
  dispatcher.Post([&] { ran.push_back(1); });
  dispatcher.Post([] { throw std::runtime_error("boom"); });
  dispatcher.Post([&] { ran.push_back(3); });
  platform.RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST_F(UiKitDispatcher, TimersFireWhenDueAndCanBeCancelledFromTheirCallback) {
  std::vector<std::string> log;
  int ticks = 0;
  TimerHandle periodic;
  periodic = dispatcher.StartTimer(100ms, [&] {
    log.push_back("tick");
    if (++ticks == 3) periodic.Cancel();
  }, true);
  TimerHandle once = dispatcher.StartTimer(150ms, [&] { log.push_back("once"); }, false);
  dispatcher.Delay(250ms, [&] { log.push_back("delay"); });
  TimerHandle dropped = dispatcher.StartTimer(120ms, [&] { log.push_back("dropped"); }, false);
  dropped = TimerHandle();  // destroying the handle cancels

  Advance(99ms);
  EXPECT_TRUE(log.empty());
  for (int i = 0; i < 5; ++i) Advance(50ms);
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "once", "tick", "delay", "tick"}));
  EXPECT_FALSE(periodic.IsActive());
  EXPECT_FALSE(once.IsActive());
  Advance(1s);
  EXPECT_EQ(log.size(), 5u);
}

TEST_F(UiKitDispatcher, AnIdleUiAsksForNoWakeUps) {
  TimerHandle t = dispatcher.StartTimer(50ms, [] {}, false);
  Advance(60ms);
  const int before = platform.WakeRequests();
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);
  for (int i = 0; i < 10; ++i) Advance(1s);
  EXPECT_EQ(platform.WakeRequests(), before);

  // A cancelled timer takes its deadline with it.
  TimerHandle later = dispatcher.StartTimer(10s, [] {}, false);
  EXPECT_NE(platform.Deadline(), Native::kNoDeadline);
  later.Cancel();
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);
}

// Real time: the UI thread runs the platform's loop while other threads call in.
class UiKitDispatcherLoop : public ::testing::Test {
 protected:
  Headless::HeadlessPlatform platform;
};

TEST_F(UiKitDispatcherLoop, InvokeRunsOnTheUiThreadAndWaits) {
  auto dispatcher = std::make_unique<Dispatcher>(platform);
  std::atomic<int> onUi{0};
  bool ranInline = false;
  EXPECT_TRUE(dispatcher->Invoke([&] { ranInline = dispatcher->IsUiThread(); }));
  EXPECT_TRUE(ranInline);
  std::jthread caller([&] {
    int value = 0;
    for (int i = 0; i < 50; ++i) {
      EXPECT_TRUE(dispatcher->Invoke([&] {
        if (dispatcher->IsUiThread()) ++onUi;
        ++value;
      }));
    }
    EXPECT_EQ(value, 50);  // each Invoke returned after its callback ran
    dispatcher->Post([&] { dispatcher->Quit(7); });
  });
  EXPECT_EQ(dispatcher->Run(), 7);
  caller.join();
  EXPECT_EQ(onUi.load(), 50);

  // After the loop: another thread's Invoke returns without running, and never hangs.
  bool ran = false;
  std::jthread late([&] { EXPECT_FALSE(dispatcher->Invoke([&] { ran = true; })); });
  late.join();
  EXPECT_FALSE(ran);
}

TEST_F(UiKitDispatcherLoop, AnInvokeWaitingWhenTheLoopEndsIsReleased) {
  auto dispatcher = std::make_unique<Dispatcher>(platform);
  std::atomic<bool> returned{false};
  std::atomic<bool> result{true};
  dispatcher->Post([&] { dispatcher->Quit(0); });
  std::jthread caller;
  dispatcher->Post([&] {
    // Queued behind the quit: the loop ends before it runs.
    caller = std::jthread([&] {
      result = dispatcher->Invoke([] {});
      returned = true;
    });
  });
  dispatcher->Run();  // ends whether the call was queued before or after the end
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
