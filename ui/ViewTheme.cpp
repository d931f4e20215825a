/*
 * Keeps one replaceable theme callback for the whole program and asks it anew on every read.
 */
#include "ui/ViewTheme.h"

#include <utility>

namespace Korvalin::Ui {

namespace {
ThemeSource& Source() {
  static ThemeSource source;
  return source;
}
}  // namespace

void SetViewThemeSource(ThemeSource source) { Source() = std::move(source); }

BaseTheme CurrentViewTheme() { return Source() ? Source()() : BaseTheme::Dark; }

}  // namespace Korvalin::Ui
