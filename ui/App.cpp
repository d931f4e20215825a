#include "ui/App.h"

#include "native/Environment.h"

namespace Korvalin {

bool App::IsWine() {
  try {
    return Native::WineGetVersion().has_value();
  } catch (...) {
    return false;
  }
}

Overlay::TallyrigOverlay& App::Overlay() {
  static Overlay::TallyrigOverlay overlay;
  return overlay;
}

}  // namespace Korvalin
