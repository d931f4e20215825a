/*
 * Builds the settings page that switches game memory reading on or off and edits the options that
 * depend on it. The constructor lays out the controls, looks up the named ones and then fills in
 * what depends on the button style, in that order because the later steps use the looked-up
 * pointers. The check boxes and the delay slider are bound to AppSettings by setting name, while
 * the two area-of-effect boxes are filled by hand and write back through OnAoeOverrideChanged.
 * ready_ holds those writes back during a refill. The Debug tab's button posts a refresh that
 * reads the values and lists them, after a message box if the reading failed.
 */
#include "SettingsPanels/SettingsMemoryReading.h"

#include <cmath>
#include <string>
#include <utility>

#include "Controllers/ControllerManager.h"
#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "base/Resources.h"
#include "bindings/BindManager.h"
#include "native/Environment.h"
#include "ui/MessageBox.h"
#include "ui/kit/Dispatcher.h"

namespace Korvalin::Ui {

namespace {

using Controllers::ControllerManager;
using Controllers::GamepadButton;

constexpr float kTextSize = SettingsMemoryReading::kBodyTextSize;
constexpr float kCheckTextSize = 12;  // the switches' labels, so the longest fit the page's width
// The warning is at least this high: with the system's text metrics its texts may need more.
constexpr float kWarningHeight = 130;
constexpr Color kLinkColor = Color::FromRgb(0x6495ED);
constexpr float kMenuIconSize = 18;
constexpr float kComboIconSize = 24;
constexpr const char* kErrorTitle = "Error";

// The pictures the layout starts with; the constructor replaces them with the button style's.
constexpr const char* kLayoutMenuUp = "/Controllers/DS4/Buttons/CP_L_UP.png";
constexpr const char* kLayoutMenuDown = "/Controllers/DS4/Buttons/CP_L_DOWN.png";
constexpr const char* kLayoutMenuConfirm = "/Controllers/DS4/Buttons/CP_R_DOWN.png";

// Decoding goes through the current dispatcher's platform, so without a dispatcher the result is
// null, as it is for an empty path. Callers pass the result straight to an image's Source.
std::shared_ptr<const Bitmap> Picture(std::string_view path) {
  Dispatcher* dispatcher = Dispatcher::Current();
  if (!dispatcher || path.empty()) return nullptr;
  return dispatcher->GetPlatform().DecodePicture(Resources::Find(Resources::PathOfAsset(path)));
}

// Rounds to the nearest whole number, halves away from zero, and prints no decimals: 1499.6 gives
// "1500" and 2.5 gives "3".
std::string WholeNumber(double value) { return std::to_string(std::lround(value)); }

// One item of an area-of-effect box: the button's picture and its name in the style in force.
struct AoeItem {
  // The asset path, not the picture itself; AoeItemRow decodes it each time a row is made.
  std::string Icon;
  std::string Name;
};

// Makes a new element on each call, so the two boxes can show the same item without sharing a
// control.
std::unique_ptr<Element> AoeItemRow(const AoeItem& item) {
  auto row = std::make_unique<DockPanel>();
  auto& icon = row->Emplace<Image>();
  icon.Width.Set(kComboIconSize);
  icon.Height.Set(kComboIconSize);
  icon.Stretch.Set(Stretch::Uniform);
  icon.Source.Set(Picture(item.Icon));
  DockPanel::SetDock(icon, Dock::Left);
  auto& name = row->Emplace<TextBlock>(item.Name);
  name.VerticalAlignment.Set(VerticalAlignment::Center);
  name.Margin.Set({5, 0, 0, 0});
  // The colour is taken when the row is made. This text is not in bodyTexts_, so Recolour does not
  // reach it.
  name.Foreground.Set(Style::Colors().Body);
  return row;
}

}  // namespace

// Both events are kept by reference and used again in the destructor, so they must outlive the
// page. An empty `bindings` is replaced by the bindings store's current list, so bindingsSource_
// can be called without a test.
SettingsMemoryReading::SettingsMemoryReading(Event<>& buttonStyleChanged, Event<>& themeChanged,
                                             GameMemoryView& memory, BindingsSource bindings)
    : buttonStyleChanged_(buttonStyleChanged),
      themeChanged_(themeChanged),
      memory_(memory),
      bindingsSource_(bindings ? std::move(bindings) : BindingsSource(&Keybindings::BindManager::CurrentBindings)),
      theme_([this] { Recolour(); }) {
  // The offered-button list starts empty (a member); the layout comes next, and while it is
  // built the memory-reading box may raise Checked: the warning is not looked up yet, so
  // HideWarning does nothing then.
  Build();
  // Must come after Build, which creates and names the controls, and before OnButtonStyleChanged,
  // which uses the images and boxes without a null test.
  LookUpNamedControls();
  // Sets the starting state directly, because a Checked or Unchecked raised during Build could not
  // reach the warning. With the setting on, the warning starts hidden.
  stackWarning_->IsVisible.Set(!AppSettings::Default().EnableMemoryReading());
  // Both events lead to the same full refresh of pictures and boxes. The tokens are kept so that
  // the destructor can take the handlers off again.
  buttonStyleToken_ = buttonStyleChanged_.Add([this] { OnButtonStyleChanged(); });
  themeToken_ = themeChanged_.Add([this] { OnButtonStyleChanged(); });
  // The first fill: it replaces the layout's starting pictures and gives the area-of-effect boxes
  // their items and stored choices.
  OnButtonStyleChanged();
  ready_ = true;
}

SettingsMemoryReading::~SettingsMemoryReading() {
  *alive_ = false;
  // The handlers capture `this`, so they must be off both events before the page is gone; a later
  // raise would otherwise call into a destroyed object.
  buttonStyleChanged_.Remove(buttonStyleToken_);
  themeChanged_.Remove(themeToken_);
}

// --- The layout, in the order it shows: the title, the warning, the switch and the tabs.

TextBlock& SettingsMemoryReading::AddText(Panel& parent, std::string content, float size) {
  // Texts made here are also listed in bodyTexts_, which is how Recolour finds them. A text made
  // with Emplace alone keeps whatever colour it is given.
  auto& t = parent.Emplace<TextBlock>(std::move(content));
  t.FontSize.Set(size);
  bodyTexts_.push_back(&t);
  return t;
}

void SettingsMemoryReading::AddSeparator(Panel& parent) {
  auto& line = parent.Emplace<Border>();
  line.Height.Set(1);
  line.Margin.Set(Thickness(5));
  separators_.push_back(&line);
}

// Makes a box without a label, so that callers can give it content of their own, such as pictures
// or a changing number. The setting is found by its name as a string, so a renamed setting has to
// be renamed at the call too.
CheckBox& SettingsMemoryReading::AddBoundCheck(Panel& parent, std::string_view setting, std::string tooltip) {
  auto& box = parent.Emplace<CheckBox>();
  box.Margin.Set({0, 5, 0, 5});
  box.Tooltip.Set(std::move(tooltip));
  // bindings_ is a member, so the link between box and setting is kept after this method returns.
  bindings_.Add(BindSetting(box.IsChecked, AppSettings::Default(), setting));
  return box;
}

// Adds a plain text label to a bound box. The box is returned so that a caller can bind or change
// more of it, as the crosshair option does.
CheckBox& SettingsMemoryReading::AddCheck(Panel& parent, std::string label, std::string_view setting,
                                          std::string tooltip) {
  CheckBox& box = AddBoundCheck(parent, setting, std::move(tooltip));
  TextBlock& t = box.SetText(std::move(label));
  t.FontSize.Set(kCheckTextSize);
  bodyTexts_.push_back(&t);
  return box;
}

// Creates the whole control tree once. Names given here and in the tab builders are the keys
// LookUpNamedControls searches for, so the two have to change together.
void SettingsMemoryReading::Build() {
  auto& grid = SetContent(std::make_unique<Grid>());
  grid.Margin.Set(Thickness(5));
  auto& stack = grid.Emplace<StackPanel>();

  AddText(stack, "Memory Reading", 16).Margin.Set({5, 0, 5, 0});
  AddSeparator(stack);
  BuildWarning(stack);

  auto& content = stack.Emplace<StackPanel>();
  content.Name = "StackContent";
  auto& enable = content.Emplace<CheckBox>();
  enable.Name = "CheckEnableMemoryReading";
  // The label comes from SetText and not from AddText, so it is put on the recolouring list by
  // hand.
  bodyTexts_.push_back(&enable.SetText("Enable memory reading"));
  enable.Margin.Set({13, 5, 13, 5});
  // The warning's handlers are attached before the setting is bound, so they are already in place
  // when the binding sets the box.
  enable.Checked.Add([this] { HideWarning(); });
  enable.Unchecked.Add([this] { ShowWarning(); });
  bindings_.Add(BindSetting(enable.IsChecked, AppSettings::Default(), "EnableMemoryReading"));
  AddSeparator(content);

  auto& tabs = content.Emplace<TabControl>();
  tabs.Margin.Set({5, 0, 5, 0});
  tabs.Classes.push_back("Scrollable");
  // Read after the binding above, so the tabs start in step with the box. The Changed handler
  // below covers only later changes.
  tabs.IsEnabled.Set(enable.IsChecked.Get());
  enable.IsChecked.Changed.Add([&tabs](const bool& on) { tabs.IsEnabled.Set(on); });
  tabs_ = &tabs;
  BuildGeneralTab(tabs.AddTab("General", std::make_unique<StackPanel>()));
  BuildInputAssistTab(tabs.AddTab("Input Assist", std::make_unique<StackPanel>()));
  BuildFeedbackTab(tabs.AddTab("Feedback", std::make_unique<StackPanel>()));
  BuildDebugTab(tabs.AddTab("Debug", std::make_unique<StackPanel>()));
  // Comes last because it colours only the texts and separators already on its lists, and the tab
  // builders add to both the page and those lists.
  Recolour();
}

void SettingsMemoryReading::BuildWarning(StackPanel& stack) {
  auto& warning = stack.Emplace<StackPanel>();
  warning.Name = "StackWarning";
  warning.MinHeight.Set(kWarningHeight);
  warning.Margin.Set({5, 0, 5, 0});
  auto& first = AddText(warning, "This feature reads information from World of Warcraft to assist with controller gameplay.");
  first.Wrap.Set(true);
  first.Margin.Set(Thickness(5));
  auto& second = AddText(warning,
                         "By enabling this feature you understand that you may be putting your account at risk, and that "
                         "you are solely responsible for any actions that may be taken against you or your account.");
  second.Wrap.Set(true);
  second.Margin.Set({5, 0, 5, 0});
  // Made without AddText so that it stays off the recolouring list and keeps its link colour when
  // the theme changes.
  auto& link = warning.Emplace<TextBlock>("More information about this feature");
  link.FontSize.Set(kTextSize);
  link.Margin.Set(Thickness(5));
  link.HorizontalAlignment.Set(HorizontalAlignment::Center);
  link.Underline.Set(true);
  link.Foreground.Set(kLinkColor);
  // A tap: pressed and released over the link.
  link.PointerPressed.Add([&link](PointerArgs& a) {
    // Only the left button starts a tap. The capture taken next lets the link receive the release
    // even if the pointer has moved off it by then.
    if (a.Event.Button != MouseButton::Left) return;
    link.CapturePointer();
    a.Handled = true;
  });
  link.PointerReleased.Add([this, &link](PointerArgs& a) {
    // No capture means the press did not start on this link, so the release is left for others to
    // handle.
    if (!link.HasPointerCapture()) return;
    link.ReleasePointerCapture();
    a.Handled = true;
    // Letting go outside the link cancels the tap: the capture is already released and nothing is
    // opened.
    if (link.Bounds().Contains(a.Position())) OnMoreInfoClick();
  });
  moreInfo_ = &link;
}

void SettingsMemoryReading::BuildGeneralTab(StackPanel& general) {
  AppSettings& settings = AppSettings::Default();
  auto menuImage = [](Panel& parent, std::string name, const char* picture) {
    auto& image = parent.Emplace<Image>();
    // LookUpNamedControls finds the image by this name, and OnButtonStyleChanged then swaps its
    // picture.
    image.Name = std::move(name);
    image.Width.Set(kMenuIconSize);
    image.Height.Set(kMenuIconSize);
    image.Margin.Set({3, 1, 3, 1});  // clear of the words beside them
    image.StandsOut.Set(true);
    image.VerticalAlignment.Set(VerticalAlignment::Center);
    image.Source.Set(Picture(picture));
  };
  // Uses AddBoundCheck rather than AddCheck because the label mixes words with button pictures
  // that follow the style.
  auto& menu = AddBoundCheck(general, "MemoryOverrideMenu",
                             "Allows you to navigate character selection quickly without using the cursor.");
  // Two lines: the words, then the buttons' pictures; on one line they pass the page's edge.
  auto& lines = menu.SetContent(std::make_unique<StackPanel>());
  lines.VerticalAlignment.Set(VerticalAlignment::Center);
  AddText(lines, "Navigate character selection with", kCheckTextSize);
  auto& r = lines.Emplace<StackPanel>();
  r.Orientation.Set(Orientation::Horizontal);
  menuImage(r, "ImageMenuUp", kLayoutMenuUp);
  menuImage(r, "ImageMenuDown", kLayoutMenuDown);
  AddText(r, "and", kCheckTextSize).VerticalAlignment.Set(VerticalAlignment::Center);
  menuImage(r, "ImageMenuConfirm", kLayoutMenuConfirm);

  AddCheck(general, "Cancel mouselook when alt-tabbed", "MemoryAutoCancel",
           "Automatically cancels mouselook in-game when the game window loses focus.");
  auto& crosshair = AddCheck(general, "Show cursor position on overlay during\nmouselook", "EnableOverlayCrosshair",
                             "Shows a crosshair on the overlay that indicates the cursor position while mouselooking.");
  // A second binding on the same box: its tick is tied to EnableOverlayCrosshair, while whether it
  // can be used follows EnableOverlay. One-way, so the control's enabled state is not written to
  // the overlay setting.
  bindings_.Add(BindSetting(crosshair.IsEnabled, settings, "EnableOverlay", BindingMode::OneWay));
}

void SettingsMemoryReading::BuildInputAssistTab(StackPanel& assist) {
  AppSettings& settings = AppSettings::Default();
  auto centred = [](TextBlock& t) -> TextBlock& {
    t.VerticalAlignment.Set(VerticalAlignment::Center);
    return t;
  };
  AddCheck(assist, "Auto-center mouse cursor after mouselook", "MemoryAutoCenter",
           "Moves the mouse cursor to the center of the screen after mouselook has been active for the configured "
           "minimum duration.");
  {
    auto& delayRow = assist.Emplace<DockPanel>();
    delayRow.HorizontalAlignment.Set(HorizontalAlignment::Left);
    delayRow.Margin.Set({0, 0, 0, 5});
    AddText(delayRow, "Trigger after").Margin.Set({25, 0, 0, 0});
    // Starts empty and is filled at the end of this block, once the slider has its value.
    auto& number = AddText(delayRow, "");
    number.Margin.Set({2, 0, 2, 0});
    delayText_ = &number;
    AddText(delayRow, "ms");

    auto& sliderStack = assist.Emplace<StackPanel>();
    // The -20 here and the slider's top margin of 20 cancel out (-20 + 20 = 0), so the slider
    // keeps its place below the delay row. Change the two together.
    sliderStack.Margin.Set({10, -20, 0, 0});
    auto& slider = sliderStack.Emplace<Slider>();
    slider.Name = "SliderAutoCancelDelay";
    slider.Width.Set(150);
    slider.Margin.Set({-120, 20, 0, 0});
    // The delay runs from 0 to 10000 ms, that is, up to ten seconds. The range is set before the
    // stored value is bound.
    slider.Minimum.Set(0);
    slider.Maximum.Set(10000);
    // The number follows the slider; the binding stores whole milliseconds.
    slider.Value.Changed.Add([&number](const double& v) { number.Text.Set(WholeNumber(v)); });
    bindings_.Add(BindSetting(slider.Value, settings, "MemoryAutoCenterDelay"));
    // Needed besides the Changed handler: if the stored delay equals the value the slider already
    // has, there may be no change to report and the number would stay blank.
    number.Text.Set(WholeNumber(slider.Value.Get()));
  }
  {
    auto& walkDock = assist.Emplace<DockPanel>();
    // The label holds a number of its own between two texts, so it is built by hand instead of
    // through AddCheck.
    auto& walk = AddBoundCheck(
        walkDock, "MemoryAutoWalk",
        "Automatically toggle the walk hotkey when the analog stick is tilted below the defined threshold.");
    auto& r = walk.SetContent(std::make_unique<StackPanel>());
    r.Orientation.Set(Orientation::Horizontal);
    r.VerticalAlignment.Set(VerticalAlignment::Center);
    centred(AddText(r, "Auto-toggle run/walk at", kCheckTextSize));
    auto& number = centred(AddText(r, "", kCheckTextSize));
    number.Margin.Set({5, 0, 0, 0});
    walkText_ = &number;
    centred(AddText(r, "%", kCheckTextSize));

    auto& sliderDock = assist.Emplace<DockPanel>();
    sliderDock.Margin.Set({-120, 0, 0, 0});
    auto& slider = sliderDock.Emplace<Slider>();
    slider.Name = "SliderWalkThreshold";
    slider.Width.Set(100);
    slider.HorizontalAlignment.Set(HorizontalAlignment::Center);
    slider.Minimum.Set(35);
    slider.Maximum.Set(120);
    slider.SmallChange = 1;
    slider.IsEnabled.Set(false);
    // No setting behind it: it stays at its minimum.
    slider.Value.Changed.Add([&number](const double& v) { number.Text.Set(WholeNumber(v)); });
    number.Text.Set(WholeNumber(slider.Value.Get()));
  }
  AddCheck(assist, "Invert left/right turn while mouselooking", "MemoryInvertTurn", "");
  AddCheck(assist, "Disable touchpad while mouselook is active", "MemoryTouchpadCursorOnly", "");
  auto& aoeDock = assist.Emplace<DockPanel>();
  AddCheck(aoeDock, "Override buttons when casting AoE spells", "MemoryOverrideAoeCast",
           "Confirm and cancel casting targeted AoE spells using buttons instead of mouse clicks.");
  auto& boxes = assist.Emplace<StackPanel>();
  // With a margin of 2 on each side a row has 240 - 4 = 236 to fill; the box takes 150 and leaves
  // 86 for the label. A longer label needs a wider stack.
  boxes.Width.Set(240);
  boxes.Margin.Set({22, 0, 22, 0});
  boxes.HorizontalAlignment.Set(HorizontalAlignment::Left);
  auto comboRow = [&](std::string label, std::string name) {
    auto& r = boxes.Emplace<DockPanel>();
    r.Margin.Set(Thickness(2));
    auto& t = centred(AddText(r, std::move(label)));
    DockPanel::SetDock(t, Dock::Left);
    auto& combo = r.Emplace<ComboBox>();
    combo.Name = std::move(name);
    combo.Width.Set(150);
    combo.HorizontalAlignment.Set(HorizontalAlignment::Right);
    // Either box calls the same handler, which reads both. The handler also runs when code changes
    // the index, which is why OnButtonStyleChanged clears ready_ first.
    combo.SelectedIndex.Changed.Add([this](const int&) { OnAoeOverrideChanged(); });
  };
  comboRow("Cast Spell", "ComboAoeConfirm");
  comboRow("Cancel", "ComboAoeCancel");
}

void SettingsMemoryReading::BuildFeedbackTab(StackPanel& feedback) {
  AddCheck(feedback, "Vibrate controller when taking damage", "MemoryVibrationDamage",
           "Vibrates the controller based on the amount of damage your character is taking.");
  AddCheck(feedback, "Vibrate controller when receiving healing", "MemoryVibrationHealing",
           "Gently vibrates the controller based on the amount of healing your character is receiving.");
  auto& lightbar = AddCheck(feedback, "Colour lightbar by health percentage", "MemoryLightbar",
                            "Colours the DualShock 4 lightbar based on the amount of health you have remaining.");
  lightbar.Margin.Set(Thickness(5));
  lightbar.IsVisible.Set(false);  // never shown
}

void SettingsMemoryReading::BuildDebugTab(StackPanel& debug) {
  auto& refresh = debug.Emplace<Button>("Refresh Values");
  refresh.Name = "ButtonRefreshValues";
  refresh.Margin.Set({0, 5, 0, 5});
  // The click does not read memory itself; it posts RefreshValues to the dispatcher.
  refresh.Click.Add([this] { OnRefreshValuesClick(); });
  auto& grid = debug.Emplace<DataGrid>();
  grid.Name = "ListDebug";
  grid.Height.Set(273);
  // ShowRows passes plain lists of strings, so its cells must keep this column order: name,
  // address, value.
  grid.SetColumns({{"Name", GridLength::Auto()}, {"Address", GridLength::Auto()}, {"Value"}});
}

// Each string and type must match a control made by the Build methods. Most of these pointers are
// later used without a null test, so a name changed in one place only would show up as a crash,
// not as a compile error.
void SettingsMemoryReading::LookUpNamedControls() {
  stackWarning_ = FindName<StackPanel>("StackWarning");
  stackContent_ = FindName<StackPanel>("StackContent");
  checkEnable_ = FindName<CheckBox>("CheckEnableMemoryReading");
  imageMenuUp_ = FindName<Image>("ImageMenuUp");
  imageMenuDown_ = FindName<Image>("ImageMenuDown");
  imageMenuConfirm_ = FindName<Image>("ImageMenuConfirm");
  sliderDelay_ = FindName<Slider>("SliderAutoCancelDelay");
  sliderWalk_ = FindName<Slider>("SliderWalkThreshold");
  comboConfirm_ = FindName<ComboBox>("ComboAoeConfirm");
  comboCancel_ = FindName<ComboBox>("ComboAoeCancel");
  buttonRefresh_ = FindName<Button>("ButtonRefreshValues");
  listDebug_ = FindName<DataGrid>("ListDebug");
}

// Runs at the end of Build and again from the theme listener. It only sets colours, so it can be
// repeated at any time.
void SettingsMemoryReading::Recolour() {
  const ThemeColors& colors = Style::Colors();
  for (TextBlock* t : bodyTexts_) t->Foreground.Set(colors.Body);
  for (Element* line : separators_) line->Background.Set(colors.Divider);
}

// Refreshes everything that depends on the button style. Emptying and refilling the boxes moves
// their selection, and with ready_ still set those moves would be stored as if the user had made
// them, overwriting the saved choices.
void SettingsMemoryReading::OnButtonStyleChanged() {
  ready_ = false;
  imageMenuConfirm_->Source.Set(Picture(ControllerManager::GetButtonIcon(GamepadButton::RFaceDown)));
  imageMenuUp_->Source.Set(Picture(ControllerManager::GetButtonIcon(GamepadButton::LFaceUp)));
  imageMenuDown_->Source.Set(Picture(ControllerManager::GetButtonIcon(GamepadButton::LFaceDown)));

  const auto bindings = bindingsSource_();
  // The boxes are emptied before offered_ is cleared, so they do not show rows whose buttons are
  // no longer on the list.
  comboCancel_->SetItemRows(0, nullptr);
  comboConfirm_->SetItemRows(0, nullptr);
  offered_.clear();

  const AppSettings& settings = AppSettings::Default();
  // Row i of both boxes stands for offered_[i]. The items below are built from the same list in
  // the same order, and OnAoeOverrideChanged relies on that to turn an index back into a button.
  offered_ = OfferedAoeButtons(bindings, settings.ModifierStyle());
  // Shared, because both boxes keep a copy of the factory and may ask for rows after this method
  // has returned. Each refresh makes a new list, so a factory still in use keeps its own items.
  auto items = std::make_shared<std::vector<AoeItem>>();
  for (GamepadButton b : offered_)
    items->push_back({ControllerManager::GetButtonIcon(b), ControllerManager::GetButtonName(b)});
  auto factory = [items](size_t i) -> std::unique_ptr<Element> {
    return i < items->size() ? AoeItemRow((*items)[i]) : nullptr;
  };
  comboConfirm_->SetItemRows(items->size(), factory);
  // The choice is set after the rows exist and is read from the settings, not from the old index:
  // a different modifier style can move the same button to another row.
  comboConfirm_->SelectedIndex.Set(AoeChoiceIndex(offered_, settings.MemoryAoeConfirm()));
  comboCancel_->SetItemRows(items->size(), factory);
  comboCancel_->SelectedIndex.Set(AoeChoiceIndex(offered_, settings.MemoryAoeCancel()));
  ready_ = true;
}

// Stores both boxes' choices whichever one changed. With four buttons offered, index 3 stores the
// fourth, while -1 (nothing selected) fails the range test and leaves that setting as it was.
void SettingsMemoryReading::OnAoeOverrideChanged() {
  if (!ready_) return;
  AppSettings& settings = AppSettings::Default();
  const int cancel = comboCancel_->SelectedIndex.Get();
  if (cancel >= 0 && static_cast<size_t>(cancel) < offered_.size())
    settings.SetMemoryAoeCancel(offered_[static_cast<size_t>(cancel)]);
  const int confirm = comboConfirm_->SelectedIndex.Get();
  if (confirm >= 0 && static_cast<size_t>(confirm) < offered_.size())
    settings.SetMemoryAoeConfirm(offered_[static_cast<size_t>(confirm)]);
}

void SettingsMemoryReading::HideWarning() {
  // Also called while the layout is being built, when the pointer is not looked up yet; the
  // constructor sets the visibility afterwards.
  if (stackWarning_) stackWarning_->IsVisible.Set(false);
}

void SettingsMemoryReading::ShowWarning() {
  if (stackWarning_) stackWarning_->IsVisible.Set(true);
}

// A page that cannot be opened is only logged; the user sees no message.
void SettingsMemoryReading::OnMoreInfoClick() {
  std::string error;
  if (!Native::OpenWebAddress(std::string(kHelpPage), error))
    Log::WriteLine("The help page {0} could not be opened: {1}", {std::string(kHelpPage), error});
}

void SettingsMemoryReading::OnRefreshValuesClick() {
  Dispatcher* dispatcher = Dispatcher::Current();
  if (!dispatcher) return;
  // The refresh runs from the dispatcher after the click has been handled, and the page may be
  // gone by then. The weak pointer lets the posted step find out before it touches `this`.
  dispatcher->Post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) RefreshValues();
  });
}

