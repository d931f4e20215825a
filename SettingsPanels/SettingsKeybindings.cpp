/*
 * Builds the key bindings page and turns its controls' changes into new stored bindings. The
 * combos and switches are tied to the settings. The modifier combo, the custom-bindings switch and
 * the reset button load the style's defaults, while the icon combo leaves the keys alone; all four
 * stamp the change and have the add-on file written. RefreshBinds then rebuilds the rows and
 * shownBindings_ together, in one order, so that a double-clicked row's index finds its binding.
 * DoTransition fades the list and the reset button in or out with the custom-bindings setting.
 * Work that is posted or delayed reaches the page through a weak pointer to self_ and is dropped
 * once the page is gone.
 */
#include "SettingsPanels/SettingsKeybindings.h"

#include <array>
#include <utility>

#include "ConsolePort/BindWriter.h"
#include "Controllers/ControllerManager.h"
#include "base/DateTime.h"
#include "base/Resources.h"
#include "bindings/BindManager.h"
#include "native/Environment.h"
#include "ui/ButtonPictures.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {

namespace VM = ViewModels::SettingsKeybindingsViewModel;
using Controllers::ControllerManager;
using Keybindings::BindManager;

namespace {

// The combo items; an item's index is the value stored.
constexpr std::array<const char*, 4> kModifierStyles{"Default (L1+L2)", "Triggers (L2+R2)", "Reversed (R1+R2)",
                                                     "Shoulders (L1+R1)"};
constexpr std::array<const char*, 3> kButtonStyles{"Auto Detect", "PlayStation", "Xbox"};

constexpr Color kHighlight = Color::FromRgb(0x808080);
constexpr float kHeaderSize = 16;
// The captions and the sync text: small enough that the settings above the list fit the
// first row at the window's width.
constexpr float kTextSize = 12;
constexpr float kKeyColumnWidth = 120;  // "Move Backward" and the like in one line
constexpr float kResetButtonSize = 24;
// The first grid row has this fixed height whatever its content measures, so another option or a
// longer text above the list needs a larger value here.
constexpr float kTopRowHeight = 262;

// The one key frame sits at the end (1.0), so no starting opacity is fixed. With FillMode::None
// the animated value is not kept after the end, which is why the end steps in DoTransition set
// Opacity themselves.
OpacityAnimation FadeTo(double opacity) {
  return OpacityAnimation({{1.0, opacity}}, SettingsKeybindings::kFadeTime, FillMode::None);
}

// Each flow that changes the bindings calls this before WriteBinds, so the new time is already in
// the settings when the file is written.
void StampBindings(AppSettings& settings) {
  settings.SetBindingsModified(DateTime{Native::GetLocalNow().localTicks, DateTimeKind::Local});
}

// The colour is read once, here. A line that should follow a theme change must also be put in
// separators_, as AddHeader does.
std::unique_ptr<RectangleShape> Separator(Thickness margin) {
  auto line = std::make_unique<RectangleShape>();
  line->Height.Set(1);
  line->Margin.Set(margin);
  line->Fill.Set(Style::Colors().Divider);
  return line;
}

std::vector<std::string> Texts(std::span<const char* const> items) { return {items.begin(), items.end()}; }

// One row: the highlight under the button's picture, its name and the key's name. The
// highlight follows the item's SelectedOpacity while the row exists.
class KeybindRow : public Grid {
 public:
  // The row shares ownership of its item. The item can outlive the row, because a rebuild of the
  // list makes new rows for the same items.
  explicit KeybindRow(VM::ItemPtr item) : item_(std::move(item)) {
    Height.Set(SettingsKeybindings::kRowHeight);
    ClipToBounds.Set(true);
    Background.Set(Color::FromArgb(0x00FFFFFF));  // the whole row answers the pointer
    highlight_ = &Emplace<RectangleShape>();
    highlight_->Width.Set(300);
    highlight_->Height.Set(SettingsKeybindings::kRowHeight);
    highlight_->HorizontalAlignment.Set(HorizontalAlignment::Left);
    highlight_->Fill.Set(kHighlight);
    // Changed reports later changes only, so the present value is copied first. Without this a row
    // made anew for a selected item would show no highlight.
    highlight_->Opacity.Set(static_cast<float>(item_->SelectedOpacity.Get()));
    token_ = item_->SelectedOpacity.Changed.Add([this](const double& v) { highlight_->Opacity.Set(static_cast<float>(v)); });

    auto& dock = Emplace<DockPanel>();
    dock.Height.Set(SettingsKeybindings::kRowHeight);
    auto& image = dock.Emplace<Image>();
    image.Width.Set(32);
    image.Height.Set(32);
    image.Stretch.Set(Stretch::Uniform);
    image.Source.Set(item_->Image);
    auto& name = dock.Emplace<TextBlock>(item_->BindType);
    name.Width.Set(kKeyColumnWidth);
    name.VerticalAlignment.Set(VerticalAlignment::Center);
    auto& key = dock.Emplace<TextBlock>(item_->Key);
    key.VerticalAlignment.Set(VerticalAlignment::Center);
    for (TextBlock* t : {&name, &key}) t->Foreground.Set(Style::Colors().Body);
  }
  // The handler captures this row and writes to its highlight, so it must leave the item's event
  // before the row goes.
  ~KeybindRow() override { item_->SelectedOpacity.Changed.Remove(token_); }
  const VM::ItemPtr& Item() const { return item_; }
  RectangleShape& Highlight() const { return *highlight_; }

