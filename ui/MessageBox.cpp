/*
 * Builds a message box, sizes it to its text and hands the chosen button to a callback. Show puts
 * the box in a static list that owns it while it is open, then shows it against the given or
 * default owner. A button's click goes through CloseWith, which stores the result before closing.
 * The closing callback reads that result, takes the box off the list and only then calls the
 * caller's function.
 */
#include "ui/MessageBox.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/App.h"
#include "ui/OwnWindow.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

namespace {

Window*& DefaultOwnerSlot() {
  static Window* owner = nullptr;
  return owner;
}

// Boxes shown by Show live here from the show until their close has been reported.
std::vector<std::unique_ptr<MessageBox>>& OpenBoxes() {
  static std::vector<std::unique_ptr<MessageBox>> boxes;
  return boxes;
}

// Which buttons each set shows: OK, Yes, No, Cancel.
struct ButtonSet {
  MessageBoxButton Set;
  bool Ok, Yes, No, Cancel;
};
constexpr ButtonSet kButtonSets[] = {
    {MessageBoxButton::Ok, true, false, false, false},
    {MessageBoxButton::OkCancel, true, false, false, true},
    {MessageBoxButton::YesNo, false, true, true, false},
    {MessageBoxButton::YesNoCancel, false, true, true, true},
};

}  // namespace

MessageBox::MessageBox(std::string message, std::string title, MessageBoxButton buttons)
    : MessageBox(Dispatcher::Current()->GetPlatform(), std::move(message), std::move(title), buttons) {}

MessageBox::MessageBox(Platform& platform, std::string message, std::string title,
                       MessageBoxButton buttons)
    : Window(platform) {
  Build(std::move(message), std::move(title), buttons);
}

void MessageBox::Build(std::string message, std::string title, MessageBoxButton buttons) {
  // The size given here is only a starting value; the measured one replaces it at the end of
  // Build.
  auto [wrapper, titleBar] = BuildOwnWindowFrame(*this, std::move(title), 400, 200);
  titleBar_ = &titleBar;
  const ThemeColors& colors = ThemeColorsOf(App::CurrentTheme().Base);
  Background.Set(colors.Background);

  auto& grid = wrapper.Emplace<Grid>();
  // The text sits in row 0 and the buttons in row 1, both as high as their content; the last row
  // takes the remaining height.
  grid.SetRows({GridLength::Auto(), GridLength::Auto(), GridLength::Star()});

  auto& textPanel = grid.Emplace<StackPanel>();
  textPanel.HorizontalAlignment.Set(HorizontalAlignment::Center);
  textPanel.VerticalAlignment.Set(VerticalAlignment::Center);
  textPanel.Margin.Set(Thickness(10));
  text_ = &textPanel.Emplace<TextBlock>();
  text_->Name = "MessageText";
  text_->Wrap.Set(true);
  text_->MaxWidth.Set(kTextMaxWidth);
  text_->Margin.Set(Thickness(kTextMargin));
  text_->Foreground.Set(colors.Body);

  auto& buttonPanel = grid.Emplace<StackPanel>();
  Grid::SetRow(buttonPanel, 1);
  buttonPanel.Orientation.Set(Orientation::Horizontal);
  buttonPanel.HorizontalAlignment.Set(HorizontalAlignment::Center);
  buttonPanel.VerticalAlignment.Set(VerticalAlignment::Bottom);
  buttonPanel.Margin.Set(Thickness(10));
  // Makes each button hidden, for ConfigureButtons to show the ones in the set. The click handler
  // outlives this function, so it copies the member pointer instead of referring to the local.
  auto button = [&](const char* name, const char* caption, void (MessageBox::*click)()) {
    Button& b = buttonPanel.Emplace<Button>(caption);
    b.Name = name;
    b.Margin.Set(Thickness(5));
    b.IsVisible.Set(false);
    b.Click.Add([this, click] { (this->*click)(); });
    return &b;
  };
  ok_ = button("OkButton", "OK", &MessageBox::OnOkClick);
  yes_ = button("YesButton", "Yes", &MessageBox::OnYesClick);
  no_ = button("NoButton", "No", &MessageBox::OnNoClick);
  cancel_ = button("CancelButton", "Cancel", &MessageBox::OnCancelClick);

  // Text, visible buttons and title must all be in place before the measuring below, or the box
  // would be sized for other content.
  text_->Text.Set(std::move(message));
  ConfigureButtons(buttons);
  ConfigureTitle();

  // Sized to the text: measured with unlimited room, the text block's desired size (its
  // margins included, wrapped at its maximum width) plus room around it; at least as wide as
  // the button row and the title bar, so a short message cuts neither off.
  Content()->Measure({kInfinity, kInfinity});
  const Size text = text_->DesiredSize();
  titleBar.Measure({kInfinity, kInfinity});
  // A text block that wants 120 by 40 asks for a box of 160 by 140; a button row or title bar
  // wider than 160 sets the width instead.
  Width.Set(std::max({text.Width + kExtraWidth, buttonPanel.DesiredSize().Width, titleBar.DesiredSize().Width}));
  Height.Set(text.Height + kExtraHeight);
}

