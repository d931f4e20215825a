/*
 * Maps a drawer index to a newly built page through one constant table of titles and factories.
 * Make checks the index, then calls the entry's factory with the caller's context, or builds a
 * plain frame when the factory is null. The shared text and separator elements each hold a theme
 * listener, so they follow theme changes without help from the page that contains them.
 */
#include "SettingsPanels/SettingsPages.h"

#include <utility>

#include "ConsolePort/BindWriter.h"
#include "SettingsPanels/SettingsAnalog.h"
#include "SettingsPanels/SettingsDevices.h"
#include "SettingsPanels/SettingsGeneral.h"
#include "SettingsPanels/SettingsKeybindings.h"
#include "SettingsPanels/SettingsMemoryReading.h"
#include "SettingsPanels/SettingsOverlay.h"
#include "ui/App.h"
#include "ui/MainWindow.h"

namespace Korvalin::Ui {

namespace {

std::unique_ptr<Element> MakeGeneral(SettingsPageContext& context) { return std::make_unique<SettingsGeneral>(context); }
std::unique_ptr<Element> MakeDevices(SettingsPageContext&) { return SettingsDevices::Create(); }
// This page receives just the settings record; Designer and WriteBinds do not reach it.
std::unique_ptr<Element> MakeOverlay(SettingsPageContext& context) {
  return std::make_unique<SettingsOverlay>(context.Settings);
}
std::unique_ptr<Element> MakeAnalog(SettingsPageContext& context) { return std::make_unique<SettingsAnalog>(context); }
// The keybindings and memory pages bind the program's own settings in every build, as their
// switches act on the engine directly.
std::unique_ptr<Element> MakeKeybindings(SettingsPageContext&) {
  return MakeSettingsKeybindings({&MainWindow::ButtonStyleChanged(), &MainWindow::UpdateButtonStyle,
                                  &MainWindow::ShowKeybindDialog});
}
std::unique_ptr<Element> MakeMemoryReading(SettingsPageContext&) {
  return MakeSettingsMemoryReading(MainWindow::ButtonStyleChanged(), App::CurrentThemeChanged());
}

// The drawer's entries and their pages. A page still being written has no factory yet and
// shows its frame; its factory replaces the null on its line.
constexpr SettingsPageEntry kEntries[] = {
    {"Tallyrig", &MakeGeneral},
    {"Controllers", &MakeDevices},
    {"Keybindings", &MakeKeybindings},
    {"Analog Inputs", &MakeAnalog},
    {"Overlay", &MakeOverlay},
    {"Memory Reading", &MakeMemoryReading},
};
// Checks the number of entries, not their order. The index constants in the header must be kept in
// step by hand: SettingsPanel, for one, compares with kMemoryReading to switch off its scroll bar.
static_assert(std::size(kEntries) == 6, "the drawer has six entries");

}  // namespace

SettingsPageContext SettingsPageContext::Live() { return SettingsPageContext{AppSettings::Default(), false, {}}; }

void SettingsPageContext::RunWriteBinds() const {
  if (WriteBinds)
    WriteBinds();
  else
    ConsolePort::BindWriter::WriteBinds();
}

// The span views a constant array with static storage, so callers may keep it.
std::span<const SettingsPageEntry> SettingsPages::Entries() { return kEntries; }

std::unique_ptr<Element> SettingsPages::Make(size_t index, SettingsPageContext& context) {
  // The index is unsigned, so a negative number converted to it becomes huge and also gives null.
  if (index >= std::size(kEntries)) return nullptr;
  const SettingsPageEntry& entry = kEntries[index];
  return entry.Make ? entry.Make(context) : Frame(entry.Title);
}

std::unique_ptr<Element> SettingsPages::Frame(std::string_view title) {
  auto root = std::make_unique<StackPanel>();
  root->Name = "PageFrame";
  root->Margin.Set(Thickness(10, 5, 10, 5));
  root->Add(SettingsHeading(std::string(title)));
  root->Emplace<SettingsSeparator>(Thickness(0, 5, 0, 5));
  return root;
}

// Keeps the function that picks the colour, not the colour itself, so each theme change looks it
// up in the current palette. The listener covers later changes; the body sets the first colour.
SettingsText::SettingsText(std::string text, Color (*colour)(const ThemeColors&))
    : TextBlock(std::move(text)), colour_(colour), theme_([this] { Foreground.Set(colour_(Style::Colors())); }) {
  Foreground.Set(colour_(Style::Colors()));
}

// OnRender reads the divider colour at each drawing, so a theme change needs just a redraw.
SettingsSeparator::SettingsSeparator(Thickness margin, float height)
    : height_(height), theme_([this] { InvalidateVisual(); }) {
  Margin.Set(margin);
}

// Asks for no width of its own; the line is drawn as wide as the bounds that layout gives.
Size SettingsSeparator::MeasureOverride(Size) { return {0, height_}; }

void SettingsSeparator::OnRender(DrawingContext& dc) {
  const Rect b = Bounds();
  dc.FillRectangle({b.X, b.Y + (b.Height - 1) / 2, b.Width, 1}, Style::Colors().Divider);
}

std::unique_ptr<SettingsText> SettingsHeading(std::string text, Thickness margin) {
  auto heading = std::make_unique<SettingsText>(std::move(text));
  heading->FontSize.Set(16);
  heading->Margin.Set(margin);
  return heading;
}

}  // namespace Korvalin::Ui
