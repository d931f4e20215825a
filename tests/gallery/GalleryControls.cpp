// The page controls in their states: check boxes and switches (off, on, under the pointer,
// disabled), sliders, a combo box, a progress bar, a read-only text, tabs, a drawer list,
// a data grid and a snackbar, in the theme and accent of the context.
#include <memory>
#include <string>

#include "tests/gallery/Gallery.h"
#include "ui/kit/Containers.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/Panels.h"

namespace Korvalin::Ui {

namespace {

// The states a toggle is shown in; ToggleRow turns each one into three flags: checked, pointer
// over and enabled.
enum class Look { Off, On, Hovered, Disabled };

struct ToggleCase {
  const char* Label;
  Look State;
};

constexpr ToggleCase kToggleCases[] = {
    {"Off", Look::Off}, {"On", Look::On}, {"Hovered", Look::Hovered}, {"Disabled", Look::Disabled}};

std::unique_ptr<TextBlock> Heading(const GalleryContext& ctx, std::string text) {
  auto block = std::make_unique<TextBlock>(std::move(text));
  block->FontSize.Set(12);
  block->Bold.Set(true);
  block->Foreground.Set(ctx.Colors().BodyLight);
  return block;
}

// Builds a horizontal row with one control per entry of kToggleCases. Toggle can be any control
// type that offers the members used in the loop. Element names join the prefix and the label, such
// as "check-Hovered".
template <typename Toggle>
std::unique_ptr<StackPanel> ToggleRow(const std::string& name) {
  auto row = std::make_unique<StackPanel>();
  row->Orientation.Set(Orientation::Horizontal);
  row->Spacing.Set(16);
  for (const ToggleCase& c : kToggleCases) {
    Toggle& t = row->Emplace<Toggle>();
    t.Name = name + "-" + c.Label;
    t.SetText(c.Label);
    // Only Off is unchecked, so the other states show the checked look too: Hovered becomes
    // checked, pointer over and enabled, while Disabled becomes checked, no pointer and not
    // enabled.
    t.IsChecked.Set(c.State != Look::Off);
    t.IsPointerOver.Set(c.State == Look::Hovered);
    t.IsEnabled.Set(c.State != Look::Disabled);
  }
  return row;
}

// Nests a two-column grid in a padded border and puts that into a snackbar host, which is the
// outermost element so that its message belongs to the whole page.
std::unique_ptr<Element> BuildControls(GalleryContext& ctx) {
  auto root = std::make_unique<Border>();
  root->Padding.Set(Thickness(16));
  auto& columns = root->SetChild(std::make_unique<Grid>());
  // The left column holds the rows of four states side by side.
  columns.SetColumns({GridLength::Star(3), GridLength::Pixels(16), GridLength::Star(2)});

  auto& left = columns.Emplace<StackPanel>();
  left.Spacing.Set(8);
  left.Add(Heading(ctx, "Check boxes"));
  left.Add(ToggleRow<CheckBox>("check"));
  left.Add(Heading(ctx, "Switches"));
  left.Add(ToggleRow<ToggleSwitch>("switch"));

  left.Add(Heading(ctx, "Sliders"));
  // On the range 20 to 250 the first slider sits at its minimum and the second at the middle, (135
  // - 20) / (250 - 20) = 0.5. Only the second is above 100, so only it is drawn as hovered.
  for (double value : {20.0, 135.0}) {
    auto& s = left.Emplace<Slider>();
    s.Minimum.Set(20);
    s.Maximum.Set(250);
    s.Value.Set(value);
    s.Width.Set(220);
    s.HorizontalAlignment.Set(HorizontalAlignment::Left);
    s.IsPointerOver.Set(value > 100);
  }
  auto& disabled = left.Emplace<Slider>();
  disabled.Minimum.Set(35);
  disabled.Maximum.Set(120);
  disabled.Width.Set(220);
  disabled.HorizontalAlignment.Set(HorizontalAlignment::Left);
  disabled.IsEnabled.Set(false);

  left.Add(Heading(ctx, "Combo box and progress"));
  auto& combo = left.Emplace<ComboBox>();
  combo.Name = "combo";
  combo.Width.Set(140);
  combo.HorizontalAlignment.Set(HorizontalAlignment::Left);
  combo.SetItems({"Left/Right Click", "Share/Options"});
  combo.SelectedIndex.Set(0);
  auto& progress = left.Emplace<ProgressBar>();
  progress.Value.Set(62);
  progress.Margin.Set({0, 6, 0, 6});
  auto& text = left.Emplace<ReadOnlyTextBox>();
  text.Text.Set("Release notes: a read-only text in its bordered box, wrapped at the box's width.");

  auto& right = columns.Emplace<StackPanel>();
  // Column 1 is the 16-wide gap, so the right stack goes into column 2, while the left one stays
  // in the default column 0.
  Grid::SetColumn(right, 2);
  right.Spacing.Set(8);
  right.Add(Heading(ctx, "Tabs"));
  auto& tabs = right.Emplace<TabControl>();
  auto general = std::make_unique<StackPanel>();
  general->Margin.Set(Thickness(8));
  general->Emplace<CheckBox>().SetText("Cancel mouselook when alt-tabbed");
  tabs.AddTab("General", std::move(general));
  tabs.AddTab("Input Assist", std::make_unique<Element>());
  tabs.AddTab("Debug", std::make_unique<Element>());

  right.Add(Heading(ctx, "Drawer list"));
  auto& list = right.Emplace<ListBox>();
  list.ItemHeight.Set(36);
  list.ItemPadding.Set({16, 0, 16, 0});
  for (const char* entry : {"Tallyrig", "Controllers", "Keybindings"}) list.AddText(entry);
  list.SelectedIndex.Set(1);

  right.Add(Heading(ctx, "Data grid"));
  auto& grid = right.Emplace<DataGrid>();
  // Tall enough for the header and the three rows set below; a fourth row needs the factor raised
  // with it.
  grid.Height.Set(DataGrid::kHeaderHeight + 3 * DataGrid::kRowHeight);
  grid.SetColumns({{"Name", GridLength::Star()}, {"Address", GridLength::Star()}, {"Value", GridLength::Star()}});
  grid.SetRows({{"Player health", "0x7FF6A2C0", "5120"}, {"Game state", "0x7FF6A310", "InWorld"},
                {"Mouselook", "0x7FF6A318", "False"}});

  // Moving root hands over ownership of the finished tree; the elements stay where they are in
  // memory, but root itself is null afterwards.
  auto host = std::make_unique<SnackbarHost>();
  host->SetContent(std::move(root));
  // The long duration keeps the message from timing out before the scene is painted.
  host->Show("Settings saved", std::chrono::hours(1));
  return host;
}

}  // namespace

void AddControlScenes(GallerySceneList& scenes) {
  // Of the 760 width, 32 go to the border's padding and 16 to the column gap; the remaining 712
  // split 3 to 2 into about 427 and 285.
  scenes.push_back({"controls", {760, 520}, BuildControls, nullptr});
}

}  // namespace Korvalin::Ui
