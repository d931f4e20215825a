#pragma once
// The facade of the in-game overlay. Every call does nothing while no overlay window exists
// (the facade was never started, as in console mode, or was stopped).
#include <atomic>
#include <string>

namespace Korvalin::Overlay {

struct OverlayNotification {
  std::string Header;
  std::string Content;
  int Duration = 5000;   // milliseconds the toast stays before it fades out
  std::string UniqueID;  // empty: none
  int FadeIn = 250;
  int FadeOut = 750;
};

class TallyrigOverlay {
 public:
  // The one facade of the program. The engine sends its toasts and crosshair requests here;
  // the mode that shows an overlay starts and stops it (console mode never does).
  static TallyrigOverlay& Instance();

  // Shows one toast; returns at once. Callable from any thread.
  void PopupNotification(const OverlayNotification& notification);
  // Places the crosshair centred on the screen point (x, y), or hides it.
  void SetCrosshairState(bool visible, int x, int y);
  // Whether the crosshair is shown; false while no overlay window exists.
  bool CrosshairVisible() const;
  bool WindowExists() const { return windowExists_.load(std::memory_order_acquire); }
  void Stop();

 private:
  std::atomic<bool> windowExists_{false};
  std::atomic<bool> crosshairVisible_{false};
};

}  // namespace Korvalin::Overlay
