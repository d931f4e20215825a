#include "SettingsPanels/SettingsGeneral.h"

#include <utility>
#include <vector>

#include "bindings/BindManager.h"
#include "native/Environment.h"
#include "ui/App.h"
#include "ui/MainWindow.h"
#include "ui/kit/Style.h"
#include "ui/update/UpdateCheck.h"

namespace Korvalin::Ui {

namespace {

// Must be one of the names in Accents(): the constructor looks it up in the combo, and a miss
// would leave no accent selected.
constexpr std::string_view kFallbackAccent = "DeepPurple";
constexpr Color kVersionGrey = Color::FromRgb(0x7F7F7F);

std::vector<std::string> AccentNames() {
  std::vector<std::string> names;
  for (const Accent& accent : Accents()) names.emplace_back(accent.Name);
  return names;
}

// Compares the whole text exactly and gives the first match. The result -1 doubles as the combo's
// "nothing selected" index, and the constructor reads it as an unknown accent name.
int IndexOf(const ComboBox& combo, std::string_view text) {
  for (size_t i = 0; i < combo.ItemCount(); ++i)
    if (combo.ItemText(i) == text) return static_cast<int>(i);
  return -1;
}

// The returned column owns the combo; `combo` only points into it, so it stays valid once the
// caller has added the column to the page.
std::unique_ptr<StackPanel> LabelledCombo(const char* label, const char* name, ComboBox*& combo) {
  auto column = std::make_unique<StackPanel>();
  auto& text = column->Emplace<SettingsText>(label);
  text.Margin.Set({5, 0, 5, 0});
  auto& box = column->Emplace<ComboBox>();
  box.Name = name;
  box.Margin.Set(Thickness(5));
  combo = &box;
  return column;
}

}  // namespace

std::string SettingsGeneral::VersionLine() { return "Tallyrig Version " + Update::VersionText(Update::CurrentVersion()); }

SettingsGeneral::SettingsGeneral(SettingsPageContext& context)
    : context_(context), alive_(std::make_shared<SettingsGeneral*>(this)), buttonTheme_([this] { ColourButton(); }) {
  AppSettings& settings = context_.Settings;

  // The layout, with each handler attached before its control's binding.
  auto& root = SetContent(std::make_unique<Grid>());
  root.Margin.Set(Thickness(5));
  auto& stack = root.Emplace<StackPanel>();
  stack.Margin.Set({5, 0, 5, 0});

  stack.Add(SettingsHeading("Application Style"));
  stack.Emplace<SettingsSeparator>(Thickness(0, 5, 0, 5));
  auto& style = stack.Emplace<Grid>();
  style.Margin.Set({0, 0, 0, 5});
  style.SetColumns({GridLength::Star(), GridLength::Star()});
  style.Add(LabelledCombo("Theme", "ComboTheme", theme_));
  Grid::SetColumn(style.Add(LabelledCombo("Accent", "ComboAccent", accent_)), 1);
  theme_->SelectedIndex.Changed.Add([this](const int&) { ComboTheme_OnSelectionChanged(); });
  accent_->SelectedIndex.Changed.Add([this](const int&) {
    if (!selectingFallback_) accentFallback_ = false;
    ComboTheme_OnSelectionChanged();
  });

  stack.Add(SettingsHeading("Settings"));
  stack.Emplace<SettingsSeparator>(Thickness(0, 5, 0, 5));
  exportBindings_ = &AddCheck(stack, "CheckExportBindings", "Automatically sync settings to ConsolePort");
  exportBindings_->Checked.Add([this] { CheckExportBindings_OnChecked(); });
  exportBindings_->Unchecked.Add([this] { CheckExportBindings_OnChecked(); });
  bindings_.Add(BindSetting(exportBindings_->IsChecked, settings, "ExportBindings"));
  runInBackground_ = &AddCheck(stack, "CheckRunInBackground", "Close Tallyrig to the notification icon");
  bindings_.Add(BindSetting(runInBackground_->IsChecked, settings, "RunInBackground"));
  hideAtStartup_ = &AddCheck(stack, "CheckHideAtStartup", "Hide application window at startup");
  bindings_.Add(BindSetting(hideAtStartup_->IsChecked, settings, "HideAtStartup"));
  enableLogging_ = &AddCheck(stack, "CheckEnableLogging", "Output log file to Tallyrig folder");
  bindings_.Add(BindSetting(enableLogging_->IsChecked, settings, "EnableLogging"));
  autoUpdate_ = &AddCheck(stack, "CheckAutoUpdate", "Automatically download and install updates");
  autoUpdate_->IsVisible.Set(false);
  bindings_.Add(BindSetting(autoUpdate_->IsChecked, settings, "AutoUpdate"));

  auto& xinput = stack.Emplace<DockPanel>();
  auto& overrideXinput = xinput.Emplace<CheckBox>();
  overrideXinput.Name = "CheckOverrideXinput";
  overrideXinput.SetText("Override Xinput library").FontSize.Set(kControlFontSize);
  overrideXinput.Margin.Set(Thickness(5));
  // The library list sits under its switch, lined up with the label: side by side they do
  // not fit the page's width.
  DockPanel::SetDock(overrideXinput, Dock::Top);
  overrideXinput_ = &overrideXinput;
  overrideXinput.Checked.Add([this] { CheckOverrideXinput_OnChecked(); });
  bindings_.Add(BindSetting(overrideXinput.IsChecked, settings, "XinputOverride"));
  auto& dll = xinput.Emplace<ComboBox>();
  dll.Width.Set(150);
  dll.Margin.Set({31, 0, 5, 0});
  dll.HorizontalAlignment.Set(HorizontalAlignment::Left);
  dll.VerticalAlignment.Set(VerticalAlignment::Center);
  dll.SetItems({"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"});
  xinputDll_ = &dll;
  bindings_.Add(BindSetting(dll.SelectedIndex, settings, "XinputDll"));
  // A hand-edited value out of range shows as the nearest item: picking it stores it.
  dll.ItemPicked.Add([&settings](int index) { settings.SetXinputDll(index); });
  bindings_.Add(BindSetting(dll.IsEnabled, settings, "XinputOverride", BindingMode::OneWay));

  auto& reset = stack.Emplace<Button>("Reset all settings");
  reset.Margin.Set({5, 10, 5, 10});
  reset.Padding.Set({16, 6, 16, 6});
  reset.CornerRadius.Set(4);
  reset.Click.Add([this] { ButtonResetAll_Click(); });
  resetAll_ = &reset;
  ColourButton();

  auto& version = root.Emplace<TextBlock>("Tallyrig Version Information");
  version.Name = "TextVersion";
  version.Foreground.Set(kVersionGrey);
  version.HorizontalAlignment.Set(HorizontalAlignment::Center);
  version.VerticalAlignment.Set(VerticalAlignment::Bottom);
  version_ = &version;

  // The lists' items.
  theme_->SetItems({"Dark", "Light"});
  accent_->SetItems(AccentNames());

  // The stored theme, then the stored accent: each selection applies the theme.
  theme_->SelectedIndex.Set(settings.AppTheme() == "Dark" ? 0 : 1);
  int accent = IndexOf(*accent_, settings.AppAccent());
  if (accent < 0) {
    accentFallback_ = true;
    accent = IndexOf(*accent_, kFallbackAccent);
  }
  selectingFallback_ = accentFallback_;
  accent_->SelectedIndex.Set(accent);
  selectingFallback_ = false;

  // The version line; the page is built, and from now on a change is the user's.
  version.Text.Set(VersionLine());
  built_ = true;
}

SettingsGeneral::~SettingsGeneral() = default;

CheckBox& SettingsGeneral::AddCheck(StackPanel& stack, const char* name, const char* text) {
  auto& box = stack.Emplace<CheckBox>();
  box.Name = name;
  box.SetText(text).FontSize.Set(kControlFontSize);
  box.Margin.Set(Thickness(5));
  return box;
}

void SettingsGeneral::ColourButton() {
  if (!resetAll_) return;
  const ControlColors& c = Style::Controls();
  resetAll_->Look.Set({c.Accent, c.AccentHover, c.AccentPressed, c.AccentForeground});
  if (auto* text = dynamic_cast<TextBlock*>(resetAll_->Content())) text->Foreground.Set(c.AccentForeground);
}

// Stores and saves the choice, makes it current, and raises the change last, so listeners that
// read the current theme find the new one.
void SettingsGeneral::ComboTheme_OnSelectionChanged() {
  if (context_.Designer) return;
  AppSettings& settings = context_.Settings;
  // With nothing selected, the index -1 becomes 0 to keep ItemText in range. The text is then
  // "Dark", which is why the base theme below tests the index again and takes Light.
  const std::string themeName = theme_->ItemText(static_cast<size_t>(std::max(0, theme_->SelectedIndex.Get())));
  // Without an accent the colours stay as they are; only the base theme is applied.
  AppTheme next = App::CurrentTheme();
  MainWindow* window = MainWindow::Instance();
  if (accent_->SelectedIndex.Get() >= 0) {
    const std::string name = accent_->ItemText(static_cast<size_t>(accent_->SelectedIndex.Get()));
    // Dereferenced without a test because the combo is filled from Accents() alone.
    next.Primary = next.Secondary = *AccentColor(name);
    if (!accentFallback_) settings.SetAppAccent(name);
    if (window) window->TitleBar().MainBackground().Background.Set(*AccentColor(TitleAccentName(name)));
  }
  next.Base = theme_->SelectedIndex.Get() >= 0 && themeName == "Dark" ? BaseTheme::Dark : BaseTheme::Light;
  settings.SetAppTheme(std::string(BaseThemeName(next.Base)));
  settings.Save();
  App::SetCurrentTheme(next);
  if (window) window->Background.Set(ThemeColorsOf(next.Base).Background);
  App::InvokeThemeChanged();
}

void SettingsGeneral::CheckExportBindings_OnChecked() { context_.RunWriteBinds(); }

void SettingsGeneral::CheckOverrideXinput_OnChecked() {
  // The binding ticks the box during construction when the override is stored as on; built_ is
  // still false then, so opening the page shows no notice.
  if (!built_) return;
  MessageBox::Show(kXinputNotice, "Notice", MessageBoxButton::Ok, MainWindow::Instance(), {});
}

void SettingsGeneral::ButtonResetAll_Click() {
  std::weak_ptr<SettingsGeneral*> alive = alive_;
  MessageBox::Show(kResetQuestion, "Warning", MessageBoxButton::YesNo, MainWindow::Instance(),
                   [alive](MessageBoxResult answer) {
                     if (auto page = alive.lock()) (*page)->OnResetAnswer(answer);
                   });
}

void SettingsGeneral::OnResetAnswer(MessageBoxResult answer) {
  // Only Yes resets: No, and a box closed without an answer, leave every setting as it was.
  if (answer != MessageBoxResult::Yes) return;
  AppSettings& settings = context_.Settings;
  settings.Reset();
  if (context_.Designer) return;
  // The bindings follow the reset here, before the program ends: custom bindings are off and
  // the modifier style is the default, so the store and "keybinds.json" take that style's
  // defaults, the change is stamped (the reset cleared the stamp) and the add-on file is
  // rewritten from them. Left to the keybindings page's delayed reaction, the program would
  // end first and the add-on keep keys the buttons no longer send.
  Keybindings::BindManager::ResetDefaults(settings.ModifierStyle());
  settings.SetBindingsModified(DateTime{Native::GetLocalNow().localTicks, DateTimeKind::Local});
  settings.Save();
  context_.RunWriteBinds();
  App::RequestShutdown(0);
}

}  // namespace Korvalin::Ui
