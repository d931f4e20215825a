#pragma once
// The facade of the in-game overlay. The engine sends its toasts and crosshair requests here;
// the desktop mode hands it a window factory and starts and stops it. Every call does nothing
// while no overlay window exists (the facade was never started, as in console mode, which
// never starts it, or it was stopped).
//
// Each call reads the window reference once and works on that copy, so a Stop on the UI
// thread never pulls the window away from another thread's call; no lock is held while the
// window is called, and no call waits for the UI thread.
#include <functional>
#include <memory>
#include <mutex>

#include "Overlay/OverlayView.h"

namespace Korvalin::Overlay {

class TallyrigOverlay {
 public:
  using WindowFactory = std::function<std::shared_ptr<OverlayView>()>;

  // The one facade of the program.
  static TallyrigOverlay& Instance();

  TallyrigOverlay() = default;
  TallyrigOverlay(const TallyrigOverlay&) = delete;
  TallyrigOverlay& operator=(const TallyrigOverlay&) = delete;

  // Set by the mode that runs the UI (UI thread, before Start); empty: Start does nothing.
  void SetWindowFactory(WindowFactory factory);

  bool IsRunning() const { return Current() != nullptr; }
  // UI thread. Creates the window unless one exists, then aligns the toasts as set.
  void Start();
  // UI thread. Closes the window if one exists.
  void Stop();
  // Any thread.
  void PopupNotification(const OverlayNotification& notification);
  void SetCrosshairState(bool visible, int x, int y);
  bool CrosshairVisible() const;
  // UI thread.
  void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical);

 private:
  std::shared_ptr<OverlayView> Current() const;

  mutable std::mutex lock_;  // guards the two fields for a copy or a swap, never across a call
  std::shared_ptr<OverlayView> window_;
  WindowFactory factory_;
};

}  // namespace Korvalin::Overlay
