#pragma once
// The notification-area icon of the desktop mode: an icon, a tooltip and a popup menu of
// entries. The Win32 backend (ui/win32/TrayIcon) shows it through the shell and adds it again
// when the shell restarts; tests use a fake that records what was asked and invokes entries.
//
// Threads: the UI thread only; entries run on the UI thread.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Korvalin::Ui {

struct TrayMenuEntry {
  std::string Text;               // empty: a separator
  std::function<void()> Invoked;  // run when the entry is chosen
};

struct TrayIconOptions {
  std::string Tooltip;
  std::span<const uint8_t> IconBytes;  // an .ico file
  std::vector<TrayMenuEntry> Menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // removes the icon
  // Shows the icon; false (and a log line) when the shell refused it. The options are kept,
  // so the icon can come back after the shell restarted.
  virtual bool Add(const TrayIconOptions& options) = 0;
  virtual void Remove() = 0;
};

// The tray entries of the main window: "Korvalin" shows the window, "Exit" ends the program.
std::vector<TrayMenuEntry> MainTrayMenu(std::function<void()> show, std::function<void()> exit);

}  // namespace Korvalin::Ui