 private:
  VM::ItemPtr item_;
  RectangleShape* highlight_ = nullptr;
  Event<const double&>::Token token_ = 0;
};

}  // namespace

// Must run on a thread that has a current dispatcher, as its pointer is dereferenced at once. An
// empty `bindings` falls back to the bind manager's current bindings.
SettingsKeybindings::SettingsKeybindings(KeybindingsShell shell, AppSettings& settings, BindingsSource bindings)
    : shell_(std::move(shell)),
      settings_(settings),
      bindings_(bindings ? std::move(bindings) : BindingsSource(&BindManager::CurrentBindings)),
      dispatcher_(*Dispatcher::Current()),
      self_(std::make_shared<SettingsKeybindings*>(this)),
      fadeOut_(FadeTo(0)),  // both fades last kFadeTime and start from the opacity shown
      fadeIn_(FadeTo(1)),
      theme_([this] { Recolour(); }) {
  // The layout, its bindings to the settings and the look-up of its controls. The combo
  // handlers stay inert until the look-up is done, so the selections the bindings make here
  // run none of the change flows; the switch's handlers come after its binding.
  BuildLayout();
  controlsFound_ = true;

  listKeybinds_->PointerPressed.Add([this](PointerArgs& a) { ListKeybinds_Click(a); });
  listKeybinds_->PointerMoved.Add([this](PointerArgs& a) { ListKeybinds_PointerOver(a); });
  listKeybinds_->PointerExited.Add([this] { ListKeybinds_PointerLeave(); });

  // The shell may supply no such event; the destructor makes the same test before it removes the
  // token.
  if (shell_.ButtonStyleChanged) buttonStyleToken_ = shell_.ButtonStyleChanged->Add([this] { RefreshBinds(); });
  // Any thread: only the rebuild's post happens here.
  bindingsChangedToken_ = BindManager::BindingsChanged.Add([weak = std::weak_ptr(self_), &d = dispatcher_](const void*) {
    // The handler holds the dispatcher and a weak pointer but not `this`, since it may run on
    // another thread. The page is looked up when the posted step runs, not when the event is
    // raised.
    d.Post([weak] {
      if (auto self = weak.lock()) (*self)->RefreshBinds();
    });
  });

  // Besides setting the list's visibility, this fills the rows for the first time, through
  // RefreshBinds.
  DoTransition();
  textSyncMessage_->Text.Set(settings_.ExportBindings() ? kSyncOnText : kSyncOffText);

  // The new value is taken from the event's arguments rather than read back from settings_. The
  // name is tested first because std::get<bool> throws for a setting that holds another type.
  settingChangingToken_ = settings_.SettingChanging.Add([this](const AppSettings&, const SettingChangingEventArgs& e) {
    if (e.SettingName != "ExportBindings") return;
    const bool on = std::get<bool>(e.NewValue);
    if (dispatcher_.IsUiThread()) {
      textSyncMessage_->Text.Set(on ? kSyncOnText : kSyncOffText);
    } else {
      PostToPage([on](SettingsKeybindings& page) { page.textSyncMessage_->Text.Set(on ? kSyncOnText : kSyncOffText); });
    }
  });
}

