// The key-capture dialog over a page on the headless backend with fake time: the layout, the
// show and close sequences and the order of the callbacks, the action button with and without
// its callback, the caption rule, the theme read at every show, pointer input taken while it
// is visible, and a dialog that closes once.
#include <string>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/KeybindDialog.h"
#include "ui/App.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Theme.h"

namespace Korvalin::Ui::Testing {
namespace {

using Phase = KeybindDialog::Phase;

// Puts a page button and the dialog into the same grid cell, with the dialog added last so that it
// lies on top. Tests move fake time forward and read phase, opacity, clicks and callbacks from the
// outside.
class UiKeybindDialog : public UiKitTest {
 protected:
  UiKeybindDialog() {
    auto grid = std::make_unique<Grid>();
    page = &grid->Emplace<Button>("Page");
    page->Click.Add([this] { ++pageClicks; });
    dialog = &grid->Emplace<KeybindDialog>();
    dialog->IsVisible.Set(false);  // the host creates it hidden, above its pages
    // The bounds expected in the layout test follow from this 300 by 500 size.
    window = MakeWindow(std::move(grid), 300, 500);
    // The theme is shared by the whole process, so it is reset before and after each test;
    // otherwise the theme test would leak its colours into others.
    App::ResetTheme();
  }
  ~UiKeybindDialog() override { App::ResetTheme(); }

  // Both helpers read the effective opacity, which includes a running or held animation, unlike
  // the base Opacity property.
  float Backdrop() const { return dialog->BackgroundLayer().EffectiveOpacity(); }
  float Panel() const { return dialog->DialogLayer().EffectiveOpacity(); }
  // The cast is unchecked: the action button's content has to be a TextBlock.
  std::string Caption() const { return static_cast<TextBlock*>(dialog->ActionButton().Content())->Text.Get(); }
  Point ActionCentre() {
    // Bounds are only current after a layout pass, so one is forced before the click point is
    // computed.
    window->UpdateLayout();
    const Rect b = dialog->ActionButton().Bounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }

