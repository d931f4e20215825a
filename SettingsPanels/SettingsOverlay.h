#pragma once
// The overlay page of the settings drawer: the in-game overlay on or off, the corner of its
// toast stack, the connection and battery toast switches and a test toast. Every control is
// bound to AppSettings::Default; the page keeps no state of its own.
//
// Building the page starts the overlay when EnableOverlay is on (the drawer builds it with the
// main window, so the overlay comes up at start whether or not the page is ever opened).
// Under Wine the page switches the overlay off, keeps the switch disabled and shows a notice
// that opens the help page.
//
// Threads: the UI thread only.
#include <memory>
#include <string>

#include "settings/AppSettings.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Panels.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

class SettingsOverlay : public UserControl {
 public:
  // The settings drawer's page.
  static std::unique_ptr<SettingsOverlay> Create() { return std::make_unique<SettingsOverlay>(); }

  // Bound to `settings` (the program's own settings unless a gallery gives a record).
  explicit SettingsOverlay(AppSettings& settings = AppSettings::Default());
  ~SettingsOverlay() override;

  static constexpr const char* kFeatureText =
      "This feature will only work when playing in windowed and windowed fullscreen modes.";
  static constexpr const char* kWineText =
      "Wine environment detected:\nThis feature does not work on wine due to unexpected behaviors with some\n"
      "windows functions. Click here for more details.";
  static constexpr const char* kHelpAddress = "https://github.com/korvalin/korvalin/wiki/Advanced-Features";
  static constexpr Color kLinkColor = Color::FromArgb(0xFF6495ED);  // cornflower blue

  TextBlock& FeatureText() const { return *featureText_; }
  CheckBox& CheckEnableOverlay() const { return *enableOverlay_; }
  ComboBox& ComboVertical() const { return *comboVertical_; }
  ComboBox& ComboHorizontal() const { return *comboHorizontal_; }
  TabControl& Tabs() const { return *tabs_; }
  CheckBox& CheckConnection() const { return *connection_; }
  CheckBox& CheckBattery() const { return *battery_; }
  Button& ButtonTestNotification() const { return *testButton_; }

 private:
  void Build();
  void Recolour();
  ComboBox& AddPositionCombo(Grid& cell, std::string name, std::vector<std::string> items, Thickness margin);
  void CheckEnableOverlay_OnChecked();
  void CheckEnableOverlay_OnUnchecked();
  void Alignment_Changed();
  void TestNotification_Click();
  void FeatureText_Tapped();

  AppSettings& settings_;
  SettingBindings bindings_;
  TextBlock* featureText_ = nullptr;
  CheckBox* enableOverlay_ = nullptr;
  TabControl* tabs_ = nullptr;
  ComboBox* comboVertical_ = nullptr;
  ComboBox* comboHorizontal_ = nullptr;
  CheckBox* connection_ = nullptr;
  CheckBox* battery_ = nullptr;
  Button* testButton_ = nullptr;
  // Known to the alignment handler only once both boxes are built and bound.
  bool combosKnown_ = false;
  bool linkPressed_ = false;
  bool wineNotice_ = false;
  std::vector<TextBlock*> texts_;
  std::vector<Element*> separators_;
  ThemeListener theme_{[this] { Recolour(); }};
};

}  // namespace Korvalin::Ui