// The event handlers go first, so nothing new can call into the page. The list is unbound while
// model_, whose items it shows, still exists. Dropping self_ then turns every step still waiting
// in the dispatcher into a no-op.
SettingsKeybindings::~SettingsKeybindings() {
  settings_.SettingChanging.Remove(settingChangingToken_);
  BindManager::BindingsChanged.Remove(bindingsChangedToken_);
  if (shell_.ButtonStyleChanged) shell_.ButtonStyleChanged->Remove(buttonStyleToken_);
  model_.PropertyChanged.Remove(modelToken_);
  listKeybinds_->Unbind();
  self_.reset();
  bindingsToSettings_.Clear();  // before the controls they bind
}

void SettingsKeybindings::BuildLayout() {
  auto& grid = SetContent(std::make_unique<Grid>());
  grid.Margin.Set(Thickness(5));
  grid.SetRows({GridLength::Pixels(kTopRowHeight), GridLength::Star()});

  auto& top = grid.Emplace<StackPanel>();
  top.Margin.Set(Thickness(5, 0, 5, 0));
  AddHeader(top, "Controller Settings", Thickness());
  BuildStyleCombos(top);
  AddHeader(top, "Binding Settings", Thickness(0, 5, 0, 0));
  BuildBindingOptions(top);
  BuildList(grid);
  // Comes last because it walks texts_ and separators_, which the steps above fill, and rebuilds
  // listKeybinds_, which BuildList creates.
  Recolour();
}

// The heading and its line are registered in texts_ and separators_, so Recolour can repaint them
// when the theme changes.
void SettingsKeybindings::AddHeader(StackPanel& top, const char* text, Thickness margin) {
  auto& t = top.Emplace<TextBlock>(text);
  t.FontSize.Set(kHeaderSize);
  t.Margin.Set(margin);
  texts_.push_back(&t);
  separators_.push_back(&top.Add(Separator(Thickness(0, 5, 0, 5))));
}

// The modifier style and the displayed icons, side by side.
void SettingsKeybindings::BuildStyleCombos(StackPanel& top) {
  auto& styles = top.Emplace<Grid>();
  // The modifier styles' names are the longer ones.
  styles.SetColumns({GridLength::Star(3), GridLength::Star(2)});
  // Builds one captioned combo and hands its pointer back through `out`. The items are set before
  // the binding, so the stored index has an item to select: a stored 1 in "ButtonStyle" shows
  // "PlayStation".
  auto comboColumn = [&](int column, const char* label, const char* name, std::span<const char* const> items,
                         std::string_view setting, ComboBox*& out) {
    auto& stack = styles.Emplace<StackPanel>();
    Grid::SetColumn(stack, column);
    auto& caption = stack.Emplace<TextBlock>(label);
    caption.Margin.Set(Thickness(5, 0, 5, 0));
    caption.FontSize.Set(kTextSize);
    texts_.push_back(&caption);
    out = &stack.Emplace<ComboBox>();
    out->Name = name;
    out->Margin.Set(Thickness(5));
    out->FontSize.Set(kTextSize);
    out->SetItems(Texts(items));
    bindingsToSettings_.Add(BindSetting(out->SelectedIndex, settings_, setting));
  };
  comboColumn(0, "Modifier Buttons", "ComboCurrentStyle", kModifierStyles, "ModifierStyle", comboCurrentStyle_);
  comboColumn(1, "Displayed Icons", "ComboButtonIcons", kButtonStyles, "ButtonStyle", comboButtonIcons_);
  comboCurrentStyle_->SelectedIndex.Changed.Add([this](const int&) { ComboCurrentStyle_SelectionChanged(); });
  comboButtonIcons_->SelectedIndex.Changed.Add([this](const int&) { ComboButtonIcons_OnSelectionChanged(); });
}

