/*
 * Holds one shared window pointer and passes toasts, crosshair states and alignments on to it,
 * logging each of these first. SetWindowFactory has to come before Start, which publishes the
 * window the factory makes and then sends the stored corner through SetAlignment. Stop takes the
 * pointer out again; from then on requests are dropped without a log line.
 */
#include "Overlay/TallyrigOverlay.h"

#include <string>

#include "settings/AppSettings.h"
#include "settings/Log.h"

namespace Korvalin::Overlay {

namespace {
// Indexed by the enum's number, so the order must match the enumerators.
constexpr const char* kHorizontalNames[] = {"Stretch", "Left", "Center", "Right"};
constexpr const char* kVerticalNames[] = {"Stretch", "Top", "Center", "Bottom"};

template <size_t N>
const char* NameIn(const char* const (&names)[N], int value) {
  // N is deduced from the table, so the bound follows its length; 4 or -1 cast to the enum reads
  // as "Stretch".
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "Stretch";
}
}  // namespace

const char* Name(HorizontalAlignment alignment) { return NameIn(kHorizontalNames, static_cast<int>(alignment)); }
const char* Name(VerticalAlignment alignment) { return NameIn(kVerticalNames, static_cast<int>(alignment)); }

TallyrigOverlay& TallyrigOverlay::Instance() {
  static TallyrigOverlay overlay;
  return overlay;
}

void TallyrigOverlay::SetWindowFactory(WindowFactory factory) {
  std::lock_guard lock(lock_);
  factory_ = std::move(factory);
}

std::shared_ptr<OverlayView> TallyrigOverlay::Current() const {
  std::lock_guard lock(lock_);
  return window_;
}

void TallyrigOverlay::Start() {
  WindowFactory factory;
  {
    std::lock_guard lock(lock_);
    if (window_ || !factory_) return;
    // Copied so that the factory runs unlocked: lock_ is not recursive, and a factory that called
    // back into the facade would deadlock.
    factory = factory_;
  }
  Log::WriteLine("Creating overlay window...");
  auto window = factory();
  if (!window) return;
  {
    std::lock_guard lock(lock_);
    window_ = window;
  }
  // The settings hold 0..2 (left/top, centre, right/bottom); anything else is read as the
  // default corner.
  const auto& settings = AppSettings::Default();
  // Stored 0 becomes 1 (Left, Top) and 2 becomes 3 (Right, Bottom); a stored 7 or -1 also gives 3.
  auto corner = [](int32_t value) { return value >= 0 && value <= 2 ? value + 1 : 3; };
  // Has to follow the publication above, because SetAlignment does nothing while Current returns
  // null.
  SetAlignment(static_cast<HorizontalAlignment>(corner(settings.NotificationH())),
               static_cast<VerticalAlignment>(corner(settings.NotificationV())));
}

void TallyrigOverlay::Stop() {
  std::shared_ptr<OverlayView> window;
  {
    std::lock_guard lock(lock_);
    // Empties the field under the lock, so a second Stop finds null and CloseOverlay runs once per
    // window, outside the lock.
    window.swap(window_);
  }
  if (!window) return;
  Log::WriteLine("Closing overlay window...");
  window->CloseOverlay();
}

void TallyrigOverlay::PopupNotification(const OverlayNotification& notification) {
  const auto window = Current();
  if (!window) return;
  // Header and content are arguments, not format text: braces in them stay as written.
  Log::WriteLine("Show notification: {0}: {1}", Log::Args{notification.Header, notification.Content});
  window->PopupNotification(notification);
}

void TallyrigOverlay::SetCrosshairState(bool visible, int x, int y) {
  const auto window = Current();
  if (!window) return;
  Log::WriteLine("Set crosshair {0}: {1}, {2}",
                 Log::Args{visible ? "True" : "False", std::to_string(x), std::to_string(y)});
  window->SetCrosshairState(visible, x, y);
}

bool TallyrigOverlay::CrosshairVisible() const {
  const auto window = Current();
  return window && window->CrosshairVisible();
}

void TallyrigOverlay::SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) {
  const auto window = Current();
  if (!window) return;
  Log::WriteLine("Aligning notifications: {0}, {1}", Log::Args{Name(horizontal), Name(vertical)});
  window->SetAlignment(horizontal, vertical);
}

}  // namespace Korvalin::Overlay
