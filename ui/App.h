#pragma once
// The desktop application's process-wide state that windows and pages share: the theme in
// effect and its changed notification, the Wine check, the one overlay facade, and the request
// to end the user interface. The desktop mode (app/DesktopMode) fills in the shutdown handler
// while its loop runs; pages and the engine's threads only call in.
//
// Threads: CurrentTheme, SetCurrentTheme and InvokeThemeChanged on the UI thread; IsWine,
// Overlay and RequestShutdown from any thread.
#include <functional>

#include "base/Event.h"
#include "ui/kit/Platform.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Overlay {
class TallyrigOverlay;
}

namespace Korvalin::Ui {

// The theme the windows draw with: a base theme and the accent used as primary and secondary
// colour. Until the main window applies the stored choice it is Dark with DeepPurple. It is the
// one source of the theme: the kit's controls (Style), the key-capture dialog and the message
// box all draw with it.
struct AppTheme {
  BaseTheme Base = BaseTheme::Dark;
  Color Primary = Color::FromRgb(0x673AB7);
  Color Secondary = Color::FromRgb(0x673AB7);
  friend bool operator==(const AppTheme&, const AppTheme&) = default;
};

class App {
 public:
  static const AppTheme& CurrentTheme();
  // Also applies it to the kit's controls (Style::Apply with the primary colour).
  static void SetCurrentTheme(const AppTheme& theme);
  // Back to Dark with DeepPurple (the application's layout before any stored choice).
  static void ResetTheme();

  // Raised (on the caller's thread) after a theme or accent was applied.
  static Event<>& CurrentThemeChanged();
  static void InvokeThemeChanged();

  static bool IsWine();
  static Overlay::TallyrigOverlay& Overlay();

  // Ends the user interface with the exit code: the mode's loop returns and its exit steps
  // run on the UI thread. Returns at once; any thread. Does nothing while no UI runs.
  static void RequestShutdown(int exitCode);
  using ShutdownHandler = std::function<void(int)>;
  // Set by the mode while its loop runs; an empty handler clears it.
  static void SetShutdownHandler(ShutdownHandler handler);
};

}  // namespace Korvalin::Ui
