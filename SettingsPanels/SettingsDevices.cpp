/*
 * Shows the active controller and the list of available ones, and lets the user switch between
 * them. Changes in the source arrive as events, pass through OnUi to the UI thread and rebuild the
 * row items there. In the other direction a press selects an item in the model, and a double tap
 * or the button fades the selected row out, after which SwitchStep hands the chosen controller to
 * the source. The choice travels as a list position, so row order must match the source's list.
 */
#include "SettingsPanels/SettingsDevices.h"

#include <cmath>
#include <utility>

#include "Controllers/ControllerManager.h"
#include "settings/Log.h"
#include "base/Resources.h"
#include "ui/kit/Animation.h"

namespace Korvalin::Ui {

namespace {

using Controllers::ControllerManager;
using Controllers::GamepadType;
using SettingsDevicesViewModel::Item;
using SettingsDevicesViewModel::ItemPtr;

constexpr std::string_view kPlayStationImage = "/Resources/ds4.png";
constexpr std::string_view kXInputImage = "/Resources/xinput.png";

// Forwards to the static ControllerManager and has no state of its own, so one instance can serve
// any number of pages.
class ManagerSource final : public ControllerSource {
 public:
  std::recursive_mutex& ListLock() override { return ControllerManager::ControllersLock(); }
  const std::vector<ControllerPtr>& Controllers() override { return ControllerManager::Controllers(); }
  ControllerPtr ActiveController() override { return ControllerManager::ActiveController(); }
  void SetController(ControllerPtr controller) override { ControllerManager::SetController(std::move(controller)); }
  Event<>& ControllersChanged() override { return ControllerManager::ControllersChanged(); }
  Event<ControllerPtr>& ActiveControllerChanged() override { return ControllerManager::ActiveControllerChanged(); }
};

// One row of either list: the highlight under the picture and the two texts. The highlight
// follows the item's SelectedOpacity while the row exists.
class ControllerRow final : public Grid {
 public:
  explicit ControllerRow(ItemPtr item) : item_(std::move(item)) {
    Height.Set(SettingsDevices::kRowHeight);
    Background.Set(Color{});  // the whole row answers the pointer
    highlight_ = &Emplace<RectangleShape>();
    highlight_->Width.Set(300);
    highlight_->Height.Set(SettingsDevices::kRowHeight);
    highlight_->Fill.Set(SettingsDevices::kHighlight);
    auto& dock = Emplace<DockPanel>();
    dock.Height.Set(SettingsDevices::kRowHeight);
    auto& image = dock.Emplace<Image>();
    image.Width.Set(24);
    image.Height.Set(24);
    image.Margin.Set({5, 0, 5, 0});
    image.Stretch.Set(Stretch::Fill);
    image.StandsOut.Set(true);  // the dark pad on the dark theme, the white one on the light
    image.Source.Set(item_->Image);
    DockPanel::SetDock(image, Dock::Left);
    auto& type = dock.Emplace<TextBlock>(item_->Type);
    type.Width.Set(80);
    type.VerticalAlignment.Set(VerticalAlignment::Center);
    DockPanel::SetDock(type, Dock::Left);
    auto& name = dock.Emplace<TextBlock>(item_->Name);
    name.VerticalAlignment.Set(VerticalAlignment::Center);
    for (TextBlock* text : {&type, &name}) text->Foreground.Set(Style::Colors().Body);
    // The event reports later changes only, so the current value is applied first; a row rebuilt
    // for a selected item shows its highlight at once.
    ShowHighlight(item_->SelectedOpacity());
    token_ = item_->SelectedOpacityChanged().Add([this](const double&) { ShowHighlight(item_->SelectedOpacity()); });
  }
  // The handler captures the row, and the shared item can outlive it (Recolour rebuilds rows over
  // the same items), so it must be removed here.
  ~ControllerRow() override { item_->SelectedOpacityChanged().Remove(token_); }

  const ItemPtr& RowItem() const { return item_; }

