#pragma once
// Opacity animations with key frames: the fades of toasts and dialogs. An animation is a
// description (frames, duration, fill mode) that can run on any number of elements, one run
// per element: starting a run on an element stops the one running there (its completion
// callback is then never called). Values between frames are linear; a timeline without a
// frame at cue 0 starts from the opacity the element shows when the run starts.
//
// Fill mode Forward keeps the end value after the run until the element's Opacity is set or
// another run starts; None drops the animation's effect at the end, so the element shows its
// own Opacity again. The completion callback runs after the end value has been applied.
//
// All runs are driven by one dispatcher timer (about 60 frames a second) that exists only
// while some run is active. Threads: the UI thread only.
#include <functional>
#include <memory>
#include <vector>

#include "native/Timer.h"
#include "ui/kit/Element.h"
#include "ui/kit/Timeline.h"

namespace Korvalin::Ui {

enum class FillMode { None, Forward };

class OpacityAnimation {
 public:
  OpacityAnimation() = default;
  OpacityAnimation(std::vector<KeyFrame> frames, Native::Duration duration,
                   FillMode fill = FillMode::None)
      : Frames(std::move(frames)), Length(duration), Fill(fill) {}

  std::vector<KeyFrame> Frames;  // cues 0..1
  Native::Duration Length = std::chrono::milliseconds(200);
  FillMode Fill = FillMode::None;

  void Run(Element& element, std::function<void()> onCompleted = {}) const;
};

// Stops the run on `element`, leaving the element's own Opacity in effect. No callback.
void StopAnimation(Element& element);
bool IsAnimating(const Element& element);

// One running animation on one element (kept by the element, driven by the frame timer).
class AnimationRun {
 public:
  Element* Target = nullptr;
  std::vector<KeyFrame> Frames;
  Native::Duration Length{};
  FillMode Fill = FillMode::None;
  std::function<void()> OnCompleted;
  Native::TimePoint Start{};
  double StartValue = 1;
};

// The frame interval of the animation timer.
inline constexpr Native::Duration kAnimationFrame = std::chrono::microseconds(16667);

}  // namespace Korvalin::Ui
