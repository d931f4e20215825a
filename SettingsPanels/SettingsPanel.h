#pragma once
// The settings side of the main window: an app bar with the menu button and the title
// "Settings", a navigation drawer that slides in from the left with the program icon and the
// six entries, and below the app bar the carousel of the six settings pages (SettingsPages.h),
// all built once with the panel, in drawer order; the carousel starts on the general page
// while the drawer list starts with no entry chosen.
//
// The menu button and the drawer's open state follow each other. The list takes focus only
// while the drawer is open; a pointer release over it, or Enter or Space released on it, shows
// the chosen page (scrolled to the top; the memory-reading page without the page area's
// scroll bar) and closes the drawer. Arrow keys only move the choice.
//
// The panel hears App::CurrentThemeChanged from the end of its build on and recolours the
// menu icon to contrast with the app bar; before the first change the icon is white.
//
// Threads: the UI thread only.
#include <memory>

#include "SettingsPanels/SettingsPages.h"
#include "base/Event.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

class SettingsPanel : public UserControl {
 public:
  explicit SettingsPanel(SettingsPageContext context = SettingsPageContext::Live());
  ~SettingsPanel() override;

  // The size the layout is drawn for: the panel's page in the main window, below its title
  // bar (the gallery's pictures show it at this size too).
  static constexpr float kDesignWidth = 300;
  static constexpr float kDesignHeight = 500;
  static constexpr float kHeaderHeight = 180;
  static constexpr float kAppBarHeight = 56;
  static constexpr float kEntryHeight = 48;
  static constexpr const char* kMenuIconData = "M3,6H21V8H3V6M3,11H21V13H3V11M3,16H21V18H3V16Z";

  // Applies the list's choice when `sender` is the list and holds the keyboard focus.
  void DrawerSelectionChanged(Element* sender);
  void DrawerList_KeyUp(Element* sender, const KeyArgs& args);
  void MenuStyleChanged();

  NavigationDrawer& LeftDrawer() const { return *drawer_; }
  ListBox& DrawerList() const { return *list_; }
  Border& AppBarContainer() const { return *appBar_; }
  ToggleButton& NavDrawerSwitch() const { return *switch_; }
  PathShape& MenuIcon() const { return *menuIcon_; }
  ScrollViewer& MainScroller() const { return *scroller_; }
  Carousel& PageCarousel() const { return *carousel_; }
  SnackbarHost& Root() const { return *root_; }

 private:
  void ColourZones();

  SettingsPageContext context_;
  SnackbarHost* root_ = nullptr;
  NavigationDrawer* drawer_ = nullptr;
  ListBox* list_ = nullptr;
  Border* header_ = nullptr;
  Border* appBar_ = nullptr;
  TextBlock* title_ = nullptr;
  ToggleButton* switch_ = nullptr;
  PathShape* menuIcon_ = nullptr;
  ScrollViewer* scroller_ = nullptr;
  Carousel* carousel_ = nullptr;
  Event<>::Token themeToken_ = 0;
  // The colour zones (header, app bar) follow the theme in effect.
  ThemeListener zones_;
};

}  // namespace Korvalin::Ui