void SettingsMemoryReading::RefreshValues() {
  // The old rows go first, so values from an earlier reading do not stay on show while a message
  // box is open.
  items_.clear();
  listDebug_->SetRows({});
  DebugReading reading = ReadDebugRows(memory_);
  // Without a failure the rows are shown at once. Otherwise the rows that came with the failure
  // are still shown, but only once the user has answered the message.
  if (!reading.Failure) {
    ShowRows(std::move(reading.Rows));
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  // Takes the rows with it because `reading` ends with this method, while the answer may come
  // later. It moves them out when called, so it must run only once. The answer itself is ignored.
  auto finish = [this, alive, rows = std::move(reading.Rows)](MessageBoxResult) mutable {
    if (alive.lock()) ShowRows(std::move(rows));
  };
  // Picks the message: with the game running the failure is described at once; otherwise the user
  // is first asked the not-running question.
  if (memory_.GameRunning()) {
    MessageBox::Show(*reading.Failure, kErrorTitle, MessageBoxButton::Ok, nullptr, std::move(finish));
    return;
  }
  MessageBox::Show(kNotRunningQuestion, kErrorTitle, MessageBoxButton::YesNo, nullptr,
                   [description = *reading.Failure, finish = std::move(finish)](MessageBoxResult answer) mutable {
                     // Yes leads to a second box with the description, and the rows follow when
                     // that one closes. Any other answer shows the rows straight away. Each path
                     // uses `finish` once.
                     if (answer == MessageBoxResult::Yes)
                       MessageBox::Show(description, kErrorTitle, MessageBoxButton::Ok, nullptr, std::move(finish));
                     else
                       finish(answer);
                   });
}

void SettingsMemoryReading::ShowRows(std::vector<DebugItem> rows) {
  // The rows are kept in items_ as well, and the grid gets a text copy in the same order, so grid
  // row i comes from items_[i]. SetRows is given the full list each time, not additions.
  items_ = std::move(rows);
  std::vector<std::vector<std::string>> cells;
  for (const DebugItem& item : items_) cells.push_back({item.Name, item.Address, item.Value});
  listDebug_->SetRows(std::move(cells));
}

// Passes on only the two events; the memory view and the bindings source are left to the
// constructor's defaults. The caller owns the page and must keep both events alive for as long as
// it exists.
std::unique_ptr<SettingsMemoryReading> MakeSettingsMemoryReading(Event<>& buttonStyleChanged, Event<>& themeChanged) {
  return std::make_unique<SettingsMemoryReading>(buttonStyleChanged, themeChanged);
}

}  // namespace Korvalin::Ui
