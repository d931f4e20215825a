/*
 * Holds the one current theme in a function-local static: control colours are computed on each
 * Apply and kept, while base colours are looked up on each call.
 */
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

namespace {
struct Current {
  BaseTheme Base = BaseTheme::Dark;
  Color Accent = Color::FromRgb(0x673AB7);  // DeepPurple
  ControlColors Controls = ControlColorsOf(BaseTheme::Dark, Color::FromRgb(0x673AB7));
};
Current& State() {
  static Current current;
  return current;
}
}  // namespace

void Style::Apply(BaseTheme base, Color accent) {
  Current& c = State();
  c.Base = base;
  c.Accent = accent;
  c.Controls = ControlColorsOf(base, accent);
  // Raised last, so handlers that read the colours back already get the new ones.
  ThemeApplied().Raise();
}

BaseTheme Style::Base() { return State().Base; }
Color Style::AccentColor() { return State().Accent; }
const ThemeColors& Style::Colors() { return ThemeColorsOf(State().Base); }
const ControlColors& Style::Controls() { return State().Controls; }

Event<>& Style::ThemeApplied() {
  static Event<> applied;
  return applied;
}

}  // namespace Korvalin::Ui
