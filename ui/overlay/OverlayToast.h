#pragma once
// A toast of the in-game overlay: a card with a header, a body text and an icon that fades in,
// stays for its notification's Duration (counted from its creation) and fades out; then it
// raises NotificationCompleted and its window takes it off the stack.
//
// The hold and the fades are UI-thread timers and animations owned by the toast: when the
// toast goes (its window closed), they go with it.
//
// Threads: the UI thread only.
#include <cstdint>
#include <memory>
#include <random>

#include "Overlay/OverlayView.h"
#include "base/Event.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Overlay {

// The overlay's pictures, decoded once per overlay window on its platform.
struct OverlayPictures {
  std::shared_ptr<const Ui::Bitmap> Crosshair;
  std::shared_ptr<const Ui::Bitmap> Background;
  std::shared_ptr<const Ui::Bitmap> BackgroundBottom;
  std::shared_ptr<const Ui::Bitmap> BackgroundIcon;
  std::shared_ptr<const Ui::Bitmap> Header;
  std::shared_ptr<const Ui::Bitmap> Icons[2];  // the default toast icons

  static OverlayPictures Load(Ui::Platform& platform);
};

// The default toast icons: one of the two, each with probability one half.
class OverlayIcons {
 public:
  static std::shared_ptr<const Ui::Bitmap> Random(const OverlayPictures& pictures);
  // 0 or 1 from the shared generator (seeded by the platform's random device).
  static int Draw();
};

class OverlayToast : public Ui::UserControl {
 public:
  // The sizes of the layout that the render depends on.
  static constexpr float kWidth = 400;
  static constexpr float kTextTop = 70;         // the body text's top margin
  static constexpr float kBelowText = 10;       // background below the body's last line
  static constexpr float kInitialBackground = 395;

  OverlayToast(OverlayNotification notification, const OverlayPictures& pictures, uint64_t id);
  ~OverlayToast() override;

  const OverlayNotification& BaseNotification() const { return notification_; }
  uint64_t Id() const { return id_; }

  // Starts the fade-in and the hold (the toast is in its stack now); the fade-out starts
  // Duration milliseconds after this call.
  void Begin(Ui::Dispatcher& dispatcher);
  void FadeIn();
  void FadeOut();

  // Raised once, when the fade-out has ended and the toast is invisible.
  Event<OverlayToast&> NotificationCompleted;

 private:
  class Layout;
  OverlayNotification notification_;
  uint64_t id_;
  Ui::OpacityAnimation fadeIn_;
  Ui::OpacityAnimation fadeOut_;
  Ui::TimerHandle hold_;
  bool completed_ = false;
};

}  // namespace Korvalin::Overlay
