/*
 * Lays a panel over a backdrop and moves both through chained opacity fades, with the current
 * phase deciding what a close may do. A show fades in the backdrop and then the panel; a close
 * fades out the panel and then the backdrop. Every sequence that starts takes a new number, and a
 * fade's continuation runs only while its number is still current. PrepareDialog only fills in
 * texts and callbacks and shows nothing.
 */
#include "ui/KeybindDialog.h"

#include <utility>

#include "ui/App.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui {

namespace {
OpacityAnimation Fade(float from, float to) {
  // The forward fill holds the last opacity after the fade ends, so the backdrop stays at 0.5
  // while the panel fades in.
  return OpacityAnimation({{0.0, from}, {1.0, to}}, KeybindDialog::kFadeTime, FillMode::Forward);
}
}  // namespace

KeybindDialog::KeybindDialog()
    : panelFadeOut_(Fade(1.0f, 0.0f)),
      panelFadeIn_(Fade(0.0f, 1.0f)),
      backdropFadeOut_(Fade(kBackdropOpacity, 0.0f)),
      backdropFadeIn_(Fade(0.0f, kBackdropOpacity)) {
  // Transparent yet hit-testable: nothing beneath can be clicked while the dialog shows.
  Background.Set(Color::FromArgb(0x00FFFFFF));

  auto& grid = SetContent(std::make_unique<Grid>());
  bgLayer_ = &grid.Emplace<Grid>();
  bgLayer_->Name = "bgLayer";
  bgLayer_->Background.Set(Color::FromRgb(0xFFFFFF));

  dialogLayer_ = &grid.Emplace<Grid>();
  dialogLayer_->Name = "DialogLayer";
  dialogLayer_->Width.Set(300);
  dialogLayer_->Height.Set(200);
  dialogLayer_->Background.Set(Color::FromRgb(0x000000));

  header_ = &dialogLayer_->Emplace<TextBlock>("Header");
  header_->Name = "ContentHeader";
  header_->Wrap.Set(true);
  header_->HorizontalAlignment.Set(HorizontalAlignment::Center);
  header_->VerticalAlignment.Set(VerticalAlignment::Top);
  header_->Margin.Set(Thickness(20));
  header_->FontSize.Set(18);

  text_ = &dialogLayer_->Emplace<TextBlock>("Text");
  text_->Name = "ContentText";
  text_->Wrap.Set(true);
  text_->Width.Set(200);
  text_->HorizontalAlignment.Set(HorizontalAlignment::Center);
  text_->VerticalAlignment.Set(VerticalAlignment::Center);
  text_->TextAlignment.Set(TextAlignment::Center);

  action_ = &dialogLayer_->Emplace<Button>("Cancel");
  action_->Name = "ActionButton";
  action_->Width.Set(80);
  action_->Margin.Set(Thickness(10));
  action_->HorizontalAlignment.Set(HorizontalAlignment::Right);
  action_->VerticalAlignment.Set(VerticalAlignment::Bottom);
  action_->Click.Add([this] { ActionButton_Click(); });
}

void KeybindDialog::PrepareDialog(std::string header, std::string text, Callback onAction,
                                  Callback onClosed, ActionType type) {
  header_->Text.Set(std::move(header));
  text_->Text.Set(std::move(text));
  if (type == ActionType::Ok) SetCaption("Ok");
  if (type == ActionType::Cancel) SetCaption("Cancel");
  onAction_ = std::move(onAction);
  onClosed_ = std::move(onClosed);
}

void KeybindDialog::SetCaption(std::string caption) {
  // A TextBlock already serving as the button's content is changed in place; other content goes
  // through SetText.
  if (auto* t = dynamic_cast<TextBlock*>(action_->Content()))
    t->Text.Set(std::move(caption));
  else
    action_->SetText(std::move(caption));
}

void KeybindDialog::Then(const OpacityAnimation& animation, Element& target, std::function<void()> step) {
  // The number is captured when the fade starts. If a show took 1 and a close then took 2, a late
  // completion from the show compares 1 with 2 and skips its step.
  const unsigned sequence = sequence_;
  animation.Run(target, [this, sequence, step = std::move(step)] {
    if (sequence == sequence_) step();
  });
}

void KeybindDialog::ShowDialog() {
  ++sequence_;
  phase_ = Phase::FadingIn;
  const ThemeColors& colors = ThemeColorsOf(App::CurrentTheme().Base);
  dialogLayer_->Background.Set(colors.Background);
  bgLayer_->Background.Set(colors.Body);
  header_->Foreground.Set(colors.Body);
  text_->Foreground.Set(colors.Body);
  // Fades of an interrupted sequence are stopped before the opacities are set, and both layers are
  // at 0 before the dialog becomes visible, so it does not flash at an old opacity.
  StopAnimation(*bgLayer_);
  StopAnimation(*dialogLayer_);
  bgLayer_->Opacity.Set(0);
  dialogLayer_->Opacity.Set(0);
  IsVisible.Set(true);
  Then(backdropFadeIn_, *bgLayer_, [this] {
    Then(panelFadeIn_, *dialogLayer_, [this] { phase_ = Phase::Shown; });
  });
}

void KeybindDialog::CloseDialog() {
  if (phase_ == Phase::Hidden || phase_ == Phase::FadingOut) return;
  ++sequence_;
  phase_ = Phase::FadingOut;
  Then(panelFadeOut_, *dialogLayer_, [this] {
    Then(backdropFadeOut_, *bgLayer_, [this] {
      // The phase is still FadingOut here, so a CloseDialog from inside the callback returns at
      // once and cannot start a second close.
      if (onClosed_) onClosed_();
      // The closed callback may have shown the dialog again.
      if (phase_ != Phase::FadingOut) return;
      phase_ = Phase::Hidden;
      IsVisible.Set(false);
    });
  });
}

void KeybindDialog::ActionButton_Click() {
  // With an action callback stored, the click alone does not close the dialog; the callback must
  // call CloseDialog if it wants that.
  if (onAction_)
    onAction_();
  else
    CloseDialog();
}

}  // namespace Korvalin::Ui
