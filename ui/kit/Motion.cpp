/*
 * Drives a progress value from 0 to 1 over a duration. Start arms a repeating timer, and each Tick
 * passes the eased fraction of the elapsed time to onFrame until Finish delivers the 1 and then
 * onDone. Cancel stops without either callback.
 */
#include "ui/kit/Motion.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/Animation.h"

namespace Korvalin::Ui {

double CircularEaseOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return std::sqrt(1 - (1 - t) * (1 - t));
}

double LinearEase(double t) { return std::clamp(t, 0.0, 1.0); }

void Transition::Start(Native::Duration duration, Easing easing, std::function<void(double)> onFrame,
                       std::function<void()> onDone) {
  Cancel();
  duration_ = duration;
  easing_ = easing ? easing : &LinearEase;
  onFrame_ = std::move(onFrame);
  onDone_ = std::move(onDone);
  running_ = true;
  eased_ = 0;
  Dispatcher* d = Dispatcher::Current();
  if (!d || duration <= Native::Duration::zero()) {
    Finish();
    return;
  }
  start_ = d->Now();
  if (onFrame_) onFrame_(0);
  timer_ = d->StartTimer(kAnimationFrame, [this] { Tick(); }, true);
}

void Transition::Tick() {
  const Native::Duration elapsed = Native::MonotonicClock::now() - start_;
  if (elapsed >= duration_) {
    Finish();
    return;
  }
  const double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration_);
  eased_ = easing_(t);
  if (onFrame_) onFrame_(eased_);
}

void Transition::Finish() {
  if (!running_) return;
  running_ = false;
  timer_.Cancel();
  eased_ = 1;
  // Both callbacks move to locals before either runs, so one that calls Start again does not have
  // its new callbacks wiped by the resets here, and a nested Finish simply returns at the running_
  // check.
  auto frame = std::move(onFrame_);
  auto done = std::move(onDone_);
  onFrame_ = nullptr;
  onDone_ = nullptr;
  if (frame) frame(1);
  if (done) done();
}

void Transition::Cancel() {
  running_ = false;
  timer_.Cancel();
  onFrame_ = nullptr;
  onDone_ = nullptr;
}

}  // namespace Korvalin::Ui
