#pragma once
// The UI kit on the headless backend for tests: a platform, its dispatcher and fake time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "native/sim/SimTime.h"
#include "ui/headless/HeadlessPlatform.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui::Testing {

using namespace std::chrono_literals;

class UiKitTest : public ::testing::Test {
 protected:
  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};

  // A shown window of `w` x `h` DIPs with `content`.
  template <typename T>
  std::unique_ptr<Window> MakeWindow(std::unique_ptr<T> content, float w = 400, float h = 300,
                                     T** out = nullptr) {
    auto window = std::make_unique<Window>(platform);
    window->Width.Set(w);
    window->Height.Set(h);
    T& ref = window->SetContent(std::move(content));
    if (out) *out = &ref;
    window->Show();
    platform.RunUntilIdle();
    return window;
  }

  void Advance(Native::Duration d) {
    Native::Sim::AdvanceTime(d);
    platform.RunUntilIdle();
  }
  // Advances in animation-frame steps, as a running UI would see the clock move.
  void AdvanceInFrames(Native::Duration d, Native::Duration step = 10ms) {
    for (Native::Duration done{}; done < d; done += step) Advance(std::min(step, d - done));
  }
};

}  // namespace Korvalin::Ui::Testing