 private:
  void ShowHighlight(double opacity) {
    // NaN counts as no highlight and is drawn as 0.
    highlight_->Opacity.Set(std::isnan(opacity) ? 0.0f : static_cast<float>(opacity));
  }
  ItemPtr item_;
  RectangleShape* highlight_ = nullptr;
  Event<const double&>::Token token_ = 0;
};

std::unique_ptr<Element> MakeRow(const ItemPtr& item, size_t) {
  if (!item) return nullptr;
  return std::make_unique<ControllerRow>(item);
}

// The row an element of the list belongs to, or null (a press between rows).
const ControllerRow* RowOf(const Element* element) {
  // The source of a press may be the picture or a text inside the row, hence the climb through the
  // parents.
  for (; element; element = element->Parent())
    if (auto* row = dynamic_cast<const ControllerRow*>(element)) return row;
  return nullptr;
}

RectangleShape& AddSeparator(StackPanel& panel, Thickness margin) {
  auto& line = panel.Emplace<RectangleShape>();
  line.Height.Set(1);
  line.Margin.Set(margin);
  line.Fill.Set(Style::Colors().Divider);
  return line;
}

OpacityAnimation Fade(double to) {
  return OpacityAnimation({{1.0, to}}, SettingsDevices::kFadeDuration);
}

}  // namespace

ControllerSource& ManagerControllerSource() {
  static ManagerSource source;
  return source;
}

std::unique_ptr<SettingsDevices> SettingsDevices::Create() {
  return std::make_unique<SettingsDevices>(ManagerControllerSource());
}

// Needs a current dispatcher on the calling thread, since it takes the platform from it.
SettingsDevices::SettingsDevices(ControllerSource& source)
    : SettingsDevices(Dispatcher::Current()->GetPlatform(), source) {}

SettingsDevices::SettingsDevices(Platform& platform, ControllerSource& source)
    : source_(source), dispatcher_(Dispatcher::Current()) {
  // Comes first because the update methods below use the lists and the text block it creates.
  Build(platform);
  // Both pictures are decoded before the first list update: GetListItem copies these pointers into
  // the items, and an item made earlier would keep an empty picture.
  playStationImage_ = platform.DecodePicture(Resources::Find(kPlayStationImage));
  xinputImage_ = platform.DecodePicture(Resources::Find(kXInputImage));

  // Subscribed before the first fill, so a change that falls between the two is not lost; at worst
  // the list is built twice.
  controllersToken_ = source_.ControllersChanged().Add([this] { OnUi([this] { UpdateControllerList(); }); });
  activeToken_ = source_.ActiveControllerChanged().Add(
      [this](ControllerPtr controller) { OnUi([this, controller] { UpdateSelectedController(controller); }); });

  UpdateControllerList();
  UpdateSelectedController(source_.ActiveController());

  availableList_->PointerPressed.Add([this](PointerArgs& a) { ListAvailableDevices_Click(a); });
  availableList_->PointerMoved.Add([this](PointerArgs& a) { ListAvailableDevices_PointerOver(a); });
  availableList_->PointerExited.Add([this] { ListAvailableDevices_PointerLeave(); });
}

// Ends new notifications. Steps that OnUi has already posted are dropped by their check of alive_.
SettingsDevices::~SettingsDevices() {
  source_.ControllersChanged().Remove(controllersToken_);
  source_.ActiveControllerChanged().Remove(activeToken_);
}

// The tree owns the elements; the page keeps plain pointers into it, valid as long as the content
// set at the end lives.
void SettingsDevices::Build(Platform&) {
  auto root = std::make_unique<Grid>();
  root->Margin.Set(Thickness(5));
  auto& stack = root->Emplace<StackPanel>();
  stack.Margin.Set({5, 0, 5, 0});

  auto heading = [&](std::string text, Thickness margin) -> TextBlock& {
    auto& block = stack.Emplace<TextBlock>(std::move(text));
    block.FontSize.Set(16);
    block.Margin.Set(margin);
    // Recorded so that Recolour can reach the text when the theme colours change.
    texts_.push_back(&block);
    return block;
  };
  heading("Selected Device", Thickness(0));
  separators_.push_back(&AddSeparator(stack, {0, 5, 0, 5}));

  // The selected row and the "No Active Controller" text share this cell, and
  // UpdateSelectedController shows one of them at a time.
  auto& selectedCell = stack.Emplace<Grid>();
  selectedCell.Height.Set(kRowHeight);
  selectedList_ = &selectedCell.Emplace<ItemsRepeater>();
  selectedList_->Name = "ListSelectedDevice";
  noController_ = &selectedCell.Emplace<TextBlock>("No Active Controller");
  noController_->Name = "TextNoController";
  noController_->HorizontalAlignment.Set(HorizontalAlignment::Center);
  noController_->VerticalAlignment.Set(VerticalAlignment::Center);
  texts_.push_back(noController_);

  heading("Available Devices", {0, 5, 0, 5});
  availableList_ = &stack.Emplace<ItemsRepeater>();
  availableList_->Name = "ListAvailableDevices";
  availableList_->Classes = {"avalDev"};
  availableList_->MinHeight.Set(kRowHeight);
  availableList_->Background.Set(Color{});  // presses between rows still reach the list

  useButton_ = &stack.Emplace<Button>("Use Selected Controller");
  useButton_->Name = "ButtonUseController";
  useButton_->Margin.Set({0, 5, 0, 5});
  useButton_->HorizontalAlignment.Set(HorizontalAlignment::Right);
  useButton_->Click.Add([this] { SetActiveController(); });

  selectedList_->Bind<ItemPtr>(selectedItems_, MakeRow);
  BindAvailable();
  // The available list is bound afresh whenever the model reports a change, while the selected
  // list stays bound to selectedItems_, which is refilled in place.
  model_.ItemsChanged.Add([this] { BindAvailable(); });
  Recolour();
  SetContent(std::move(root));
}

void SettingsDevices::BindAvailable() { availableList_->Bind<ItemPtr>(model_.Items(), MakeRow); }

// Highlights survive the rebuild because the opacity is kept in the item, not in the row.
void SettingsDevices::Recolour() {
  for (TextBlock* text : texts_) text->Foreground.Set(Style::Colors().Body);
  for (RectangleShape* line : separators_) line->Fill.Set(Style::Colors().Divider);
  // The rows take the text colour when they are built.
  selectedList_->Rebuild();
  availableList_->Rebuild();
}

// Runs the step before returning when already on the UI thread or when there is no dispatcher;
// otherwise the step runs later and the caller does not wait.
void SettingsDevices::OnUi(std::function<void()> step) {
  if (!dispatcher_ || dispatcher_->IsUiThread()) {
    step();
    return;
  }
  // The step holds a plain pointer to the page, so it is guarded by a weak reference. The check is
  // enough only if the page is destroyed on the UI thread, where the step runs too.
  dispatcher_->Post([alive = std::weak_ptr<bool>(alive_), step = std::move(step)] {
    if (alive.lock()) step();
  });
}

// A controller whose type is not in the table gets an item with its name but no picture or type
// text.
std::shared_ptr<SettingsDevices::ControllerListItem> SettingsDevices::GetListItem(
    const Controllers::IController& controller) const {
  struct Look {
    GamepadType Type;
    const std::shared_ptr<const Bitmap>* Image;
    const char* Text;
  };
  const Look looks[] = {
      {GamepadType::PlayStation, &playStationImage_, "PlayStation"},
      {GamepadType::Xbox, &xinputImage_, "Xinput"},
  };
  auto item = std::make_shared<ControllerListItem>();
  item->Name = controller.Name();
  for (const Look& look : looks) {
    if (look.Type != controller.Type()) continue;
    item->Image = *look.Image;
    item->Type = look.Text;
  }
  return item;
}

void SettingsDevices::UpdateControllerList() {
  std::vector<std::shared_ptr<ControllerListItem>> rows;
  {
    // The lock covers only the reading of the list; the model, whose change rebuilds rows, is
    // updated after it is released.
    std::lock_guard guard(source_.ListLock());
    // A null entry still gets an empty item, to keep positions aligned. With {A, null, B}, leaving
    // out the null would put B at 1, where SwitchStep would find the null.
    for (const auto& controller : source_.Controllers())
      rows.push_back(controller ? GetListItem(*controller) : std::make_shared<ControllerListItem>());
  }
  model_.Empty();
  model_.AddRange(rows);
}

// With no controller the old item stays in selectedItems_ but is hidden; the next controller
// replaces it.
void SettingsDevices::UpdateSelectedController(ControllerPtr controller) {
  selectedList_->IsVisible.Set(controller != nullptr);
  noController_->IsVisible.Set(controller == nullptr);
  if (!controller) return;
  selectedItems_.Assign({GetListItem(*controller)});
}

// Compares list positions, not item identity; without a selection the answer is false.
bool SettingsDevices::IsSelected(const Item& item) const {
  return model_.SelectedItem() && model_.SelectedItem()->Index() == item.Index();
}

void SettingsDevices::ListAvailableDevices_Click(PointerArgs& args) {
  const ControllerRow* row = RowOf(args.Source);
  // A press between rows clears the selection, so a double tap there ends in SetActiveController
  // doing nothing.
  model_.SetSelectedItem(row ? row->RowItem() : nullptr);

  // A second press soon after the first, close to it, is a double tap.
  const Native::TimePoint now = Native::MonotonicClock::now();
  const Point at = args.Position();
  // Distance is tested per axis, and time from the press just before. A second press that is too
  // late or too far away becomes the first of a new pair. Since the selection is already set, a
  // double tap across two rows uses the row of the second press.
  const bool doubleTap = hadPress_ && now - lastPress_ <= kDoubleTapTime &&
                         std::abs(at.X - lastPressAt_.X) <= kDoubleTapDistance &&
                         std::abs(at.Y - lastPressAt_.Y) <= kDoubleTapDistance;
  hadPress_ = !doubleTap;  // a third press starts a new pair
  lastPress_ = now;
  lastPressAt_ = at;
  if (doubleTap) SetActiveController();
}

void SettingsDevices::ClearHover() {
  if (!hovered_) return;
  // The item may have been selected since it was hovered; resetting it then would wipe the
  // selection's highlight.
  if (!IsSelected(*hovered_)) hovered_->SetSelectedOpacity(SettingsDevicesViewModel::kNoHighlight);
  hovered_.reset();
}

void SettingsDevices::ListAvailableDevices_PointerOver(PointerArgs& args) {
  // Cleared before the row is looked up, so moving into a gap or onto the selected row leaves no
  // hover behind.
  ClearHover();
  const ControllerRow* row = RowOf(args.Source);
  if (!row || IsSelected(*row->RowItem())) return;
  row->RowItem()->SetSelectedOpacity(SettingsDevicesViewModel::kHoverHighlight);
  hovered_ = row->RowItem();
}

void SettingsDevices::ListAvailableDevices_PointerLeave() { ClearHover(); }

// The switch itself waits for the end of the fade-out, so the row does not change while visible.
void SettingsDevices::SetActiveController() {
  if (!model_.SelectedItem()) return;
  Fade(0.0).Run(*selectedList_, [this] { SwitchStep(); });
}

void SettingsDevices::SwitchStep() {
  selectedList_->Opacity.Set(0.0f);
  // The selection is read again because it may have changed during the fade. If it is gone, only
  // the fade-in below runs and the row comes back.
  if (const ItemPtr selected = model_.SelectedItem()) {
    // The list is held across SetController, so the controller chosen is the one at that
    // position when it becomes active.
    std::lock_guard guard(source_.ListLock());
    // This reference into the source's list is used only under the lock. The mutex is recursive,
    // so a change event raised on this thread inside SetController can still enter
    // UpdateControllerList, which locks it again.
    const auto& controllers = source_.Controllers();
    const int index = selected->Index();
    // Position 2 with two controllers left, or a negative position, goes to the log branch.
    if (index >= 0 && static_cast<size_t>(index) < controllers.size()) {
      source_.SetController(controllers[static_cast<size_t>(index)]);
    } else {
      // The list shrank since the row was chosen: nothing at that position to use.
      Log::WriteLine("No controller at list position {0}; the active controller stays.",
                     Log::Args{std::to_string(index)});
    }
  }
  // Runs whether or not a controller was set; otherwise the selected row would stay invisible.
  Fade(1.0).Run(*selectedList_, [this] { selectedList_->Opacity.Set(1.0f); });
}

}  // namespace Korvalin::Ui
