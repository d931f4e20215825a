#pragma once
// The key-capture dialog: a panel with a header, a text and one action button over a
// translucent backdrop, laid over the main window's pages. It fades in and out (two 200 ms
// fades each way, one after the other) and reports only through the two callbacks handed to
// PrepareDialog: the action button's, and the one run when the close has faded out.
//
// The host creates it hidden above its pages and does the key capture itself. While visible,
// from the start of a show to the end of a close, it takes every pointer press over its area.
// The colours come from the current theme at every show.
//
// It closes once: CloseDialog while a close is already fading out, or while it is hidden,
// does nothing, so the closed callback runs exactly once per close. A close during the
// fade-in takes over from the show; a show during a close takes over from the close (whose
// closed callback then does not run) and starts again from transparent.
//
// Threads: the UI thread only; the sequences continue there when each fade completes.
#include <functional>
#include <string>

#include "ui/kit/Animation.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

class KeybindDialog : public UserControl {
 public:
  // The action button's caption; any other value keeps the caption it has.
  enum class ActionType : int { Ok = 0, Cancel = 1 };
  using Callback = std::function<void()>;

  KeybindDialog();

  void PrepareDialog(std::string header, std::string text, Callback onAction, Callback onClosed,
                     ActionType type);
  // Both start their sequence and return at once.
  void ShowDialog();
  void CloseDialog();
  // The action button's click: the stored action callback, or else CloseDialog.
  void ActionButton_Click();

  Grid& BackgroundLayer() const { return *bgLayer_; }
  Grid& DialogLayer() const { return *dialogLayer_; }
  TextBlock& ContentHeader() const { return *header_; }
  TextBlock& ContentText() const { return *text_; }
  Button& ActionButton() const { return *action_; }

  enum class Phase { Hidden, FadingIn, Shown, FadingOut };
  Phase CurrentPhase() const { return phase_; }

  static constexpr float kBackdropOpacity = 0.5f;
  static constexpr Native::Duration kFadeTime = std::chrono::milliseconds(200);

 private:
  void SetCaption(std::string caption);
  // Runs `step` when the animation completes, unless another sequence started meanwhile.
  void Then(const OpacityAnimation& animation, Element& target, std::function<void()> step);

  Callback onAction_;
  Callback onClosed_;
  const OpacityAnimation panelFadeOut_;
  const OpacityAnimation panelFadeIn_;
  const OpacityAnimation backdropFadeOut_;
  const OpacityAnimation backdropFadeIn_;

  Phase phase_ = Phase::Hidden;
  unsigned sequence_ = 0;  // bumped by every show and close

  Grid* bgLayer_ = nullptr;
  Grid* dialogLayer_ = nullptr;
  TextBlock* header_ = nullptr;
  TextBlock* text_ = nullptr;
  Button* action_ = nullptr;
};

}  // namespace Korvalin::Ui
