#pragma once
// The base theme (Dark or Light) that the program's own windows and dialogs read each time
// they are shown. The application points it at its current theme when it starts; until then
// it answers Dark, the application's first theme.
//
// Threads: the UI thread only.
#include <functional>

#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

using ThemeSource = std::function<BaseTheme()>;

// An empty source goes back to Dark.
void SetViewThemeSource(ThemeSource source);
BaseTheme CurrentViewTheme();

}  // namespace Korvalin::Ui
