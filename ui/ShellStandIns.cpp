/*
 * Implements plain versions of the title bar, the key-capture dialog, the carousel and the status
 * page. The title bar's buttons act on the window that holds it, looked up at each click. The
 * dialog takes its texts and actions through Prepare, then is shown and closed. The carousel lays
 * its pages over one another and switches their visibility.
 */
#include "ui/ShellStandIns.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ui/kit/Window.h"

namespace Korvalin::Ui {

namespace {
constexpr float kTitleHeight = 32;
constexpr float kTitleButtonWidth = 36;
}  // namespace

StandInTitleBar::StandInTitleBar() {
  Height.Set(kTitleHeight);
  auto& background = Emplace<Border>();
  background.Name = "MainBackground";
  background_ = &background;
  auto& row = background.SetChild(std::make_unique<DockPanel>());
  // Each button docks to the right of what is left, so the first one added sits outermost: close,
  // then minimise, then settings. Their widths take 3 x 36 = 108 from the row before margins.
  auto button = [&row](const char* name, const char* text) -> Button& {
    auto& b = row.Emplace<Button>(text);
    b.Name = name;
    b.Width.Set(kTitleButtonWidth);
    b.Classes.push_back("Flat");
    DockPanel::SetDock(b, Dock::Right);
    return b;
  };
  close_ = &button("CloseButton", "X");
  minimize_ = &button("MinimizeButton", "_");
  settings_ = &button("SettingsButton", "=");
  auto& title = row.Emplace<TextBlock>();
  title.Margin.Set(Thickness(10, 8, 0, 0));
  title_ = &title;

  // The callback is looked up at the click, so it may be assigned after construction. Its return
  // value is ignored.
  settings_->Click.Add([this] {
    if (SettingsButtonPressed) SettingsButtonPressed();
  });
  minimize_->Click.Add([this] {
    if (Window* w = GetWindow()) w->State.Set(WindowState::Minimized);
  });
  close_->Click.Add([this] {
    if (Window* w = GetWindow()) w->RequestClose();
  });
}

StandInKeybindDialog::StandInKeybindDialog() {
  IsVisible.Set(false);
  Background.Set(Color::FromArgb(0xC0000000));
  auto& card = SetChild(std::make_unique<Border>());
  card.Margin.Set(Thickness(20, 120, 20, 120));
  card.Padding.Set(Thickness(16));
  card.Background.Set(Color::FromRgb(0x424242));
  auto& stack = card.SetChild(std::make_unique<StackPanel>());
  stack.Spacing.Set(12);
  header_ = &stack.Emplace<TextBlock>();
  header_->Bold.Set(true);
  text_ = &stack.Emplace<TextBlock>();
  text_->Wrap.Set(true);
  button_ = &stack.Emplace<Button>("Cancel");
  button_->Name = "KeybindDialogButton";
  button_->Click.Add([this] {
    if (buttonAction_) buttonAction_();
  });
}

// Call this before Show: it replaces the texts and both actions of the previous use.
void StandInKeybindDialog::Prepare(std::string header, std::string text, std::function<void()> buttonAction,
                                   std::function<void()> closedAction, KeybindActionType type) {
  header_->Text.Set(std::move(header));
  text_->Text.Set(std::move(text));
  buttonAction_ = std::move(buttonAction);
  closedAction_ = std::move(closedAction);
  button_->SetText(type == KeybindActionType::Cancel ? "Cancel" : "OK");
}

void StandInKeybindDialog::Show() { IsVisible.Set(true); }

void StandInKeybindDialog::Close() {
  // Closing a hidden dialog does nothing, so the closed action runs once for each time it was
  // shown.
  if (!IsVisible.Get()) return;
  IsVisible.Set(false);
  // A copy is run, so the action may call Prepare and replace the stored one. With a dispatcher it
  // runs after Close has returned; without one it runs inside Close.
  auto closed = closedAction_;
  if (!closed) return;
  if (Dispatcher* d = Dispatcher::Current())
    d->Post(std::move(closed));
  else
    closed();
}

StandInCarousel::StandInCarousel() {
  SelectedIndex.Changed.Add([this](const int&) {
    ShowSelected();
    InvalidateMeasure();
  });
}

void StandInCarousel::ShowSelected() {
  // An index outside the pages hides them all: with two pages, index 1 shows the second and index
  // 2 shows neither.
  for (size_t i = 0; i < Count(); ++i) At(i)->IsVisible.Set(static_cast<int>(i) == SelectedIndex.Get());
}

Size StandInCarousel::MeasureOverride(Size available) {
  // Repeated here because pages added after the constructor have not been through a change of
  // SelectedIndex.
  ShowSelected();
  Size wanted;
  for (size_t i = 0; i < Count(); ++i) {
    Element* page = At(i);
    page->Measure(available);
    // Width and height are maximised separately: desired sizes of 200 x 300 and 250 x 100 give 250
    // x 300.
    wanted.Width = std::max(wanted.Width, page->DesiredSize().Width);
    wanted.Height = std::max(wanted.Height, page->DesiredSize().Height);
  }
  return wanted;
}

void StandInCarousel::ArrangeOverride(const Rect& content) {
  for (size_t i = 0; i < Count(); ++i) At(i)->Arrange(content);
}

PlaceholderStatusPage::PlaceholderStatusPage() {
  Name = "MainPage";
  Margin.Set(Thickness(16));
  line_ = &Emplace<TextBlock>("Korvalin is running.");
}

void PlaceholderStatusPage::StartRefresh() {
  Dispatcher* d = Dispatcher::Current();
  // Keeps a running timer instead of starting it afresh, so repeated calls do not delay the next
  // tick.
  if (!d || timer_.IsActive()) return;
  timer_ = d->StartTimer(std::chrono::seconds(1), [this] { ++refreshes_; }, true);
}

void PlaceholderStatusPage::StopRefresh() { timer_.Cancel(); }

}  // namespace Korvalin::Ui
