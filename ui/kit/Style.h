#pragma once
// The theme the controls draw with now: a base theme and an accent, applied by the
// application (at start and when the user picks another) and read by the controls when they
// draw. Applying raises ThemeApplied; every window of the kit redraws on it. Until the first
// Apply the controls draw Dark with the DeepPurple accent, the settings' defaults.
//
// Threads: the UI thread only.
#include <functional>

#include "base/Event.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

class Style {
 public:
  static void Apply(BaseTheme base, Color accent);
  static BaseTheme Base();
  static Color AccentColor();
  static const ThemeColors& Colors();          // of the base theme
  static const ControlColors& Controls();      // of the base theme and the accent
  static Event<>& ThemeApplied();
};

// Runs a callback on every Apply while it lives (controls recolour their texts with it).
class ThemeListener {
 public:
  explicit ThemeListener(std::function<void()> onApplied)
      : token_(Style::ThemeApplied().Add(std::move(onApplied))) {}
  ~ThemeListener() { Style::ThemeApplied().Remove(token_); }
  ThemeListener(const ThemeListener&) = delete;
  ThemeListener& operator=(const ThemeListener&) = delete;

 private:
  Event<>::Token token_;
};

}  // namespace Korvalin::Ui
