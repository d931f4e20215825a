#include "Overlay/TallyrigOverlay.h"

#include "app/AppSettings.h"
#include "app/Log.h"

namespace Korvalin::Overlay {

TallyrigOverlay& TallyrigOverlay::Instance() {
  static TallyrigOverlay overlay;
  return overlay;
}

void TallyrigOverlay::PopupNotification(const OverlayNotification& notification) {
  if (!WindowExists()) return;
  // Header and content are arguments, not format text: braces in them stay as written.
  Log::WriteLine("Show notification: {0}: {1}", Log::Args{notification.Header, notification.Content});
}

void TallyrigOverlay::SetCrosshairState(bool visible, int x, int y) {
  if (!WindowExists()) return;
  Log::WriteLine("Set crosshair " + std::string(visible ? "True" : "False") + ": " + std::to_string(x) + ", " +
                 std::to_string(y));
  crosshairVisible_.store(visible, std::memory_order_release);
}

bool TallyrigOverlay::CrosshairVisible() const {
  // Answered from the facade's own state: no caller ever waits on a UI thread.
  return WindowExists() && crosshairVisible_.load(std::memory_order_acquire);
}

void TallyrigOverlay::Stop() {
  windowExists_.store(false, std::memory_order_release);
  crosshairVisible_.store(false, std::memory_order_release);
}

}  // namespace Korvalin::Overlay