  Button* page = nullptr;
  int pageClicks = 0;
  KeybindDialog* dialog = nullptr;
  std::unique_ptr<Window> window;
  std::vector<std::string> log;
};

TEST_F(UiKeybindDialog, LaysOutAFixedPanelCentredOverTheBackdrop) {
  dialog->IsVisible.Set(true);
  window->UpdateLayout();
  for (const char* name : {"bgLayer", "DialogLayer", "ContentHeader", "ContentText", "ActionButton"})
    EXPECT_NE(window->FindName(name), nullptr) << name;
  EXPECT_EQ(dialog->BackgroundLayer().Bounds(), (Rect{0, 0, 300, 500}));
  // The panel is 200 high and centred in 500, so it starts at (500 - 200) / 2 = 150 and ends at
  // 350. The button's right edge at 290 and bottom at 340 therefore leave a margin of 10 on both
  // sides.
  EXPECT_EQ(dialog->DialogLayer().Bounds(), (Rect{0, 150, 300, 200}));
  EXPECT_EQ(dialog->ActionButton().Bounds().Width, 80);
  EXPECT_EQ(dialog->ActionButton().Bounds().Right(), 290);
  EXPECT_EQ(dialog->ActionButton().Bounds().Bottom(), 340);
  EXPECT_EQ(dialog->ContentHeader().FontSize.Get(), 18);
  EXPECT_EQ(dialog->ContentHeader().Bounds().Y, 170);
  EXPECT_EQ(dialog->ContentText().Bounds().Width, 200);
  EXPECT_EQ(Caption(), "Cancel");
}

TEST_F(UiKeybindDialog, ShowFadesTheBackdropThenThePanelOnePrepareAtATime) {
  dialog->PrepareDialog("Rebind Cross", "Press a key", nullptr, nullptr, KeybindDialog::ActionType::Cancel);
  EXPECT_EQ(dialog->ContentHeader().Text.Get(), "Rebind Cross");
  EXPECT_EQ(dialog->ContentText().Text.Get(), "Press a key");
  EXPECT_FALSE(dialog->IsVisible.Get());  // preparing starts nothing

  dialog->ShowDialog();
  EXPECT_TRUE(dialog->IsVisible.Get());
  EXPECT_EQ(Backdrop(), 0);
  EXPECT_EQ(Panel(), 0);
  // The backdrop goes from 0 to 0.5 in 200 ms, so 100 ms gives 0.25. The panel starts only when
  // that is done: at 210 ms it has barely begun, at 310 ms it is about half way, and at 430 ms
  // both have ended.
  AdvanceInFrames(100ms);
  EXPECT_NEAR(Backdrop(), 0.25, 0.03);  // linear
  EXPECT_EQ(Panel(), 0);
  AdvanceInFrames(110ms);
  EXPECT_FLOAT_EQ(Backdrop(), 0.5f);
  EXPECT_LT(Panel(), 0.1);
  AdvanceInFrames(100ms);
  EXPECT_NEAR(Panel(), 0.5, 0.1);
  EXPECT_EQ(dialog->CurrentPhase(), Phase::FadingIn);
  AdvanceInFrames(120ms);
  EXPECT_FLOAT_EQ(Panel(), 1);
  EXPECT_FLOAT_EQ(Backdrop(), 0.5f);  // both hold their end values
  EXPECT_EQ(dialog->CurrentPhase(), Phase::Shown);
  EXPECT_FALSE(IsAnimating(dialog->DialogLayer()));
}

// Without an action callback the button closes; the closed callback runs after both fade-outs
// and before the dialog disappears, on every close, whoever starts it.
TEST_F(UiKeybindDialog, TheClosedCallbackRunsAfterBothFadeOutsAndBeforeTheDialogHides) {
  struct Case {
    const char* Name;
    bool ByButton;
  };
  for (const Case c : {Case{"action button", true}, Case{"host", false}}) {
    SCOPED_TRACE(c.Name);
    log.clear();
    // The callback writes down what it sees at the moment it runs, so one string comparison later
    // proves the visibility and both opacities at that point. It also proves that the callback ran
    // once.
    dialog->PrepareDialog("h", "t", nullptr, [&] {
      log.push_back(std::string("closed visible=") + (dialog->IsVisible.Get() ? "1" : "0") +
                    " panel=" + std::to_string(Panel()) + " backdrop=" + std::to_string(Backdrop()));
    }, KeybindDialog::ActionType::Ok);
    dialog->ShowDialog();
    // Two fades of 200 ms each plus some frames of slack, so the dialog is fully shown before it
    // is closed.
    AdvanceInFrames(450ms);
    if (c.ByButton)
      platform.Click(*window, ActionCentre());
    else
      dialog->CloseDialog();
    EXPECT_EQ(dialog->CurrentPhase(), Phase::FadingOut);
    // The close runs in reverse order: the panel is gone by 210 ms, the backdrop is still fading
    // at 390 ms, and at 450 ms the callback has run and the dialog is hidden.
    AdvanceInFrames(210ms);
    EXPECT_FLOAT_EQ(Panel(), 0);
    EXPECT_FLOAT_EQ(Backdrop(), 0.5f);  // the backdrop waits for the panel
    EXPECT_TRUE(log.empty());
    AdvanceInFrames(180ms);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(dialog->IsVisible.Get());
    AdvanceInFrames(60ms);
    EXPECT_EQ(log, (std::vector<std::string>{"closed visible=1 panel=0.000000 backdrop=0.000000"}));
    EXPECT_FALSE(dialog->IsVisible.Get());
    EXPECT_EQ(dialog->CurrentPhase(), Phase::Hidden);
  }
}

TEST_F(UiKeybindDialog, AnActionCallbackReplacesTheDefaultClose) {
  int closed = 0;
  bool closeFromAction = false;
  // closeFromAction is captured by reference, so flipping it later changes what the prepared
  // callback does without preparing the dialog again.
  dialog->PrepareDialog("h", "t", [&] {
    log.push_back("action");
    if (closeFromAction) dialog->CloseDialog();
  }, [&] { ++closed; }, KeybindDialog::ActionType::Cancel);
  dialog->ShowDialog();
  AdvanceInFrames(450ms);
  platform.Click(*window, ActionCentre());
  // Longer than a complete close, so a default close wrongly started by the click would have
  // finished and shown up in the checks below.
  AdvanceInFrames(600ms);
  EXPECT_EQ(log, (std::vector<std::string>{"action"}));
  EXPECT_TRUE(dialog->IsVisible.Get());  // still on screen
  EXPECT_EQ(dialog->CurrentPhase(), Phase::Shown);
  EXPECT_EQ(closed, 0);

  closeFromAction = true;  // as the main window's cancel does
  platform.Click(*window, ActionCentre());
  AdvanceInFrames(450ms);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(dialog->IsVisible.Get());
}

TEST_F(UiKeybindDialog, OnlyTheTwoKnownActionTypesChangeTheCaption) {
  struct Step {
    int Type;
    const char* Caption;
  };
  // The order of the steps matters, because an unknown type keeps the caption of the step before:
  // 7 stays at Ok after 0, and -1 stays at Cancel after 1.
  for (const Step s : {Step{0, "Ok"}, Step{7, "Ok"}, Step{1, "Cancel"}, Step{-1, "Cancel"}, Step{0, "Ok"},
                       Step{2, "Ok"}}) {
    dialog->PrepareDialog("h", "t", nullptr, nullptr, static_cast<KeybindDialog::ActionType>(s.Type));
    EXPECT_EQ(Caption(), s.Caption) << s.Type;
  }
}

TEST_F(UiKeybindDialog, EachShowReadsTheThemeInEffect) {
  // Dark comes twice so that the theme changes in both directions; colours kept from an earlier
  // show would fail in the second or third round.
  for (const BaseTheme t : {BaseTheme::Dark, BaseTheme::Light, BaseTheme::Dark}) {
    App::SetCurrentTheme({t, Color::FromRgb(0x673AB7), Color::FromRgb(0x673AB7)});
    dialog->ShowDialog();
    AdvanceInFrames(450ms);
    EXPECT_EQ(dialog->DialogLayer().Background.Get(), ThemeColorsOf(t).Background);
    EXPECT_EQ(dialog->BackgroundLayer().Background.Get(), ThemeColorsOf(t).Body);
    EXPECT_EQ(dialog->ContentHeader().Foreground.Get(), ThemeColorsOf(t).Body);
    // The close has to run to its end so that the next round starts from a hidden dialog.
    dialog->CloseDialog();
    AdvanceInFrames(450ms);
  }
}

TEST_F(UiKeybindDialog, TakesEveryPointerPressFromShowToTheEndOfTheClose) {
  // This point is above the panel, which starts at y 150, so only the backdrop can keep the press
  // from the page button.
  const Point onPage{30, 20};
  platform.Click(*window, onPage);
  EXPECT_EQ(pageClicks, 1);
  dialog->ShowDialog();
  // The presses fall at 0, 100, 200, 300 and 400 ms after the show, which covers both fade-ins,
  // including the first moment when the backdrop is still fully transparent.
  for (int i = 0; i < 5; ++i) {
    platform.Click(*window, onPage);
    AdvanceInFrames(100ms);
  }
  dialog->CloseDialog();
  // These land 0 to 300 ms into the close. The loop ends at 400 ms, and the 50 ms after it let the
  // close finish before the page must react again.
  for (int i = 0; i < 4; ++i) {
    platform.Click(*window, onPage);
    AdvanceInFrames(100ms);
  }
  EXPECT_EQ(pageClicks, 1);
  AdvanceInFrames(50ms);
  platform.Click(*window, onPage);
  EXPECT_EQ(pageClicks, 2);
}

// A second close while one fades out (a second key press) changes nothing: one closed
// callback per close. A close during the fade-in takes over; a close while hidden is nothing.
TEST_F(UiKeybindDialog, ClosesOnce) {
  int closed = 0;
  dialog->PrepareDialog("h", "t", nullptr, [&] { ++closed; }, KeybindDialog::ActionType::Cancel);
  // Nothing is shown yet, so this close must neither run the callback nor leave anything pending
  // for the show below.
  dialog->CloseDialog();
  AdvanceInFrames(500ms);
  EXPECT_EQ(closed, 0);

  dialog->ShowDialog();
  AdvanceInFrames(450ms);
  dialog->CloseDialog();
  AdvanceInFrames(100ms);
  // This second close comes 100 ms into the panel's fade-out, and the third one 300 ms in, when
  // the backdrop is fading. Neither may restart the sequence or add a callback.
  dialog->CloseDialog();
  AdvanceInFrames(200ms);
  dialog->CloseDialog();  // during the backdrop's fade-out
  AdvanceInFrames(600ms);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(dialog->IsVisible.Get());

  // 50 ms falls into the backdrop's fade-in and 300 ms into the panel's. The callback prepared at
  // the top still serves these later shows.
  for (const auto early : {50ms, 300ms}) {  // during each of the two fade-ins
    closed = 0;
    dialog->ShowDialog();
    AdvanceInFrames(early);
    dialog->CloseDialog();
    AdvanceInFrames(900ms);
    EXPECT_EQ(closed, 1) << early.count();
    EXPECT_FALSE(dialog->IsVisible.Get());
    EXPECT_EQ(dialog->CurrentPhase(), Phase::Hidden);
  }
}

TEST_F(UiKeybindDialog, AShowDuringACloseStartsAgainFromTransparent) {
  int closed = 0;
  dialog->PrepareDialog("h", "t", nullptr, [&] { ++closed; }, KeybindDialog::ActionType::Cancel);
  dialog->ShowDialog();
  AdvanceInFrames(450ms);
  dialog->CloseDialog();
  AdvanceInFrames(100ms);
  // Takes over 100 ms into the close, with the panel partly faded. Both layers jump back to 0
  // instead of continuing from there, and the abandoned close never runs its callback, so closed
  // stays 0.
  dialog->ShowDialog();
  EXPECT_EQ(Panel(), 0);
  EXPECT_EQ(Backdrop(), 0);
  AdvanceInFrames(450ms);
  EXPECT_EQ(dialog->CurrentPhase(), Phase::Shown);
  EXPECT_TRUE(dialog->IsVisible.Get());
  EXPECT_FLOAT_EQ(Panel(), 1);
  EXPECT_EQ(closed, 0);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
