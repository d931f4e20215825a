// The desktop mode in the native build: the headless backend, no tray, and the simulated
// message box (recorded, closed at once).
#include <memory>
#include <string_view>

#include "app/DesktopMode.h"
#include "native/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"

namespace Korvalin {

DesktopEnvironment DesktopEnvironment::Default() {
  DesktopEnvironment environment;
  environment.Platform = std::make_unique<Ui::Headless::HeadlessPlatform>();
  environment.ShowAlreadyRunning = [](std::string_view text, std::string_view caption,
                                      std::function<void()> closed) {
    Native::ShowMessageBox(text, caption, 0);
    closed();
  };
  return environment;
}

}  // namespace Korvalin
