// Opacity animations on fake time: values at the cues, fill modes, the completion order of
// sequences, replacement of a running animation, and a frame timer that stops when done.
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui::Testing {
namespace {

// Gives each test two sibling elements in one window, so that an animation on one can start or
// outlive an animation on the other.
class UiKitAnimation : public UiKitTest {
 protected:
  void SetUp() override {
    auto root = std::make_unique<Grid>();
    layer = &root->Add(std::make_unique<Element>());
    layer->Background.Set(Color::FromRgb(0x000000));
    other = &root->Add(std::make_unique<Element>());
    window = MakeWindow(std::move(root));
  }
  std::unique_ptr<Window> window;
  Element* layer = nullptr;
  Element* other = nullptr;
};

TEST_F(UiKitAnimation, ValuesFollowTheKeyFramesLinearly) {
  // The backdrop fade-in of the key-capture dialog: 0 -> 0.5 in 200 ms.
  OpacityAnimation fade({{0, 0.0}, {1, 0.5}}, 200ms, FillMode::Forward);
  fade.Run(*layer);
  // At counts from the start of the animation, so the loop advances only by the difference to the
  // previous step. The step at 400 ms lies past the end and checks that the last value is held.
  struct Step {
    Native::Duration At;
    float Expected;
  } steps[] = {{0ms, 0.0f}, {50ms, 0.125f}, {100ms, 0.25f}, {200ms, 0.5f}, {400ms, 0.5f}};
  Native::Duration now{};
  for (const auto& s : steps) {
    AdvanceInFrames(s.At - now);
    now = s.At;
    // The frame timer samples about every 16.7 ms; between samples the value lags by at most a frame.
    EXPECT_NEAR(layer->EffectiveOpacity(), s.Expected, 0.5f * 17.0f / 200.0f) << s.At.count();
  }
  EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), 0.5f);
  EXPECT_FLOAT_EQ(layer->Opacity.Get(), 1.0f);  // the base value is untouched
}

TEST_F(UiKitAnimation, WithoutAFrameAtCueZeroItStartsFromTheCurrentOpacity) {
  layer->Opacity.Set(0.2f);
  OpacityAnimation fadeIn({{1, 1.0}}, 100ms);
  fadeIn.Run(*layer);
  // No time has passed yet, so this value comes from Run itself and not from a frame.
  EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), 0.2f);
  AdvanceInFrames(50ms);
  // Half way from 0.2 to 1.0 is 0.6; the tolerance allows for the last frame lying a little before
  // 50 ms.
  EXPECT_NEAR(layer->EffectiveOpacity(), 0.6f, 0.1f);
}

TEST_F(UiKitAnimation, FillModeDecidesWhatStaysAfterTheEnd) {
  struct Case {
    FillMode Fill;
    float After;
  } cases[] = {{FillMode::Forward, 0.0f}, {FillMode::None, 0.8f}};
  // After the same fade to 0, Forward keeps that 0 while None falls back to the base opacity of
  // 0.8.
  for (const auto& c : cases) {
    // Also clears the end value that the Forward round left held, so the second round starts
    // clean.
    layer->Opacity.Set(0.8f);
    bool done = false;
    // The animation is a temporary that is gone after this statement, so Run has to keep whatever
    // it needs for the later frames.
    OpacityAnimation({{0, 1.0}, {1, 0.0}}, 100ms, c.Fill).Run(*layer, [&] {
      done = true;
      EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), c.After);  // the end is applied before the callback
    });
    AdvanceInFrames(120ms);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), c.After);
    EXPECT_FALSE(IsAnimating(*layer));
  }
  layer->Opacity.Set(0.3f);  // setting the opacity drops a held end value
  EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), 0.3f);
}

TEST_F(UiKitAnimation, SequencesContinueInTheirCallbacksInOrder) {
  std::vector<std::string> log;
  const OpacityAnimation panelOut({{0, 1.0}, {1, 0.0}}, 200ms, FillMode::Forward);
  const OpacityAnimation backOut({{0, 0.5}, {1, 0.0}}, 200ms, FillMode::Forward);
  panelOut.Run(*layer, [&] {
    log.push_back("panel");
    // Starting the next animation from inside a completion callback has to work while the first
    // one is being finished. The second ends at about 400 ms, so it is still running at 210 ms and
    // done at 410 ms.
    backOut.Run(*other, [&] { log.push_back("backdrop"); });
  });
  AdvanceInFrames(210ms);
  EXPECT_EQ(log, (std::vector<std::string>{"panel"}));
  EXPECT_TRUE(IsAnimating(*other));
  AdvanceInFrames(200ms);
  EXPECT_EQ(log, (std::vector<std::string>{"panel", "backdrop"}));
}

TEST_F(UiKitAnimation, StartingAnotherAnimationStopsTheRunningOne) {
  int firstDone = 0, secondDone = 0;
  OpacityAnimation({{0, 1.0}, {1, 0.0}}, 200ms).Run(*layer, [&] { ++firstDone; });
  AdvanceInFrames(100ms);
  OpacityAnimation({{0, 0.0}, {1, 1.0}}, 200ms, FillMode::Forward).Run(*layer, [&] { ++secondDone; });
  // The new animation has a frame at cue 0, so the opacity jumps from about 0.5 to 0 at once.
  EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), 0.0f);
  // Runs well past the moment at which the replaced animation would have ended, which proves that
  // its callback is dropped and not just delayed.
  AdvanceInFrames(300ms);
  EXPECT_EQ(firstDone, 0);
  EXPECT_EQ(secondDone, 1);
  EXPECT_FLOAT_EQ(layer->EffectiveOpacity(), 1.0f);
}

TEST_F(UiKitAnimation, TheFrameTimerRunsOnlyWhileAnAnimationRuns) {
  OpacityAnimation({{1, 0.0}}, 100ms).Run(*layer);
  // A waiting frame shows up as the platform's next deadline; no deadline means that nothing will
  // wake the loop.
  EXPECT_NE(platform.Deadline(), Native::kNoDeadline);
  AdvanceInFrames(120ms);
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);
  const int wakes = platform.WakeRequests();
  // Five idle seconds would expose a timer that keeps requesting frames after the fade.
  Advance(5s);
  EXPECT_EQ(platform.WakeRequests(), wakes);
}

TEST_F(UiKitAnimation, AnElementDestroyedMidAnimationIsForgotten) {
  auto& root = static_cast<Panel&>(*window->Content());
  bool called = false;
  OpacityAnimation({{1, 0.0}}, 100ms).Run(*other, [&] { called = true; });
  // From here on the pointer in other is dangling and must not be used. The pending animation has
  // to drop its reference too, without calling back.
  root.Remove(*other);
  AdvanceInFrames(200ms);
  EXPECT_FALSE(called);
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);
}

TEST_F(UiKitAnimation, FramesDrawTheAnimatedOpacity) {
  OpacityAnimation({{0, 0.0}, {1, 0.5}}, 100ms, FillMode::Forward).Run(*layer);
  AdvanceInFrames(150ms);
  const auto& ops = platform.Of(*window).LastFrame.Ops;
  bool found = false;
  for (const auto& op : ops)
    if (op.Type == Headless::DrawOp::Kind::PushOpacity) {
      EXPECT_FLOAT_EQ(op.Value, 0.5f);
      found = true;
    }
  // Without this check the test would pass on a frame that contains no opacity operation at all.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
