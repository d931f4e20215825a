#pragma once
// The general page of the settings drawer, the page the settings side opens on: the base
// theme and accent colour, the program-wide switches (ConsolePort sync, closing to the tray,
// starting hidden, the log file, the hidden automatic-update switch), the XInput library
// override, the reset of all settings, and the program's version.
//
// Building the page applies the stored theme: selecting the stored theme and then the stored
// accent each run the theme handler, which stores the choice, saves, makes it the current
// theme (controls, the main window's title bar) and raises App::CurrentThemeChanged. An accent
// name that is not one of the 19 shows as DeepPurple and draws as DeepPurple, and the stored
// name is left as it is until the user picks an accent. Inside a designer (the gallery) the
// handler does nothing.
//
// The reset asks first; only Yes resets every setting, saves and ends the program (exit code
// 0). No, or closing the question box, leaves everything as it was. An answer that arrives
// after the page is gone does nothing.
//
// Threads: the UI thread only.
#include <memory>
#include <string>

#include "SettingsPanels/SettingsPages.h"
#include "ui/MessageBox.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

class SettingsGeneral : public UserControl {
 public:
  explicit SettingsGeneral(SettingsPageContext& context);
  ~SettingsGeneral() override;

  static constexpr const char* kXinputNotice = "Please restart Tallyrig for changes to this setting to take effect.";
  static constexpr const char* kResetQuestion = "Your settings will be reset and Tallyrig will exit.\n\nContinue?";
  // "Tallyrig Version " and the program's version in three fields.
  static std::string VersionLine();

  // The handlers, as the controls call them.
  void ComboTheme_OnSelectionChanged();
  void CheckExportBindings_OnChecked();
  void CheckOverrideXinput_OnChecked();
  void ButtonResetAll_Click();

  bool PageBuilt() const { return built_; }

  ComboBox& ComboTheme() const { return *theme_; }
  ComboBox& ComboAccent() const { return *accent_; }
  CheckBox& CheckExportBindings() const { return *exportBindings_; }
  CheckBox& CheckRunInBackground() const { return *runInBackground_; }
  CheckBox& CheckHideAtStartup() const { return *hideAtStartup_; }
  CheckBox& CheckEnableLogging() const { return *enableLogging_; }
  CheckBox& CheckAutoUpdate() const { return *autoUpdate_; }
  CheckBox& CheckOverrideXinput() const { return *overrideXinput_; }
  ComboBox& ComboXinputDll() const { return *xinputDll_; }
  Button& ButtonResetAll() const { return *resetAll_; }
  TextBlock& TextVersion() const { return *version_; }

 private:
  CheckBox& AddCheck(StackPanel& stack, const char* name, const char* text);
  void OnResetAnswer(MessageBoxResult answer);
  void ColourButton();

  SettingsPageContext context_;
  bool built_ = false;
  // The accent list shows DeepPurple in place of a stored name that is not an accent; the
  // handler then leaves the stored name alone.
  bool accentFallback_ = false;
  bool selectingFallback_ = false;
  // Answers of message boxes check it: a box may close after the page is gone.
  std::shared_ptr<SettingsGeneral*> alive_;

  ComboBox* theme_ = nullptr;
  ComboBox* accent_ = nullptr;
  CheckBox* exportBindings_ = nullptr;
  CheckBox* runInBackground_ = nullptr;
  CheckBox* hideAtStartup_ = nullptr;
  CheckBox* enableLogging_ = nullptr;
  CheckBox* autoUpdate_ = nullptr;
  CheckBox* overrideXinput_ = nullptr;
  ComboBox* xinputDll_ = nullptr;
  Button* resetAll_ = nullptr;
  TextBlock* version_ = nullptr;
  // The reset button is a raised button in the accent colour.
  ThemeListener buttonTheme_;
  // Declared last: ended before the controls they bind.
  SettingBindings bindings_;
};

}  // namespace Korvalin::Ui