// The sync message, the two switches and the button that reloads the defaults.
void SettingsKeybindings::BuildBindingOptions(StackPanel& top) {
  auto& options = top.Emplace<StackPanel>();
  textSyncMessage_ = &options.Emplace<TextBlock>();
  textSyncMessage_->Name = "TextSyncMessage";
  textSyncMessage_->Margin.Set(Thickness(5));
  textSyncMessage_->Wrap.Set(true);
  textSyncMessage_->FontSize.Set(kTextSize);
  texts_.push_back(textSyncMessage_);

  checkInputDirectKeyboard_ = &options.Emplace<CheckBox>();
  checkInputDirectKeyboard_->Name = "CheckInputDirectKeyboard";
  checkInputDirectKeyboard_->SetText("Send key binds directly to WoW");
  checkInputDirectKeyboard_->Margin.Set(Thickness(5));
  checkInputDirectKeyboard_->Tooltip.Set(
      "Sends key presses directly to the game window. Disabling this will instead simulate hardware key presses to "
      "the currently active window.");
  bindingsToSettings_.Add(BindSetting(checkInputDirectKeyboard_->IsChecked, settings_, "InputDirectKeyboard"));

  auto& dock = options.Emplace<DockPanel>();
  checkCustomBindings_ = &dock.Emplace<CheckBox>();
  checkCustomBindings_->Name = "CheckCustomBindings";
  checkCustomBindings_->SetText("Manually define key bindings");
  checkCustomBindings_->Margin.Set(Thickness(5));
  checkCustomBindings_->Tooltip.Set(
      "Override the Tallyrig default bindings. It is recommended that you use the default bindings.");
  bindingsToSettings_.Add(BindSetting(checkCustomBindings_->IsChecked, settings_, "CustomBindings"));
  // Both events share one handler, which reads the setting later. Were they attached before the
  // binding, a stored "on" would check the box during the build and replace the user's own keys
  // with the defaults.
  checkCustomBindings_->Checked.Add([this] { CheckCustomBinding_Changed(); });
  checkCustomBindings_->Unchecked.Add([this] { CheckCustomBinding_Changed(); });

  buttonResetBinds_ = &dock.Emplace<Button>();
  buttonResetBinds_->Name = "ButtonResetBinds";
  buttonResetBinds_->Classes.push_back("Flat");
  buttonResetBinds_->Width.Set(kResetButtonSize);
  buttonResetBinds_->Height.Set(kResetButtonSize);
  buttonResetBinds_->Margin.Set(Thickness(0, 0, 5, 0));
  buttonResetBinds_->HorizontalAlignment.Set(HorizontalAlignment::Right);
  buttonResetBinds_->Padding.Set(Thickness(3));
  buttonResetBinds_->Tooltip.Set("Reload default bindings");
  auto& picture = buttonResetBinds_->SetContent(std::make_unique<Image>());
  picture.Source.Set(dispatcher_.GetPlatform().DecodePicture(Resources::Find("/Resources/reloadbinds.png")));
  buttonResetBinds_->Click.Add([this] { ButtonResetBinds_OnClick(); });
  // Hidden like the list until the custom bindings show both: a page built with them off
  // runs no fade at all.
  buttonResetBinds_->IsEnabled.Set(false);
  buttonResetBinds_->Opacity.Set(0);
}

// The list of bindings in the second row, hidden until the custom bindings show it.
void SettingsKeybindings::BuildList(Grid& grid) {
  listScroller_ = &grid.Emplace<ScrollViewer>();
  Grid::SetRow(*listScroller_, 1);
  listScroller_->Margin.Set(Thickness(5, 0, 5, 0));
  listScroller_->Height.Set(kListHeight);
  listScroller_->VerticalAlignment.Set(VerticalAlignment::Top);
  listScroller_->VerticalScrollBarVisibility.Set(ScrollBarVisibility::Visible);
  listKeybinds_ = &listScroller_->SetContent(std::make_unique<ItemsRepeater>());
  listKeybinds_->Name = "ListKeybinds";
  listKeybinds_->IsEnabled.Set(false);
  listKeybinds_->Opacity.Set(0);
  BindRows();
  // BindRows ties the list to the collection the model holds at that moment, so when the model
  // reports a change of "Items" the list has to be bound again.
  modelToken_ = model_.PropertyChanged.Add([this](const std::string& name) {
    if (name == "Items") BindRows();
  });
}

