#pragma once
// The settings drawer's "Keybindings" page: the modifier style and the button pictures in use,
// whether keys go straight to the game window, and whether the user's own bindings replace the
// built-in ones. While they do, it lists them (one row per button, less the style's two
// modifiers) and a double tap on a row asks the main window to capture a new key for that
// button; the new binding comes back through BindManager::BindingsChanged. It also says
// whether the ConsolePort file follows every change.
//
// The page owns no bindings: the list, its defaults per style, its file and the ConsolePort
// writer are the engine's, and the switches are settings bound two-way to the controls. Each
// of the page's own changes (a style, the switch, the reset button) resets the bindings to
// the style's defaults, stamps BindingsModified and asks the writer to write.
//
// Threads: the UI thread. BindingsChanged may be raised on any thread; the page only posts its
// rebuild to the UI thread from there. The ends of the fades are posted too.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/Gamepad.h"
#include "settings/AppSettings.h"
#include "base/Event.h"
#include "bindings/Keybind.h"
#include "ui/ViewModels/SettingsKeybindingsViewModel.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/SettingBinding.h"

namespace Korvalin::Ui {

// What the page needs of the main window: its button-style refresh (raised on the UI thread;
// the page rebuilds its rows on it), the request to announce a new button style, and the key
// capture for one button. Wired to MainWindow::ButtonStyleChanged, UpdateButtonStyle and
// ShowKeybindDialog. A missing member is skipped.
struct KeybindingsShell {
  Event<>* ButtonStyleChanged = nullptr;
  std::function<void()> UpdateButtonStyle;
  std::function<void(Controllers::GamepadButton)> ShowKeybindDialog;
};

class SettingsKeybindings : public UserControl {
 public:
  using BindingsSource = std::function<std::vector<Keybindings::Keybind>()>;

  // Builds the page bound to `settings`; the rows come from `bindings` (the bindings store's
  // list unless given). Needs the UI's dispatcher.
  explicit SettingsKeybindings(KeybindingsShell shell, AppSettings& settings = AppSettings::Default(),
                               BindingsSource bindings = {});
  ~SettingsKeybindings() override;

  // Rebuilds the shown bindings and the rows from the store's list; drops the selection.
  void RefreshBinds();
  // Fades the list and the reset button in (custom bindings on) or out, and rebuilds the rows.
  void DoTransition();
  // The flow after the custom-bindings switch changed: defaults of the style, stamp, write,
  // rebuild, fade. CheckCustomBinding_Changed starts it kCustomBindingDelay later.
  void CheckCustomBinding();

  // The handlers of the layout.
  void ComboCurrentStyle_SelectionChanged();
  void ComboButtonIcons_OnSelectionChanged();
  void CheckCustomBinding_Changed();
  void ButtonResetBinds_OnClick();
  void ListKeybinds_Click(PointerArgs& args);
  void ListKeybinds_PointerOver(PointerArgs& args);
  void ListKeybinds_PointerLeave();
  void ListKeybinds_OnMouseDoubleClick();

  // The named controls.
  ComboBox& ComboCurrentStyle() const { return *comboCurrentStyle_; }
  ComboBox& ComboButtonIcons() const { return *comboButtonIcons_; }
  TextBlock& TextSyncMessage() const { return *textSyncMessage_; }
  CheckBox& CheckInputDirectKeyboard() const { return *checkInputDirectKeyboard_; }
  CheckBox& CheckCustomBindings() const { return *checkCustomBindings_; }
  Button& ButtonResetBinds() const { return *buttonResetBinds_; }
  ItemsRepeater& ListKeybinds() const { return *listKeybinds_; }
  ScrollViewer& ListScroller() const { return *listScroller_; }

  ViewModels::SettingsKeybindingsViewModel::ViewModel& Model() { return model_; }
  // Entry i is the binding behind row i.
  const std::vector<Keybindings::Keybind>& ShownBindings() const { return shownBindings_; }
  // The row that has the hover highlight, or null.
  const ViewModels::SettingsKeybindingsViewModel::ItemPtr& HoveredRow() const { return hovered_; }

  static constexpr Native::Duration kFadeTime = std::chrono::milliseconds(200);
  static constexpr Native::Duration kCustomBindingDelay = std::chrono::milliseconds(5);
  static constexpr float kListHeight = 150;
  static constexpr float kRowHeight = 32;

  static constexpr const char* kSyncOnText =
      "ConsolePort sync is enabled. Your settings will be automatically synced when changed. Restart WoW or "
      "type /reload in game to load changes.";
  static constexpr const char* kSyncOffText =
      "ConsolePort sync is disabled. You will need to manually configure the controller calibration within World "
      "of Warcraft before you can play.";

 private:
  // The layout in named parts: the two headed groups above the list.
  void BuildLayout();
  void AddHeader(StackPanel& top, const char* text, Thickness margin);
  void BuildStyleCombos(StackPanel& top);
  void BuildBindingOptions(StackPanel& top);
  void BuildList(Grid& grid);
  void BindRows();
  void Recolour();
  // Runs `step` on the UI thread later, unless the page is gone by then.
  void PostToPage(std::function<void(SettingsKeybindings&)> step);
  // Runs `fade` on `element`, then posts `atEnd`.
  void Fade(const OpacityAnimation& fade, float to, Element& element, std::function<void(SettingsKeybindings&)> atEnd);
  std::unique_ptr<Element> MakeRow(const ViewModels::SettingsKeybindingsViewModel::ItemPtr& item);
  static ViewModels::SettingsKeybindingsViewModel::ItemPtr RowOf(const Element* element);

  KeybindingsShell shell_;
  AppSettings& settings_;
  BindingsSource bindings_;
  Dispatcher& dispatcher_;
  // Lives exactly as long as the page; what runs later holds it weakly.
  std::shared_ptr<SettingsKeybindings*> self_;

  ViewModels::SettingsKeybindingsViewModel::ViewModel model_;
  const OpacityAnimation fadeOut_;
  const OpacityAnimation fadeIn_;
  ViewModels::SettingsKeybindingsViewModel::ItemPtr hovered_;
  std::vector<Keybindings::Keybind> shownBindings_;

  ComboBox* comboCurrentStyle_ = nullptr;
  ComboBox* comboButtonIcons_ = nullptr;
  TextBlock* textSyncMessage_ = nullptr;
  CheckBox* checkInputDirectKeyboard_ = nullptr;
  CheckBox* checkCustomBindings_ = nullptr;
  Button* buttonResetBinds_ = nullptr;
  ItemsRepeater* listKeybinds_ = nullptr;
  ScrollViewer* listScroller_ = nullptr;
  bool controlsFound_ = false;
  std::vector<TextBlock*> texts_;  // recoloured with the theme
  std::vector<RectangleShape*> separators_;

  SettingBindings bindingsToSettings_;
  Event<>::Token buttonStyleToken_ = 0;
  Event<const void*>::Token bindingsChangedToken_ = 0;
  Event<const AppSettings&, const SettingChangingEventArgs&>::Token settingChangingToken_ = 0;
  Event<const std::string&>::Token modelToken_ = 0;
  ThemeListener theme_;
};

// The page as the settings drawer creates it: bound to AppSettings::Default() and the
// bindings store.
std::unique_ptr<SettingsKeybindings> MakeSettingsKeybindings(KeybindingsShell shell);

}  // namespace Korvalin::Ui
