#pragma once
// The main window's two pages until the status page and the settings drawer plug in through
// MainWindow::PageFactory: a status page with one line, refreshed every second while its timer
// runs (as the real page refreshes its lines while the window shows), and a settings page with
// its heading. Both take the current theme's text colour.
//
// Threads: the UI thread only.
#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

class PlaceholderStatusPage : public StackPanel {
 public:
  PlaceholderStatusPage();
  void StartRefresh();
  void StopRefresh();
  bool Refreshing() const { return timer_.IsActive(); }
  int Refreshes() const { return refreshes_; }

 private:
  void Recolour();
  TextBlock* line_ = nullptr;
  TimerHandle timer_;
  int refreshes_ = 0;
  ThemeListener theme_;
};

class PlaceholderSettingsPage : public StackPanel {
 public:
  PlaceholderSettingsPage();

 private:
  void Recolour();
  TextBlock* heading_ = nullptr;
  ThemeListener theme_;
};

}  // namespace Korvalin::Ui