void SettingsKeybindings::BindRows() {
  listKeybinds_->Bind<VM::ItemPtr>(model_.GetItems(),
                                   [this](const VM::ItemPtr& item, size_t) { return MakeRow(item); });
}

std::unique_ptr<Element> SettingsKeybindings::MakeRow(const VM::ItemPtr& item) {
  return std::make_unique<KeybindRow>(item);
}

// A press usually lands on a picture or text inside a row, so the parents are climbed until a row
// is met. The result is null when the element is null or lies outside the rows.
VM::ItemPtr SettingsKeybindings::RowOf(const Element* element) {
  for (; element; element = element->Parent())
    if (auto* row = dynamic_cast<const KeybindRow*>(element)) return row->Item();
  return nullptr;
}

void SettingsKeybindings::Recolour() {
  for (TextBlock* t : texts_) t->Foreground.Set(Style::Colors().Body);
  for (RectangleShape* line : separators_) line->Fill.Set(Style::Colors().Divider);
  // The rows take the theme's text colour when they are made; every rebuild makes them anew.
  listKeybinds_->Rebuild();
}

// Locking the weak pointer tests whether the page still exists; it does not keep the page itself
// alive. The steps can therefore use the page's controls without a check of their own.
void SettingsKeybindings::PostToPage(std::function<void(SettingsKeybindings&)> step) {
  dispatcher_.Post([weak = std::weak_ptr(self_), step = std::move(step)] {
    if (auto self = weak.lock()) step(**self);
  });
}

// One record is added per entry of shownBindings_, in the same order, so row 3 stands for
// shownBindings_[3]. ListKeybinds_OnMouseDoubleClick relies on this; sorting or skipping records
// here would open the dialog for the wrong button.
void SettingsKeybindings::RefreshBinds() {
  const std::vector<Keybindings::Keybind> all = bindings_();
  model_.Empty();
  shownBindings_ = VM::ShownBindings(all, settings_.ModifierStyle());
  Platform& platform = dispatcher_.GetPlatform();
  std::vector<VM::KeybindListItem> records;
  records.reserve(shownBindings_.size());
  for (const auto& binding : shownBindings_)
    records.push_back({ButtonPicture(platform, ControllerManager::GetButtonIcon(binding.BindType)),
                       ControllerManager::GetButtonName(binding.BindType), VM::KeyText(binding.Key)});
  model_.AddRange(std::move(records));
}

// `to` must be the opacity that `fade` ends at, as it decides whether the animation can be
// skipped. `atEnd` is posted on both paths, so it runs after the caller has finished even when
// there is nothing to fade.
void SettingsKeybindings::Fade(const OpacityAnimation& fade, float to, Element& element,
                              std::function<void(SettingsKeybindings&)> atEnd) {
  auto end = [this, atEnd = std::move(atEnd)] { PostToPage(atEnd); };
  // A fade to the opacity already shown (the hidden list at the page's build) changes nothing
  // for 200 ms: it ends at once, without waking the UI for frames.
  if (!IsAnimating(element) && element.EffectiveOpacity() == to) {
    end();
    return;
  }
  fade.Run(element, std::move(end));
}

// The controls become enabled when the fade-in ends and stay enabled until the fade-out ends. The
// rows are refreshed at once, without waiting for either.
void SettingsKeybindings::DoTransition() {
  if (settings_.CustomBindings()) {
    Fade(fadeIn_, 1, *listKeybinds_, [](SettingsKeybindings& page) {
      page.listKeybinds_->IsEnabled.Set(true);
      page.listKeybinds_->Opacity.Set(1);
    });
    Fade(fadeIn_, 1, *buttonResetBinds_, [](SettingsKeybindings& page) {
      page.buttonResetBinds_->Opacity.Set(1);
      page.buttonResetBinds_->IsEnabled.Set(true);
    });
  } else {
    // The raw pointer `e` is usable in the end step because PostToPage runs it only while the
    // page, and with it these two elements, exists.
    for (Element* e : {static_cast<Element*>(listKeybinds_), static_cast<Element*>(buttonResetBinds_)})
      Fade(fadeOut_, 0, *e, [e](SettingsKeybindings&) {
        e->IsEnabled.Set(false);
        e->Opacity.Set(0);
      });
  }
  RefreshBinds();
}

