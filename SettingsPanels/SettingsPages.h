#pragma once
// The six pages of the settings drawer, in drawer order, and what every page is built with.
//
// The drawer asks this table for its pages, once, when the main window is built. Each entry
// holds the drawer's entry text and the page's factory; a page not yet written is shown as its
// frame (its title over an empty body) until its factory takes the line. The entry's index is
// the page's index in the drawer's carousel.
//
// The little layout pieces every page shares (a section heading, a separator) live here too,
// so the pages draw their sections alike.
//
// Threads: the UI thread only.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "settings/AppSettings.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Panels.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

// The application's font size of the controls' own texts (check box labels).
inline constexpr float kControlFontSize = 13;

// What a page is built with. The main window's pages bind to AppSettings::Default and act on
// the engine; the gallery gives a record of its own and marks the build as a designer's, in
// which a page shows its state but applies no theme and saves nothing.
struct SettingsPageContext {
  AppSettings& Settings;
  bool Designer = false;
  // The ConsolePort writer; empty: ConsolePort::BindWriter::WriteBinds.
  std::function<void()> WriteBinds;

  static SettingsPageContext Live();
  void RunWriteBinds() const;
};

using SettingsPageFactory = std::unique_ptr<Element> (*)(SettingsPageContext& context);

struct SettingsPageEntry {
  std::string_view Title;       // the drawer entry's text
  SettingsPageFactory Make;     // null: the page's frame
};

namespace SettingsPages {

inline constexpr int kGeneral = 0;
inline constexpr int kControllers = 1;
inline constexpr int kKeybindings = 2;
inline constexpr int kAnalog = 3;
inline constexpr int kOverlay = 4;
inline constexpr int kMemoryReading = 5;

// The six entries in drawer order.
std::span<const SettingsPageEntry> Entries();
// The page at `index` (a frame when its factory is missing); null for an index outside.
std::unique_ptr<Element> Make(size_t index, SettingsPageContext& context);
// A page's frame: its title as a section heading above an empty body.
std::unique_ptr<Element> Frame(std::string_view title);

}  // namespace SettingsPages

// A text in the theme's body colour (or another of its colours), recoloured when the theme
// changes: the labels and headings of the pages.
class SettingsText : public TextBlock {
 public:
  explicit SettingsText(std::string text, Color (*colour)(const ThemeColors&) = &BodyColour);
  static Color BodyColour(const ThemeColors& colors) { return colors.Body; }

 private:
  Color (*colour_)(const ThemeColors&);
  ThemeListener theme_;
};

// A line in the theme's divider colour, `height` high, with `margin` around it.
class SettingsSeparator : public Element {
 public:
  SettingsSeparator(Thickness margin, float height = 1);

 protected:
  Size MeasureOverride(Size available) override;
  void OnRender(DrawingContext& dc) override;

 private:
  float height_;
  ThemeListener theme_;
};

// A section heading in font size 16.
std::unique_ptr<SettingsText> SettingsHeading(std::string text, Thickness margin = {});

}  // namespace Korvalin::Ui
