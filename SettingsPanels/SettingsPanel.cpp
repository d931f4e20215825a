#include "SettingsPanels/SettingsPanel.h"

#include <utility>

#include "base/Resources.h"
#include "ui/App.h"
#include "ui/kit/Window.h"

namespace Korvalin::Ui {

namespace {

constexpr std::string_view kIconPath = "/Resources/tallyrig.ico";
constexpr float kIconSize = 120;
constexpr float kHeadline6 = 20;
constexpr float kBody2 = 14;

// Whether `element` is `within` or lies inside it.
bool IsWithin(const Element* element, const Element& within) {
  for (; element; element = element->Parent())
    if (element == &within) return true;
  return false;
}

}  // namespace

SettingsPanel::SettingsPanel(SettingsPageContext context)
    : context_(std::move(context)), zones_([this] { ColourZones(); }) {
  Name = "SettingsPanel";
  auto& root = SetContent(std::make_unique<SnackbarHost>());
  root.Name = "Root";
  root_ = &root;
  auto& drawer = root.SetContent(std::make_unique<NavigationDrawer>());
  drawer.Name = "LeftDrawer";
  drawer_ = &drawer;

  // The drawer: the header with the program icon above the entries.
  auto& side = drawer.SetDrawerContent(std::make_unique<ScrollViewer>());
  auto& sideStack = side.SetContent(std::make_unique<StackPanel>());
  auto& header = sideStack.Emplace<Border>();
  header.Height.Set(kHeaderHeight);
  header_ = &header;
  auto& headerStack = header.SetChild(std::make_unique<StackPanel>());
  auto& icon = headerStack.Emplace<Image>();
  icon.Width.Set(kIconSize);
  icon.Height.Set(kIconSize);
  icon.HorizontalAlignment.Set(HorizontalAlignment::Center);
  icon.VerticalAlignment.Set(VerticalAlignment::Top);
  icon.Margin.Set({0, 0, 0, -8});
  if (Dispatcher* ui = Dispatcher::Current()) icon.Source.Set(ui->GetPlatform().DecodePicture(Resources::Find(kIconPath)));
  auto& list = sideStack.Emplace<ListBox>();
  list.Name = "DrawerList";
  list.Classes.push_back("Drawer");
  list.Focusable = false;  // until the drawer opens
  list.ItemHeight.Set(kEntryHeight);
  list.ItemPadding.Set({16, 0, 16, 0});
  list_ = &list;
  for (const SettingsPageEntry& entry : SettingsPages::Entries()) {
    TextBlock& text = list.AddText(std::string(entry.Title));
    text.FontSize.Set(kBody2);
    text.VerticalAlignment.Set(VerticalAlignment::Center);
  }

  // The main content: the app bar above the page area.
  auto& main = drawer.SetMainContent(std::make_unique<DockPanel>());
  auto& appBar = main.Emplace<Border>();
  appBar.Name = "PART_AppBarContainer";
  appBar.Height.Set(kAppBarHeight);
  appBar.VerticalAlignment.Set(VerticalAlignment::Top);
  DockPanel::SetDock(appBar, Dock::Top);
  appBar_ = &appBar;
  auto& bar = appBar.SetChild(std::make_unique<Grid>());
  bar.Margin.Set({16, 12, 16, 12});  // the 32-high menu button fits the 56-high bar
  bar.SetColumns({GridLength::Pixels(24), GridLength::Pixels(32), GridLength::Star(), GridLength::Pixels(32),
                  GridLength::Auto()});
  auto& toggle = bar.Emplace<ToggleButton>();
  toggle.Name = "NavDrawerSwitch";
  toggle.Width.Set(32);
  toggle.Height.Set(32);
  toggle.Padding.Set(Thickness(4));
  toggle.Classes = {"Flat", "TransparentBack", "ConstantForeground", "ImplicitForeground"};
  toggle.Look.Set({Color::FromArgb(0x00000000), Color::FromArgb(0x1FFFFFFF), Color::FromArgb(0x3FFFFFFF), std::nullopt});
  // The 24-wide column is narrower than the button: it overhangs into the next, as drawn.
  toggle.HorizontalAlignment.Set(HorizontalAlignment::Left);
  toggle.VerticalAlignment.Set(VerticalAlignment::Center);
  switch_ = &toggle;
  auto& menuIcon = toggle.SetContent(std::make_unique<PathShape>());
  menuIcon.Name = "MenuIcon";
  menuIcon.Width.Set(24);
  menuIcon.Height.Set(24);
  menuIcon.Stretch.Set(Stretch::Uniform);
  menuIcon.Margin.Set({0, 8, 0, 0});
  menuIcon.Fill.Set(Color::FromRgb(0xFFFFFF));
  menuIcon.Data.Set(kMenuIconData);
  menuIcon.IsHitTestVisible.Set(false);
  menuIcon_ = &menuIcon;
  auto& title = bar.Emplace<TextBlock>("Settings");
  title.FontSize.Set(kHeadline6);
  title.VerticalAlignment.Set(VerticalAlignment::Center);
  Grid::SetColumn(title, 2);
  title_ = &title;

  auto& scroller = main.Emplace<ScrollViewer>();
  scroller.Name = "mainScroller";
  scroller_ = &scroller;
  auto& pageBorder = scroller.SetContent(std::make_unique<Border>());
  auto& carousel = pageBorder.SetChild(std::make_unique<Carousel>());
  carousel.Name = "PageCarousel";
  carousel_ = &carousel;
  ColourZones();

  // The drawer and the menu button follow each other; the list takes focus only while open.
  drawer.IsOpen.Changed.Add([this](const bool& open) {
    switch_->IsChecked.Set(open);
    list_->Focusable = open;
    // A closed drawer's list keeps no focus, so keys reach it only while it shows.
    if (Window* w = list_->GetWindow(); !open && w && IsWithin(w->FocusedElement(), *list_)) w->FocusElement(nullptr);
  });
  toggle.IsChecked.Changed.Add([this](const bool& checked) { drawer_->IsOpen.Set(checked); });

  // The six pages, once, in drawer order.
  for (size_t i = 0; i < SettingsPages::Entries().size(); ++i) carousel.AddPage(SettingsPages::Make(i, context_));

  // After the pages: theme changes raised while the general page was built do not reach it.
  themeToken_ = App::CurrentThemeChanged().Add([this] { MenuStyleChanged(); });
  list.PointerReleased.Add([this](PointerArgs&) { DrawerSelectionChanged(list_); });
  list.KeyUp.Add([this](KeyArgs& args) { DrawerList_KeyUp(list_, args); });
}

SettingsPanel::~SettingsPanel() { App::CurrentThemeChanged().Remove(themeToken_); }

void SettingsPanel::DrawerSelectionChanged(Element* sender) {
  if (!sender) return;
  auto* list = dynamic_cast<ListBox*>(sender);
  if (!list) return;
  Window* window = list->GetWindow();
  if (!window || !IsWithin(window->FocusedElement(), *list)) return;
  try {
    // An index outside the pages (no entry chosen) is refused: the shown page stays.
    carousel_->SelectedIndex.Set(list->SelectedIndex.Get());
    scroller_->ScrollToTop();
    scroller_->VerticalScrollBarVisibility.Set(list->SelectedIndex.Get() == SettingsPages::kMemoryReading
                                                    ? ScrollBarVisibility::Disabled
                                                    : ScrollBarVisibility::Auto);
  } catch (...) {
    // The drawer still closes.
  }
  switch_->IsChecked.Set(false);
}

void SettingsPanel::DrawerList_KeyUp(Element* sender, const KeyArgs& args) {
  if (args.Event.VirtualKey == kKeyEnter || args.Event.VirtualKey == kKeySpace) DrawerSelectionChanged(sender);
}

void SettingsPanel::MenuStyleChanged() {
  menuIcon_->Fill.Set(AccentForeground(App::CurrentTheme().Primary));
}

void SettingsPanel::ColourZones() {
  const Color accent = Style::AccentColor();
  const Color onAccent = AccentForeground(accent);
  header_->Background.Set(accent);
  appBar_->Background.Set(accent);
  title_->Foreground.Set(onAccent);
}

}  // namespace Korvalin::Ui
