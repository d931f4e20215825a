#include "ui/kit/Animation.h"

#include <algorithm>

#include "ui/kit/Dispatcher.h"

namespace Korvalin::Ui {

namespace {

// The one frame timer and the runs it drives. The runs are owned by their elements; a run
// whose element went away (or that was replaced) has expired here.
struct Driver {
  Dispatcher* Owner = nullptr;
  TimerHandle Timer;
  std::vector<std::weak_ptr<AnimationRun>> Runs;
};

Driver& TheDriver() {
  static Driver driver;
  Dispatcher* current = Dispatcher::Current();
  if (driver.Owner != current) {  // a new UI (a test's new dispatcher): start afresh
    driver.Timer = TimerHandle();
    driver.Runs.clear();
    driver.Owner = current;
  }
  return driver;
}

double Progress(const AnimationRun& run, Native::TimePoint now) {
  if (run.Length <= Native::Duration::zero()) return 1;
  const double p = std::chrono::duration<double>(now - run.Start).count() /
                   std::chrono::duration<double>(run.Length).count();
  return std::clamp(p, 0.0, 1.0);
}

void Tick();

void EnsureTimer(Driver& driver) {
  if (driver.Timer.IsActive() || !driver.Owner) return;
  driver.Timer = driver.Owner->StartTimer(kAnimationFrame, Tick, true);
}

void Tick() {
  Driver& driver = TheDriver();
  std::erase_if(driver.Runs, [](const auto& w) { return w.expired(); });
  const Native::TimePoint now = Native::MonotonicClock::now();
  std::vector<std::function<void()>> completed;
  for (const auto& weak : std::vector(driver.Runs)) {
    auto run = weak.lock();
    if (!run) continue;
    const double p = Progress(*run, now);
    Element& target = *run->Target;
    const float value = static_cast<float>(TimelineValue(run->Frames, p, run->StartValue));
    if (p < 1) {
      target.SetAnimatedOpacity(value);
      continue;
    }
    target.SetAnimatedOpacity(run->Fill == FillMode::Forward ? std::optional<float>(value) : std::nullopt);
    if (run->OnCompleted) completed.push_back(std::move(run->OnCompleted));
    target.AnimationSlot().reset();  // the run ends; the weak entry expires
  }
  std::erase_if(driver.Runs, [](const auto& w) { return w.expired(); });
  // Callbacks after every value of this frame is in place; they may start new runs.
  for (auto& done : completed) done();
  if (driver.Runs.empty()) driver.Timer.Cancel();
}

}  // namespace

void OpacityAnimation::Run(Element& element, std::function<void()> onCompleted) const {
  auto run = std::make_shared<AnimationRun>();
  run->Target = &element;
  run->Frames = Frames;
  run->Length = Length;
  run->Fill = Fill;
  run->OnCompleted = std::move(onCompleted);
  run->Start = Native::MonotonicClock::now();
  run->StartValue = element.EffectiveOpacity();
  element.AnimationSlot() = run;  // replaces (and so stops) the run there
  element.SetAnimatedOpacity(static_cast<float>(TimelineValue(run->Frames, 0, run->StartValue)));
  Driver& driver = TheDriver();
  driver.Runs.push_back(run);
  EnsureTimer(driver);
}

void StopAnimation(Element& element) {
  if (!element.AnimationSlot()) return;
  element.AnimationSlot().reset();
  element.SetAnimatedOpacity(std::nullopt);
}

bool IsAnimating(const Element& element) {
  return const_cast<Element&>(element).AnimationSlot() != nullptr;
}

}  // namespace Korvalin::Ui
