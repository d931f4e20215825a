/*
 * Builds the main window's three-entry tray menu in list order, moving each caller's callback into
 * its entry.
 */
#include "ui/TrayIcon.h"

#include <utility>

namespace Korvalin::Ui {

std::vector<TrayMenuEntry> MainTrayMenu(std::function<void()> show, std::function<void()> exit) {
  std::vector<TrayMenuEntry> menu;
  menu.push_back({"Korvalin", std::move(show)});
  menu.push_back({"", {}});
  menu.push_back({"Exit", std::move(exit)});
  return menu;
}

}  // namespace Korvalin::Ui
