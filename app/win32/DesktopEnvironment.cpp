// The desktop mode on Windows: the Win32 backend of the UI kit, the shell's tray icon and the
// system's message box for the second instance (it runs its own modal loop, so it can show
// before any window of ours exists).
#include <memory>
#include <string_view>

#include "app/DesktopMode.h"
#include "native/MessageBox.h"
#include "ui/win32/TrayIcon.h"
#include "ui/win32/Win32Platform.h"

namespace Korvalin {

DesktopEnvironment DesktopEnvironment::Default() {
  DesktopEnvironment environment;
  environment.Platform = std::make_unique<Ui::Win32::Win32Platform>();
  environment.MakeTray = [] { return std::make_unique<Ui::Win32::Win32TrayIcon>(); };
  environment.ShowAlreadyRunning = [](std::string_view text, std::string_view caption,
                                      std::function<void()> closed) {
    constexpr unsigned kOkOnly = 0x0;  // MB_OK
    Native::ShowMessageBox(text, caption, kOkOnly);
    closed();
  };
  return environment;
}

}  // namespace Korvalin
