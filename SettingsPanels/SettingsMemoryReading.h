#pragma once
// The settings page "Memory Reading": the switch that lets the program read the game's
// memory (with its warning while off), the switches of the features that need it, the two
// controller buttons that confirm and cancel an area-of-effect spell's placement, the
// mouselook auto-centre delay, and a debug grid of what the memory reader sees, refreshed on
// request.
//
// The switches and the delay slider are bound two-way to AppSettings::Default; the page
// writes MemoryAoeConfirm and MemoryAoeCancel itself when the user picks a button. The button
// pictures and the two button boxes are rebuilt whenever the button style or the theme
// changes (the two events the factory is given).
//
// The settings drawer creates one page with MakeSettingsMemoryReading and keeps it for the
// life of the window. Threads: the UI thread only; both events must be raised on it.
#include <functional>
#include <memory>
#include <vector>

#include "settings/Gamepad.h"
#include "SettingsPanels/MemoryReadingModel.h"
#include "base/Event.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Panels.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

class SettingsMemoryReading : public UserControl {
 public:
  // The bindings list the button boxes are built from (a copy is taken at each rebuild).
  using BindingsSource = std::function<std::vector<Keybindings::Keybind>()>;

  // `buttonStyleChanged`: the main window's button-style refresh; `themeChanged`: the
  // application's theme change. Both must outlive the page. `memory` is what the debug grid
  // reads; `bindings` gives the bindings in force (the bindings store's list by default).
  SettingsMemoryReading(Event<>& buttonStyleChanged, Event<>& themeChanged,
                        GameMemoryView& memory = LiveGameMemory(), BindingsSource bindings = {});
  ~SettingsMemoryReading() override;

  // The page's named controls.
  StackPanel& StackWarning() const { return *stackWarning_; }
  StackPanel& StackContent() const { return *stackContent_; }
  CheckBox& CheckEnableMemoryReading() const { return *checkEnable_; }
  Image& ImageMenuUp() const { return *imageMenuUp_; }
  Image& ImageMenuDown() const { return *imageMenuDown_; }
  Image& ImageMenuConfirm() const { return *imageMenuConfirm_; }
  Slider& SliderAutoCancelDelay() const { return *sliderDelay_; }
  Slider& SliderWalkThreshold() const { return *sliderWalk_; }
  ComboBox& ComboAoeConfirm() const { return *comboConfirm_; }
  ComboBox& ComboAoeCancel() const { return *comboCancel_; }
  Button& ButtonRefreshValues() const { return *buttonRefresh_; }
  DataGrid& ListDebug() const { return *listDebug_; }
  TabControl& Tabs() const { return *tabs_; }
  TextBlock& MoreInfoLink() const { return *moreInfo_; }
  TextBlock& DelayText() const { return *delayText_; }
  TextBlock& WalkThresholdText() const { return *walkText_; }

  // The button behind item i of both boxes.
  const std::vector<Controllers::GamepadButton>& OfferedButtons() const { return offered_; }
  // Clear while the boxes are rebuilt: their selection changes then write nothing.
  bool IsReady() const { return ready_; }
  // The rows the grid shows.
  const std::vector<DebugItem>& DebugItems() const { return items_; }

  // The handlers, public for tests.
  void OnButtonStyleChanged();
  void OnAoeOverrideChanged();
  void HideWarning();
  void ShowWarning();
  void OnMoreInfoClick();
  // Starts the refresh as a posted step and returns at once.
  void OnRefreshValuesClick();
  // The refresh itself, as the posted step runs it.
  void RefreshValues();

  // The page of the help for advanced features, opened by the link.
  static constexpr const char* kHelpPage = "https://github.com/korvalin/korvalin/wiki/Advanced-features";
  static constexpr const char* kNotRunningQuestion =
      "An error happened, seems like the game is not running, do you want to see detailed exception information?";

 public:
  static constexpr float kBodyTextSize = 13;  // the page's texts

 private:
  // The layout in named parts, each adding its controls to the panel it is given.
  void Build();
  void BuildWarning(StackPanel& stack);
  void BuildGeneralTab(StackPanel& general);
  void BuildInputAssistTab(StackPanel& assist);
  void BuildFeedbackTab(StackPanel& feedback);
  void BuildDebugTab(StackPanel& debug);
  // A body text, a separator line and a check box bound to a bool setting (its label in the
  // switches' size), recoloured with the theme.
  TextBlock& AddText(Panel& parent, std::string content, float size = kBodyTextSize);
  void AddSeparator(Panel& parent);
  CheckBox& AddCheck(Panel& parent, std::string label, std::string_view setting, std::string tooltip);
  // The same without a label, for a content of its own.
  CheckBox& AddBoundCheck(Panel& parent, std::string_view setting, std::string tooltip);
  void LookUpNamedControls();
  void ShowRows(std::vector<DebugItem> rows);
  void Recolour();

  Event<>& buttonStyleChanged_;
  Event<>& themeChanged_;
  GameMemoryView& memory_;
  BindingsSource bindingsSource_;

  std::vector<Controllers::GamepadButton> offered_;
  bool ready_ = false;
  std::vector<DebugItem> items_;

  StackPanel* stackWarning_ = nullptr;
  StackPanel* stackContent_ = nullptr;
  CheckBox* checkEnable_ = nullptr;
  Image* imageMenuUp_ = nullptr;
  Image* imageMenuDown_ = nullptr;
  Image* imageMenuConfirm_ = nullptr;
  Slider* sliderDelay_ = nullptr;
  Slider* sliderWalk_ = nullptr;
  ComboBox* comboConfirm_ = nullptr;
  ComboBox* comboCancel_ = nullptr;
  Button* buttonRefresh_ = nullptr;
  DataGrid* listDebug_ = nullptr;
  TabControl* tabs_ = nullptr;
  TextBlock* moreInfo_ = nullptr;
  TextBlock* delayText_ = nullptr;
  TextBlock* walkText_ = nullptr;
  std::vector<TextBlock*> bodyTexts_;
  std::vector<Element*> separators_;

  Event<>::Token buttonStyleToken_ = 0;
  Event<>::Token themeToken_ = 0;
  // Ends the posted refresh and the boxes' continuations when the page goes first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SettingBindings bindings_;
  ThemeListener theme_;
};

// The page as the settings drawer shows it, subscribed to the given refresh events (the main
// window's MainWindow::ButtonStyleChanged and App::CurrentThemeChanged).
std::unique_ptr<SettingsMemoryReading> MakeSettingsMemoryReading(Event<>& buttonStyleChanged, Event<>& themeChanged);

}  // namespace Korvalin::Ui
