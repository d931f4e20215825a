/*
 * Builds a settings page in its constructor and then leaves the work to events and bindings. The
 * slider rows come from a table, while the two check boxes and the combo box are written out one
 * by one. For a slider the order is range, value text, change handler, binding, so that a value
 * set by the binding is already limited and reaches the text. The element tree owns the controls;
 * the class keeps plain pointers to them for its accessors.
 */
#include "SettingsPanels/SettingsAnalog.h"

#include <cmath>
#include <memory>
#include <string>

namespace Korvalin::Ui {

namespace {

// The order is fixed by the accessors in the class, which pick sliders by position: SliderDeadzone
// is entry 2. Rows of one section must stay adjacent, or its heading would appear twice.
constexpr SettingsAnalog::SliderRow kSliderRows[] = {
    {"Trigger Sensitivity", "Left", "SliderLeftTrigger", 20, 250, "TriggerThresholdLeft",
     "The trigger sensitivity for the left trigger."},
    {"Trigger Sensitivity", "Right", "SliderRightTrigger", 20, 250, "TriggerThresholdRight",
     "The trigger sensitivity for the right trigger."},
    {"Cursor and Camera", "Deadzone", "SliderDeadzone", 1, 100, "CursorDeadzone",
     "The radius from the center of the axis which will not cause cursor movement."},
    {"Cursor and Camera", "Speed", "SliderSpeed", 1, 30, "CursorSpeed",
     "The overall rate at which the cursor will move. Increase this to make the cursor move faster."},
    {"Cursor and Camera", "Curve", "SliderCurve", 1, 10, "CursorCurve",
     "The input curve of the analog stick. Increase this to speed up cursor movement when less input is applied."},
};
// The constructor loop and the pointer arrays run to kSliderCount, so a row added to the table
// without raising the count stops the build here.
static_assert(std::size(kSliderRows) == SettingsAnalog::kSliderCount);

constexpr Thickness kFirstHeading{};
constexpr Thickness kLaterHeading{0, 5, 0, 0};
constexpr float kSeparatorHeight = 5;

// Rounds to the nearest whole number, halves away from zero: 24.4 shows 24 and 24.5 shows 25.
std::string WholeText(double value) { return std::to_string(std::llround(value)); }

}  // namespace

std::span<const SettingsAnalog::SliderRow> SettingsAnalog::SliderRows() { return kSliderRows; }

SettingsAnalog::SettingsAnalog(SettingsPageContext& context) {
  AppSettings& settings = context.Settings;
  auto& root = SetContent(std::make_unique<Grid>());
  root.Margin.Set(Thickness(5));
  auto& stack = root.Emplace<StackPanel>();
  stack.Margin.Set({5, 0, 5, 0});

  // Count() is read before the heading is added, so the page's first heading gets no top margin
  // and later ones get 5.
  auto section = [&stack](const char* title) {
    stack.Add(SettingsHeading(title, stack.Count() == 0 ? kFirstHeading : kLaterHeading));
    stack.Emplace<SettingsSeparator>(Thickness(), kSeparatorHeight);
  };

  const char* lastSection = nullptr;
  for (size_t i = 0; i < kSliderCount; ++i) {
    const SliderRow& row = kSliderRows[i];
    // Compares the text, not the pointers, since equal literals need not share an address. The
    // null test must come first because a string_view cannot be built from null. The five rows
    // yield two headings, before rows 0 and 2.
    if (!lastSection || std::string_view(lastSection) != row.Section) section(row.Section);
    lastSection = row.Section;
    auto& grid = stack.Emplace<Grid>();
    grid.Margin.Set(Thickness(5));
    grid.SetColumns({GridLength::Pixels(80), GridLength::Star(), GridLength::Pixels(40)});
    auto& label = grid.Emplace<SettingsText>(row.Label);
    label.VerticalAlignment.Set(VerticalAlignment::Center);
    auto& slider = grid.Emplace<Slider>();
    slider.Name = row.Name;
    slider.Tooltip.Set(row.Tooltip);
    slider.VerticalAlignment.Set(VerticalAlignment::Center);
    // The range first, so the stored value is held against it when the binding shows it.
    slider.Minimum.Set(row.Minimum);
    slider.Maximum.Set(row.Maximum);
    Grid::SetColumn(slider, 1);
    // Starts from the slider's own value, so the text is right even if the binding causes no
    // change.
    auto& value = grid.Emplace<SettingsText>(WholeText(slider.Value.Get()));
    value.Width.Set(30);
    value.TextAlignment.Set(TextAlignment::Center);
    value.HorizontalAlignment.Set(HorizontalAlignment::Center);
    value.VerticalAlignment.Set(VerticalAlignment::Center);
    Grid::SetColumn(value, 2);
    // The capture refers to the text element, which the grid owns, not to a local of this loop, so
    // it stays valid after the constructor returns.
    slider.Value.Changed.Add([&value](const double& v) { value.Text.Set(WholeText(v)); });
    sliders_[i] = &slider;
    values_[i] = &value;
    // Bound after the change handler is attached; the other way round, a stored value set here
    // would not reach the text.
    bindings_.Add(BindSetting(slider.Value, settings, row.Setting));
  }

  section("Touchpad");
  auto& touchpad = stack.Emplace<CheckBox>();
  touchpad.Name = "CheckEnableTouchpad";
  touchpad.SetText("Enable touchpad cursor control").FontSize.Set(kControlFontSize);
  touchpad.Margin.Set({5, 5, 0, 0});
  touchpad.Tooltip.Set("Enable or disable the DualShock 4 touchpad.");
  touchpad_ = &touchpad;
  bindings_.Add(BindSetting(touchpad.IsChecked, settings, "EnableTouchpad"));

  auto& modeRow = stack.Emplace<DockPanel>();
  modeRow.Margin.Set(Thickness(5));
  auto& modeLabel = modeRow.Emplace<SettingsText>("Touchpad Buttons");
  modeLabel.Margin.Set({0, 5, 0, 5});
  modeLabel.VerticalAlignment.Set(VerticalAlignment::Center);
  DockPanel::SetDock(modeLabel, Dock::Left);
  auto& mode = modeRow.Emplace<ComboBox>();
  mode.Width.Set(140);
  mode.HorizontalAlignment.Set(HorizontalAlignment::Right);
  // The items are in place before SelectedIndex is bound, so the stored index has an entry to
  // select. The setting holds the position: 0 for Left/Right Click, 1 for Share/Options.
  // Reordering the items would change the meaning of stored values.
  mode.SetItems({"Left/Right Click", "Share/Options"});
  touchpadMode_ = &mode;
  bindings_.Add(BindSetting(mode.SelectedIndex, settings, "TouchpadMode"));

  section("Miscellaneous");
  auto& mouse = stack.Emplace<CheckBox>();
  mouse.Name = "CheckHardwareMouse";
  mouse.SetText("Simulate hardware mouse input").FontSize.Set(kControlFontSize);
  mouse.Margin.Set({5, 5, 0, 0});
  mouse.Tooltip.Set("Simulate a hardware mouse. This may resolve some issues related mouse movement.");
  hardwareMouse_ = &mouse;
  bindings_.Add(BindSetting(mouse.IsChecked, settings, "InputHardwareMouse"));
}

SettingsAnalog::~SettingsAnalog() = default;

}  // namespace Korvalin::Ui
