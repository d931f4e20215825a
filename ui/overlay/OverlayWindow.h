#pragma once
// The in-game overlay window: a borderless, fully transparent, click-through window that never
// takes focus or activation, laid exactly over the game's client area and shown (topmost) only
// while the game's main window is in the foreground. It carries the toast stack and the
// crosshair.
//
// A follow loop (a worker thread, one pass every 100 ms) watches the game's window and posts
// the steps that move, show and hide the window to the UI thread. The loop never waits for
// the UI thread: the window's topmost and shown state are mirrored in atomics that the posted
// steps keep current. Bounds are physical pixels: the window covers the client rectangle
// pixel for pixel and its layout size in DIPs follows from the window's scale.
//
// Threads: Create, CloseOverlay, SetAlignment and the getters on the UI thread;
// PopupNotification, SetCrosshairState and CrosshairVisible on any thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "ui/overlay/OverlayToast.h"
#include "Overlay/OverlayView.h"
#include "base/PeriodicWorker.h"
#include "game/ProcessManager.h"
#include "native/Timer.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"

namespace Korvalin::Overlay {

using ClientRectangle = WorldOfWarcraft::ProcessManager::ClientRectangle;

// What a pass of the follow loop does about the window's shown state.
enum class FollowStep { None, Show, Hide };
FollowStep DecideFollowStep(bool gameInFront, bool topmost);

// The crosshair image's canvas position (DIPs) that centres it on the screen point (x, y)
// (physical pixels) over a client area at `client`, for a window of `scale`.
Ui::Point CrosshairPosition(int x, int y, const ClientRectangle& client, float scale, Ui::Size image);

class OverlayWindow final : public OverlayView, public std::enable_shared_from_this<OverlayWindow> {
 public:
  static constexpr Native::Duration kFollowPause = std::chrono::milliseconds(100);
  static constexpr float kCrosshairSize = 64;
  static constexpr float kStackWidth = 400;
  // Toasts on screen at most; a new one beyond makes the oldest leave at once.
  static constexpr size_t kMaxToasts = 4;

  // UI thread: builds the window, shows it at alpha 0 (not topmost) and starts the follow
  // loop.
  static std::shared_ptr<OverlayWindow> Create(Ui::Dispatcher& dispatcher);
  ~OverlayWindow() override;  // closes the overlay if it is still open (UI thread then)

  void PopupNotification(const OverlayNotification& notification) override;
  void SetCrosshairState(bool visible, int x, int y) override;
  bool CrosshairVisible() const override { return crosshairVisible_.load(std::memory_order_acquire); }
  void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) override;
  void CloseOverlay() override;

  // The window's content: the toast stack and the crosshair canvas (also the gallery's
  // picture of the overlay). `stack` and `crosshair` receive the two named elements.
  static std::unique_ptr<Ui::Element> BuildLayout(const OverlayPictures& pictures, Ui::StackPanel** stack,
                                                  Ui::Image** crosshair);

  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  // Valid until CloseOverlay.
  Ui::Window& GetWindow() const { return *window_; }
  Ui::StackPanel& GetStackNotifications() const { return *stack_; }
  Ui::Image& GetImageCrosshair() const { return *crosshair_; }

 private:
  explicit OverlayWindow(Ui::Dispatcher& dispatcher);
  void Build();
  void FollowPass();
  // Posts `step` to run on the UI thread while the overlay is open.
  template <typename Step>
  void PostStep(Step step);
  void Reposition(const ClientRectangle& r);
  void ApplyShown(FollowStep step);
  void HideForNoGame();
  void ApplyCrosshair(bool visible, int x, int y);
  void AddToast(const OverlayNotification& notification);
  void RemoveToast(uint64_t id);

  Ui::Dispatcher& dispatcher_;
  std::unique_ptr<Ui::Window> window_;  // UI thread
  OverlayPictures pictures_;
  Ui::StackPanel* stack_ = nullptr;
  Ui::Image* crosshair_ = nullptr;
  uint64_t nextToastId_ = 1;

  std::atomic<bool> closed_{false};
  std::atomic<bool> topmost_{false};   // mirrors of the window's state, written on the UI thread
  std::atomic<bool> shown_{false};
  std::atomic<bool> crosshairVisible_{false};  // the visibility last asked for

  ClientRectangle last_{};  // the follow loop's thread only
  std::unique_ptr<PeriodicWorker> follow_;
};

// A factory for the facade (TallyrigOverlay::SetWindowFactory) that creates overlay windows
// on `dispatcher`'s UI thread.
std::function<std::shared_ptr<OverlayView>()> OverlayWindowFactory(Ui::Dispatcher& dispatcher);

}  // namespace Korvalin::Overlay
