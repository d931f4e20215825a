#pragma once
// The program's own message box: a small window with the program's title bar, a wrapped
// message and one of four button sets, sized to its text and centred on the screen.
// MessageBox::Show builds one, shows it (modal to its owner, which is disabled meanwhile) and
// hands the button the user chose to a callback once the box has closed; the UI thread goes
// on meanwhile. Callbacks are the UI's one way to continue after a box, a fade or a delay.
//
// Owner: the one passed in; without one the default owner (the main window sets itself as
// that while it exists); without that, none, so a box shown during start-up stands alone.
//
// Threads: the UI thread only.
#include <functional>
#include <memory>
#include <string>

#include "ui/TitleBar.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Window.h"

// <windows.h> defines MessageBox as a macro for MessageBoxW: it would rename this class in
// the files that see both. The program calls the system's box by its W name.
#undef MessageBox

namespace Korvalin::Ui {

// The button set; any other value shows no button (the box then closes only through its
// title bar).
enum class MessageBoxButton : int { Ok = 0, OkCancel = 1, YesNo = 2, YesNoCancel = 3 };

// None: closed through the title bar's close button.
enum class MessageBoxResult : int { None = 0, OK = 1, Cancel = 2, Yes = 3, No = 4 };

class MessageBox : public Window {
 public:
  // Builds the box, hidden, on the current dispatcher's platform.
  MessageBox(std::string message, std::string title, MessageBoxButton buttons);
  MessageBox(Platform& platform, std::string message, std::string title, MessageBoxButton buttons);

  // Shows a box and calls `onClosed` (may be empty) on the UI thread with the result after it
  // has closed. The box keeps itself alive until then.
  static void Show(std::string message, std::string title, MessageBoxButton buttons,
                   Window* owner, std::function<void(MessageBoxResult)> onClosed);

  // The owner of boxes shown without one; null clears it. The main window sets itself.
  static void SetDefaultOwner(Window* owner);
  static Window* DefaultOwner();
  // The boxes shown by Show and not yet closed, oldest first.
  static std::size_t OpenCount();
  static MessageBox* OpenBox(std::size_t index);

  MessageBoxResult Result() const { return result_; }

  TitleBar& GetTitleBar() const { return *titleBar_; }
  TextBlock& MessageText() const { return *text_; }
  Button& OkButton() const { return *ok_; }
  Button& YesButton() const { return *yes_; }
  Button& NoButton() const { return *no_; }
  Button& CancelButton() const { return *cancel_; }

  void ConfigureButtons(MessageBoxButton buttons);
  void ConfigureTitle();
  void OnOkClick();
  void OnYesClick();
  void OnNoClick();
  void OnCancelClick();

  static constexpr float kTextMaxWidth = 400;
  static constexpr float kTextMargin = 10;
  static constexpr float kExtraWidth = 40;
  static constexpr float kExtraHeight = 100;

 private:
  void Build(std::string message, std::string title, MessageBoxButton buttons);
  void CloseWith(MessageBoxResult result);

  MessageBoxResult result_ = MessageBoxResult::None;
  TitleBar* titleBar_ = nullptr;
  TextBlock* text_ = nullptr;
  Button* ok_ = nullptr;
  Button* yes_ = nullptr;
  Button* no_ = nullptr;
  Button* cancel_ = nullptr;
};

}  // namespace Korvalin::Ui
