#pragma once
// Stand-ins for the parts of the main window that are built elsewhere: the own title bar, the
// key-capture dialog and the page carousel, plus the two placeholder pages. Each offers the
// members the main window uses of the real part, so the real one replaces it by a change of
// type in MainWindow.h (the pages through MainWindow::PageFactory). They draw plainly: the
// title bar has no drag, the carousel no slide, the dialog no fade.
//
// Threads: the UI thread only.
#include <functional>
#include <memory>
#include <string>

#include "ui/kit/Controls.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

// The window's own title bar: the title, a settings button, minimise and close.
class StandInTitleBar : public DockPanel {
 public:
  StandInTitleBar();
  // The panel whose background is the title bar's colour.
  Border& MainBackground() const { return *background_; }
  bool IsSeamless = false;
  // Run by the settings button.
  std::function<int()> SettingsButtonPressed;
  Button& SettingsButton() const { return *settings_; }
  Button& CloseButton() const { return *close_; }
  Button& MinimizeButton() const { return *minimize_; }
  void SetTitle(std::string title) { title_->Text.Set(std::move(title)); }

 private:
  Border* background_ = nullptr;
  TextBlock* title_ = nullptr;
  Button* settings_ = nullptr;
  Button* minimize_ = nullptr;
  Button* close_ = nullptr;
};

enum class KeybindActionType { Ok = 0, Cancel = 1 };

// The key-capture dialog laid over the pages: a header, a text and one button.
class StandInKeybindDialog : public Border {
 public:
  StandInKeybindDialog();
  void Prepare(std::string header, std::string text, std::function<void()> buttonAction,
               std::function<void()> closedAction, KeybindActionType type);
  void Show();
  // Hides the dialog, then runs the closed action as a posted step.
  void Close();
  const std::string& Header() const { return header_->Text.Get(); }
  Button& ActionButton() const { return *button_; }

 private:
  TextBlock* header_ = nullptr;
  TextBlock* text_ = nullptr;
  Button* button_ = nullptr;
  std::function<void()> buttonAction_;
  std::function<void()> closedAction_;
};

// Shows one of its children at a time: the one at SelectedIndex.
class StandInCarousel : public Panel {
 public:
  StandInCarousel();
  Property<int> SelectedIndex{0};

 protected:
  Size MeasureOverride(Size available) override;
  void ArrangeOverride(const Rect& content) override;

 private:
  void ShowSelected();
};

// The placeholder status page: a line of text refreshed every second while its timer runs,
// as the real page refreshes its lines.
class PlaceholderStatusPage : public StackPanel {
 public:
  PlaceholderStatusPage();
  void StartRefresh();
  void StopRefresh();
  bool Refreshing() const { return timer_.IsActive(); }
  int Refreshes() const { return refreshes_; }

 private:
  TextBlock* line_ = nullptr;
  TimerHandle timer_;
  int refreshes_ = 0;
};

}  // namespace Korvalin::Ui
