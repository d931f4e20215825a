/*
 * Keeps the theme, its changed event and the shutdown handler in function-local statics that are
 * built on first use. Applying a theme and raising the event are separate steps: a caller sets the
 * theme first and then calls InvokeThemeChanged, so that handlers read the new value.
 */
#include "ui/App.h"

#include <mutex>
#include <utility>

#include "Overlay/TallyrigOverlay.h"
#include "base/Host.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

namespace {

AppTheme& TheTheme() {
  static AppTheme theme;
  return theme;
}

struct Shutdown {
  std::mutex lock;
  App::ShutdownHandler handler;
};
Shutdown& TheShutdown() {
  static Shutdown shutdown;
  return shutdown;
}

}  // namespace

const AppTheme& App::CurrentTheme() { return TheTheme(); }
void App::SetCurrentTheme(const AppTheme& theme) {
  TheTheme() = theme;
  // The kit's controls draw with the same theme; its windows redraw.
  Style::Apply(theme.Base, theme.Primary);
}
void App::ResetTheme() { SetCurrentTheme(AppTheme{}); }

Event<>& App::CurrentThemeChanged() {
  static Event<> changed;
  return changed;
}

void App::InvokeThemeChanged() {
  if (CurrentThemeChanged().HasHandlers()) CurrentThemeChanged().Raise();
}

bool App::IsWine() { return Host::IsWine(); }

Overlay::TallyrigOverlay& App::Overlay() { return Overlay::TallyrigOverlay::Instance(); }

void App::RequestShutdown(int exitCode) {
  ShutdownHandler handler;
  {
    // The handler is copied under the lock and called after its release, so a handler that itself
    // calls SetShutdownHandler does not deadlock on the non-recursive mutex.
    auto& s = TheShutdown();
    std::lock_guard guard(s.lock);
    handler = s.handler;
  }
  if (handler) handler(exitCode);
}

void App::SetShutdownHandler(ShutdownHandler handler) {
  auto& s = TheShutdown();
  std::lock_guard guard(s.lock);
  s.handler = std::move(handler);
}

}  // namespace Korvalin::Ui
