#include "SettingsPanels/SettingsOverlay.h"

#include <algorithm>
#include <utility>

#include "Overlay/TallyrigOverlay.h"
#include "settings/AppSettings.h"
#include "settings/Log.h"
#include "native/Environment.h"
#include "ui/App.h"

namespace Korvalin::Ui {

namespace {

constexpr float kComboWidth = 95;
// The vertical list stands left of the horizontal one, this far apart.
constexpr float kComboGap = 5;

// The line has no fill yet: the caller keeps the returned element in separators_, and Recolour
// paints it.
Element& AddSeparator(StackPanel& panel) {
  auto& line = panel.Emplace<RectangleShape>();
  line.Height.Set(1);
  line.Margin.Set({0, 2, 0, 2});  // 5 high in all
  return line;
}

}  // namespace

SettingsOverlay::SettingsOverlay(AppSettings& settings) : settings_(settings) {
  Build();
  if (App::IsWine()) {
    // Set before the closing Recolour, which picks the link colour from this flag.
    wineNotice_ = true;
    featureText_->Text.Set(kWineText);
    featureText_->Underline.Set(true);
    // A tap needs a left press and then a left release on the text. Another press in between
    // overwrites the flag: left down, right down, left up opens nothing.
    featureText_->PointerPressed.Add([this](PointerArgs& a) {
      linkPressed_ = a.Event.Button == MouseButton::Left;
      a.Handled = true;
    });
    featureText_->PointerReleased.Add([this](PointerArgs& a) {
      const bool tapped = linkPressed_ && a.Event.Button == MouseButton::Left;
      linkPressed_ = false;
      if (tapped) FeatureText_Tapped();
    });
    enableOverlay_->IsEnabled.Set(false);
    // Through the binding the box unchecks, which stops an overlay the build started.
    settings_.SetEnableOverlay(false);
  }
  Recolour();
}

SettingsOverlay::~SettingsOverlay() = default;

void SettingsOverlay::Build() {
  auto& settings = settings_;
  auto root = std::make_unique<Grid>();
  root->Margin.Set(Thickness(5));
  auto& stack = root->Emplace<StackPanel>();
  stack.Margin.Set({5, 0, 5, 0});

  auto& heading = stack.Emplace<TextBlock>("Overlay");
  heading.FontSize.Set(16);
  texts_.push_back(&heading);
  separators_.push_back(&AddSeparator(stack));

  featureText_ = &stack.Emplace<TextBlock>(kFeatureText);
  featureText_->Name = "FeatureText";
  featureText_->Margin.Set({5, 0, 5, 5});
  featureText_->Bold.Set(true);
  featureText_->Wrap.Set(true);

  enableOverlay_ = &stack.Emplace<CheckBox>();
  enableOverlay_->Name = "CheckEnableOverlay";
  enableOverlay_->Margin.Set(Thickness(5));
  texts_.push_back(&enableOverlay_->SetText("Enable Tallyrig in-game overlay"));
  // The checked handler comes before the binding, the unchecked one after it: a stored "on"
  // starts the overlay while the page is built, a stored "off" raises nothing.
  enableOverlay_->Checked.Add([this] { CheckEnableOverlay_OnChecked(); });
  bindings_.Add(BindSetting(enableOverlay_->IsChecked, settings, "EnableOverlay"));
  enableOverlay_->Unchecked.Add([this] { CheckEnableOverlay_OnUnchecked(); });

  separators_.push_back(&AddSeparator(stack));

  tabs_ = &stack.Emplace<TabControl>();
  tabs_->IsEnabled.Set(enableOverlay_->IsChecked.Get());
  enableOverlay_->IsChecked.Changed.Add([this](const bool& on) { tabs_->IsEnabled.Set(on); });
  auto& notifications = tabs_->AddTab("Notifications", std::make_unique<StackPanel>());

  auto& position = notifications.Emplace<Grid>();
  auto& label = position.Emplace<TextBlock>("Position");
  label.Margin.Set(Thickness(5));
  label.VerticalAlignment.Set(VerticalAlignment::Center);
  texts_.push_back(&label);
  comboVertical_ = &AddPositionCombo(position, "ComboVertical", {"Top", "Middle", "Bottom"},
                                     {0, 0, kComboWidth + kComboGap, 0});
  bindings_.Add(BindSetting(comboVertical_->SelectedIndex, settings, "NotificationV"));
  comboVertical_->ItemPicked.Add([this, &settings](int index) {
    settings.SetNotificationV(index);
    Alignment_Changed();
  });
  comboHorizontal_ = &AddPositionCombo(position, "ComboHorizontal", {"Left", "Center", "Right"}, {});
  bindings_.Add(BindSetting(comboHorizontal_->SelectedIndex, settings, "NotificationH"));
  comboHorizontal_->ItemPicked.Add([this, &settings](int index) {
    settings.SetNotificationH(index);
    Alignment_Changed();
  });

  auto& switches = notifications.Emplace<StackPanel>();
  switches.Margin.Set({5, 10, 5, 10});
  struct Switch {
    CheckBox** Box;
    const char* Label;
    const char* Setting;
  };
  for (const Switch& s : {Switch{&connection_, "Notify on controller connect/disconnect", "EnableOverlayConnection"},
                          Switch{&battery_, "Notify on low battery", "EnableOverlayBattery"}}) {
    auto& box = switches.Emplace<CheckBox>();
    box.Margin.Set({0, 5, 0, 5});
    TextBlock& text = box.SetText(s.Label);
    text.Wrap.Set(true);  // the connection label is wider than the page
    texts_.push_back(&text);
    bindings_.Add(BindSetting(box.IsChecked, settings, s.Setting));
    *s.Box = &box;
  }

  testButton_ = &notifications.Emplace<Button>("Show Test Notification");
  testButton_->Margin.Set(Thickness(5));
  testButton_->Click.Add([this] { TestNotification_Click(); });

  SetContent(std::move(root));
  combosKnown_ = true;
}

ComboBox& SettingsOverlay::AddPositionCombo(Grid& cell, std::string name, std::vector<std::string> items,
                                            Thickness margin) {
  auto& combo = cell.Emplace<ComboBox>();
  combo.Name = std::move(name);
  combo.Width.Set(kComboWidth);
  combo.Margin.Set(margin);
  combo.HorizontalAlignment.Set(HorizontalAlignment::Right);
  combo.SelectedIndex.Changed.Add([this](const int&) { Alignment_Changed(); });
  combo.SetItems(std::move(items));
  // A stored value outside the three corners (the page never writes one) shows as the
  // nearest item; the stored value is left as it is until the user picks an item (below).
  auto held = combo.SelectedIndex.Coerce;
  // Must be installed before the caller binds the index. A stored -1 becomes 0 and shows the first
  // item; any earlier coercion then gets the raised value and has the last word, as for an index
  // past the end.
  combo.SelectedIndex.Coerce = [held](const int& value) {
    const int clamped = std::max(value, 0);
    return held ? held(clamped) : clamped;
  };
  return combo;
}

void SettingsOverlay::Recolour() {
  const auto& colors = Style::Colors();
  for (TextBlock* text : texts_) text->Foreground.Set(colors.Body);
  featureText_->Foreground.Set(wineNotice_ ? kLinkColor : colors.Body);
  // The cast holds because separators_ receives nothing but AddSeparator's rectangles.
  for (Element* line : separators_) static_cast<RectangleShape*>(line)->Fill.Set(colors.Divider);
}

void SettingsOverlay::CheckEnableOverlay_OnChecked() { App::Overlay().Start(); }

void SettingsOverlay::CheckEnableOverlay_OnUnchecked() { App::Overlay().Stop(); }

void SettingsOverlay::Alignment_Changed() {
  // Binding the vertical box can raise this while comboHorizontal_ is still null. The early return
  // also means that loading the stored positions sends no alignment to the overlay.
  if (!combosKnown_) return;
  // Item indexes start at 0 and the values passed to the overlay at 1: "Top" is sent as 1 and
  // "Bottom" as 3. The item order in Build must therefore match the enumerations.
  App::Overlay().SetAlignment(
      static_cast<Overlay::HorizontalAlignment>(comboHorizontal_->SelectedIndex.Get() + 1),
      static_cast<Overlay::VerticalAlignment>(comboVertical_->SelectedIndex.Get() + 1));
}

void SettingsOverlay::TestNotification_Click() {
  Overlay::OverlayNotification toast;
  toast.Header = "This is a test";
  toast.Content =
      "This is a test notification. You clicked a button, and this is the notification that appeared. That's it.";
  toast.Duration = 5000;
  App::Overlay().PopupNotification(toast);
}

void SettingsOverlay::FeatureText_Tapped() {
  std::string error;
  // A failure is only logged; the page shows nothing.
  if (!Native::OpenWebAddress(kHelpAddress, error))
    Log::WriteLine("Could not open {0}: {1}", Log::Args{kHelpAddress, error});
}

}  // namespace Korvalin::Ui