// Each change of the switch schedules its own run. The run reads the settings when it fires, so
// after a quick on and off both runs see the state of that later moment.
void SettingsKeybindings::CheckCustomBinding_Changed() {
  dispatcher_.Delay(kCustomBindingDelay, [weak = std::weak_ptr(self_)] {
    if (auto self = weak.lock()) (*self)->CheckCustomBinding();
  });
}

// Runs for both directions of the switch: turning it on starts from the style's defaults, and
// turning it off discards the user's keys. The defaults must be loaded before WriteBinds, which
// would otherwise write the old keys.
void SettingsKeybindings::CheckCustomBinding() {
  BindManager::ResetDefaults(settings_.ModifierStyle());
  StampBindings(settings_);
  ConsolePort::BindWriter::WriteBinds();
  RefreshBinds();
  DoTransition();
}

// The same reset without a transition, as the custom-bindings setting, and so what is visible,
// does not change.
void SettingsKeybindings::ButtonResetBinds_OnClick() {
  BindManager::ResetDefaults(settings_.ModifierStyle());
  StampBindings(settings_);
  ConsolePort::BindWriter::WriteBinds();
  RefreshBinds();
}

void SettingsKeybindings::ComboCurrentStyle_SelectionChanged() {
  if (!controlsFound_) return;
  StampBindings(settings_);
  // The style comes from the combo's own index: picking "Reversed (R1+R2)" passes 2. The rows,
  // refreshed through DoTransition, use the style held in settings_ instead.
  BindManager::ResetDefaults(comboCurrentStyle_->SelectedIndex.Get());
  ConsolePort::BindWriter::WriteBinds();
  DoTransition();
}

// There is no ResetDefaults here: another icon style changes how buttons are pictured and named,
// not which keys they send.
void SettingsKeybindings::ComboButtonIcons_OnSelectionChanged() {
  if (!controlsFound_) return;
  DoTransition();
  StampBindings(settings_);
  ConsolePort::BindWriter::WriteBinds();
  if (shell_.UpdateButtonStyle) shell_.UpdateButtonStyle();
}

void SettingsKeybindings::ListKeybinds_Click(PointerArgs& args) {
  // The selection is set before the double click is handled, because that handler acts on the
  // selected item. A press outside the rows passes null. Testing for exactly 2 keeps a third quick
  // press from opening the dialog again.
  model_.SetSelectedItem(RowOf(args.Source));
  if (args.ClickCount == 2) ListKeybinds_OnMouseDoubleClick();
}

void SettingsKeybindings::ListKeybinds_PointerOver(PointerArgs& args) {
  // The previous hover is cleared first, so at most one row carries the hover highlight. A
  // selected row is passed over, which leaves its selection highlight as it is.
  ListKeybinds_PointerLeave();
  VM::ItemPtr row = RowOf(args.Source);
  if (!row || model_.IsSelected(*row)) return;
  row->SelectedOpacity.Set(VM::kHoverOpacity);
  hovered_ = std::move(row);
}

void SettingsKeybindings::ListKeybinds_PointerLeave() {
  if (!hovered_) return;
  // The row may have been clicked since the pointer entered it; its highlight then marks the
  // selection and must stay.
  if (!model_.IsSelected(*hovered_)) hovered_->SelectedOpacity.Set(0);
  hovered_.reset();
}

void SettingsKeybindings::ListKeybinds_OnMouseDoubleClick() {
  const VM::ItemPtr& selected = model_.SelectedItem();
  if (!selected) return;
  const auto index = static_cast<size_t>(selected->Index());
  // Guards against an index that does not fit the present list. A negative Index() is caught too,
  // since the cast to size_t turns -1 into the largest value.
  if (index >= shownBindings_.size()) return;
  if (shell_.ShowKeybindDialog) shell_.ShowKeybindDialog(shownBindings_[index].BindType);
}

// Passes the shell alone; the settings and the bindings source take the constructor's default
// arguments.
std::unique_ptr<SettingsKeybindings> MakeSettingsKeybindings(KeybindingsShell shell) {
  return std::make_unique<SettingsKeybindings>(std::move(shell));
}

}  // namespace Korvalin::Ui