void MessageBox::ConfigureButtons(MessageBoxButton buttons) {
  // Stays null for a value outside the table, which hides all four buttons. YesNo finds its row
  // and shows just Yes and No.
  const ButtonSet* set = nullptr;
  for (const ButtonSet& s : kButtonSets)
    if (s.Set == buttons) set = &s;
  ok_->IsVisible.Set(set && set->Ok);
  yes_->IsVisible.Set(set && set->Yes);
  no_->IsVisible.Set(set && set->No);
  cancel_->IsVisible.Set(set && set->Cancel);
}

void MessageBox::ConfigureTitle() {
  titleBar_->WindowIcon().IsVisible.Set(false);
  titleBar_->SystemChromeTitle().Margin.Set({10, 0, 0, 0});
  // Takes the window's title as it is now, so Title has to be set before this call.
  titleBar_->SystemChromeTitle().Text.Set(Title.Get());
  titleBar_->SettingsButton().IsVisible.Set(false);
  titleBar_->MinimizeButton().IsVisible.Set(false);
}

void MessageBox::CloseWith(MessageBoxResult result) {
  // Stored before Close so the closing callback can read it. A close that doesn't come through
  // here leaves the result at None.
  result_ = result;
  Close();
}

void MessageBox::OnOkClick() { CloseWith(MessageBoxResult::OK); }
void MessageBox::OnYesClick() { CloseWith(MessageBoxResult::Yes); }
void MessageBox::OnNoClick() { CloseWith(MessageBoxResult::No); }
void MessageBox::OnCancelClick() { CloseWith(MessageBoxResult::Cancel); }

void MessageBox::Show(std::string message, std::string title, MessageBoxButton buttons,
                      Window* owner, std::function<void(MessageBoxResult)> onClosed) {
  auto owned = std::make_unique<MessageBox>(std::move(message), std::move(title), buttons);
  // The plain pointer stays valid when the list grows or shifts, because the list moves only the
  // unique_ptrs and not the boxes.
  MessageBox* box = owned.get();
  OpenBoxes().push_back(std::move(owned));
  // The default owner may be null as well, and the box is then shown without one.
  if (!owner) owner = DefaultOwner();
  // Window::ShowDialog reports the close as a posted step, so the box can go here.
  box->ShowDialog(owner, [box, done = std::move(onClosed)] {
    auto& boxes = OpenBoxes();
    const MessageBoxResult result = box->Result();
    auto it = std::find_if(boxes.begin(), boxes.end(), [box](const auto& b) { return b.get() == box; });
    // Takes over the box so that it lives until this callback returns, even though its list entry
    // goes first. The caller's function then no longer finds it in OpenCount and can call Show,
    // which changes the list, without upsetting the iterator used here.
    std::unique_ptr<MessageBox> closing;
    if (it != boxes.end()) {
      closing = std::move(*it);
      boxes.erase(it);
    }
    if (done) done(result);
  });
}

void MessageBox::SetDefaultOwner(Window* owner) { DefaultOwnerSlot() = owner; }
Window* MessageBox::DefaultOwner() { return DefaultOwnerSlot(); }
std::size_t MessageBox::OpenCount() { return OpenBoxes().size(); }
// An index past the end gives null. Closing a box moves the newer ones down by one, so an index
// holds only until the next close.
MessageBox* MessageBox::OpenBox(std::size_t index) {
  return index < OpenBoxes().size() ? OpenBoxes()[index].get() : nullptr;
}

}  // namespace Korvalin::Ui
