#pragma once
// A transition's progress over time: 0 at Start, 1 after the duration, shaped by an easing,
// advanced by a dispatcher timer at the animation frame rate that runs only while a
// transition is under way. The carousel's page slide and the drawer's slide use it. The clock
// is Native::MonotonicClock, so fake time moves it in tests.
//
// Threads: the UI thread only.
#include <functional>

#include "native/Timer.h"
#include "ui/kit/Dispatcher.h"

namespace Korvalin::Ui {

// Easings of progress t in 0..1.
double CircularEaseOut(double t);  // sqrt(1 - (1 - t)^2): fast start, soft landing
double LinearEase(double t);

class Transition {
 public:
  using Easing = double (*)(double);
  Transition() = default;
  Transition(const Transition&) = delete;
  Transition& operator=(const Transition&) = delete;

  // Starts over from 0; `onFrame` runs on each frame (and once at the end with 1). Without a
  // dispatcher, or with a zero duration, it finishes at once.
  void Start(Native::Duration duration, Easing easing, std::function<void(double)> onFrame,
             std::function<void()> onDone = {});
  // Jumps to the end (onFrame with 1, then onDone).
  void Finish();
  // Stops without the end callbacks.
  void Cancel();
  bool IsRunning() const { return running_; }
  double Eased() const { return eased_; }  // the last eased progress delivered

 private:
  void Tick();
  Native::TimePoint start_{};
  Native::Duration duration_{};
  Easing easing_ = &LinearEase;
  std::function<void(double)> onFrame_;
  std::function<void()> onDone_;
  TimerHandle timer_;
  bool running_ = false;
  double eased_ = 1;
};

}  // namespace Korvalin::Ui
