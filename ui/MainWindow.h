#pragma once
// The program's one main window: 300 x 530 DIPs, fixed size, centred, no system chrome, with
// its own title bar over a grid that lays the key-capture dialog over a two-page carousel
// (the status page at index 0, the settings drawer at index 1). It applies the stored theme
// and accent, colours its title bar by activation, captures a key for the keybindings page,
// relays the button-style refresh, and turns closing into hiding while the program runs in
// the background.
//
// The desktop mode creates it once; the tray's "Korvalin" entry shows it again. The pages come
// from a factory (DefaultPages: the status page and the settings drawer; tests and the gallery
// give their own); a page a factory leaves out stays a placeholder of PlaceholderPages.h. What
// is not on screen when the window opens (the settings drawer and its six pages) may be left to
// CompleteBuild, which the desktop mode runs right after the first frame is drawn, before a
// click can reach it; the settings button completes the build first in any case. The title bar
// drags the window in screen pixels; its settings image toggles the pages, which slide
// (250 ms). The key capture shows the key-capture dialog, which fades in and out, and binds the
// key once the dialog has faded out.
//
// Threads: the UI thread, except UpdateButtonStyle (any thread; the raise is posted to the UI
// thread).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "settings/Gamepad.h"
#include "base/Event.h"
#include "settings/AppSettings.h"
#include "input/Key.h"
#include "ui/KeybindDialog.h"
#include "ui/PlaceholderPages.h"
#include "ui/TitleBar.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

class MainWindow : public Window {
 public:
  // The two pages and the status page's refresh switch (on while the window is shown).
  struct Pages {
    std::unique_ptr<Element> Status;
    std::unique_ptr<Element> Settings;
    // When Settings is empty: builds it in CompleteBuild instead of with the window.
    std::function<std::unique_ptr<Element>()> MakeSettings;
    std::function<void(bool)> SetStatusRefresh;
  };
  using PageFactory = std::function<Pages()>;
  static Pages PlaceholderPages();
  // The program's pages: the status page, and the settings drawer over AppSettings::Default
  // left to CompleteBuild.
  static Pages DefaultPages();

  // Applies the stored theme and accent on construction. The platform is the current
  // dispatcher's when none is given.
  explicit MainWindow(PageFactory pages = DefaultPages);
  MainWindow(Platform& platform, PageFactory pages);
  ~MainWindow() override;

  static constexpr float kWidth = 300;
  static constexpr float kHeight = 530;
  static constexpr Color kInactiveTitle = Color::FromRgb(0x808080);

  // The main window while one exists, else null.
  static MainWindow* Instance();

  // Asks the pages that draw button names and pictures to redraw them.
  static Event<>& ButtonStyleChanged();
  // Any thread: when ButtonStyleChanged has handlers, posts one raise to the UI thread.
  static void UpdateButtonStyle();
  // Asks the main window to capture a key for the button (raised on the caller's thread).
  static Event<Controllers::GamepadButton>& ShowKeybindDialogEvent();
  static void ShowKeybindDialog(Controllers::GamepadButton button);

  // Toggles the carousel between the status page and the settings; always 0.
  int SettingsButtonPressed();
  // Applies AppSettings' AppTheme and AppAccent to App::CurrentTheme and the title bar, then
  // raises App::CurrentThemeChanged. An accent that is not one of the 19 draws as DeepPurple;
  // the stored name stays as it is. The overload reads another settings record (the gallery's).
  void LoadTheme();
  void LoadTheme(const AppSettings& settings);
  // The title bar's colour: the accent (Orange for Lime, Amber, Yellow) while active, grey
  // while inactive.
  void SetTitleColor(bool active);

  // Shows the window (and restarts the status page's refresh) or hides it (and stops it).
  void ShowMain();
  void HideMain();

  // Builds what the pages left for later (the settings page), then raises
  // App::CurrentThemeChanged so it takes the theme in effect. Once; later calls do nothing.
  void CompleteBuild();
  bool IsBuildComplete() const { return !makeSettings_; }
  // Raised once, on the UI thread, when the window's first frame has been drawn.
  Event<> FirstPainted;
  void OnPaint(DrawingContext& context) override;

  // The named elements.
  DockPanel& ContentWrapper() const { return *contentWrapper_; }
  Ui::TitleBar& TitleBar() const { return *titleBar_; }
  Ui::KeybindDialog& KeybindDialog() const { return *keybindDialog_; }
  Carousel& PageCarousel() const { return *carousel_; }

  // The key capture's state, for tests and the dialog.
  Input::Key CapturedKey() const { return capturedKey_; }
  Controllers::GamepadButton ReboundButton() const { return reboundButton_; }
  // The keys that keep the dialog open, in their order.
  static const std::vector<Input::Key>& KeysKeepingCaptureOpen();
  // The key a key-down event captures: nullopt when it carries another modifier key than the
  // one pressed (Ctrl+A captures nothing). A modifier key alone is captured as itself.
  static std::optional<Input::Key> CaptureOf(const KeyEvent& event);

 private:
  void Build(PageFactory& pages);
  void OnShowKeybindDialog(Controllers::GamepadButton button);
  void OnKeyDown(KeyArgs& args);
  void KeybindDialogControllerOnCanceled();
  void KeybindDialogControllerOnClosed();
  bool OnClosing();

  DockPanel* contentWrapper_ = nullptr;
  Ui::TitleBar* titleBar_ = nullptr;
  Ui::KeybindDialog* keybindDialog_ = nullptr;
  Carousel* carousel_ = nullptr;
  std::function<void(bool)> statusRefresh_;
  std::function<std::unique_ptr<Element>()> makeSettings_;
  bool painted_ = false;
  // The settings whose accent colours the title bar (the last LoadTheme's).
  const AppSettings* themeSettings_ = &AppSettings::Default();
  std::shared_ptr<const Bitmap> icon_;

  Input::Key capturedKey_ = Input::Key::None;
  Controllers::GamepadButton reboundButton_{};
  bool keyHandlerSubscribed_ = false;
  Event<Controllers::GamepadButton>::Token showToken_ = 0;
  Event<>::Token activationToken_ = 0;
};

}  // namespace Korvalin::Ui
