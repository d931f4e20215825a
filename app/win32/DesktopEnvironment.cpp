// The desktop mode on Windows: the Win32 backend of the UI kit and the shell's tray icon.
#include <memory>

#include "app/DesktopMode.h"
#include "ui/win32/TrayIcon.h"
#include "ui/win32/Win32Platform.h"

namespace Korvalin {

DesktopEnvironment DesktopEnvironment::Default() {
  DesktopEnvironment environment;
  environment.Platform = std::make_unique<Ui::Win32::Win32Platform>();
  environment.MakeTray = [] { return std::make_unique<Ui::Win32::Win32TrayIcon>(); };
  return environment;
}

}  // namespace Korvalin
