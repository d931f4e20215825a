// The desktop mode in the native build: the headless backend and no tray.
#include <memory>

#include "app/DesktopMode.h"
#include "ui/headless/HeadlessPlatform.h"

namespace Korvalin {

DesktopEnvironment DesktopEnvironment::Default() {
  DesktopEnvironment environment;
  environment.Platform = std::make_unique<Ui::Headless::HeadlessPlatform>();
  return environment;
}

}  // namespace Korvalin
