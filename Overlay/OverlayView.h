#pragma once
// What the overlay facade needs of the overlay window. The desktop UI implements it (the
// window lives on the UI thread); the facade reaches it only through this interface, so the
// engine never depends on the UI.
#include <string>

namespace Korvalin::Overlay {

struct OverlayNotification {
  std::string Header;
  std::string Content;
  int Duration = 5000;   // milliseconds from the toast's creation to the start of its fade-out
  std::string UniqueID;  // empty: none; a toast with the same id on screen drops a new one
  int FadeIn = 250;
  int FadeOut = 750;
};

// The toast stack's alignment, with the UI kit's values (settings store them minus one).
enum class HorizontalAlignment { Stretch = 0, Left = 1, Center = 2, Right = 3 };
enum class VerticalAlignment { Stretch = 0, Top = 1, Center = 2, Bottom = 3 };

const char* Name(HorizontalAlignment alignment);
const char* Name(VerticalAlignment alignment);

class OverlayView {
 public:
  virtual ~OverlayView() = default;
  // Any thread; the work is posted to the UI thread and the call returns at once.
  virtual void PopupNotification(const OverlayNotification& notification) = 0;
  // Any thread. (x, y) is a screen point in physical pixels.
  virtual void SetCrosshairState(bool visible, int x, int y) = 0;
  // Any thread, never waits: the crosshair's requested visibility.
  virtual bool CrosshairVisible() const = 0;
  // UI thread.
  virtual void SetAlignment(HorizontalAlignment horizontal, VerticalAlignment vertical) = 0;
  // UI thread: ends the follow loop and closes the window; later calls do nothing.
  virtual void CloseOverlay() = 0;
};

}  // namespace Korvalin::Overlay
