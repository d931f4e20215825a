// The main window on the headless backend with fake time: theme and accent, title-bar colour,
// the page toggle and its slide, the drag by the title bar, key capture through the dialog's
// fades, closing and the status page's refresh.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "UiKitTestSupport.h"
#include "settings/AppSettings.h"
#include "base/Host.h"
#include "bindings/BindManager.h"
#include "native/sim/SimConsole.h"
#include "ui/App.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {
namespace {

using Controllers::GamepadButton;
using Input::Key;

// Each test here builds a real MainWindow on the headless backend, drives it with pointer, key and
// clock input, and then reads its public state. Nothing happens between steps by itself: the clock
// is fake, and posted work runs when the platform is told to run until idle. Tests hold their
// window in a local variable, so it is destroyed before the clock, platform and dispatcher that
// belong to the fixture.
class MainWindowTest : public Korvalin::Testing::WorkingFolderTest {
 protected:
  // The theme and the bindings are reached through static calls and belong to no window, so they
  // are set up afresh for each test and not in Make().
  void SetUp() override {
    WorkingFolderTest::SetUp();
    App::ResetTheme();
    Keybindings::BindManager::LoadBindings();
  }
  std::unique_ptr<MainWindow> Make() {
    auto w = std::make_unique<MainWindow>(platform, MainWindow::PlaceholderPages);
    return w;
  }
  // Draining the queue after ShowMain() means a test starts from a settled window, with the work
  // posted by showing it already done.
  std::unique_ptr<MainWindow> Shown() {
    auto w = Make();
    w->ShowMain();
    platform.RunUntilIdle();
    return w;
  }
  // Moving the clock only makes timers due; the run until idle is what lets their handlers act
  // before the test looks.
  void Advance(Native::Duration d) {
    Native::Sim::AdvanceTime(d);
    platform.RunUntilIdle();
  }
  // In animation-frame steps, as a running UI sees the clock move.
  void AdvanceInFrames(Native::Duration d, Native::Duration step = std::chrono::milliseconds(10)) {
    // The last step is cut to what remains, so the clock moves by exactly d: 25 ms in steps of 10
    // goes 10, 10, 5. The step must be above zero, or the loop never ends.
    for (Native::Duration done{}; done < d; done += step) Advance(std::min(step, d - done));
  }
  static Point Centre(const Element& e) {
    const Rect b = e.Bounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }
  // A press and release on the title bar's settings image, as a click would make them.
  void ClickSettings(MainWindow& w) {
    // The click is aimed by coordinates, so the layout has to be current before the button's
    // bounds are read.
    w.UpdateLayout();
    const Point p = Centre(w.TitleBar().SettingsButton());
    platform.Press(w, p);
    platform.Release(w, p);
  }
  // The background is dereferenced without a check, so it must hold a colour whenever this is
  // called.
  Color TitleColor(const MainWindow& w) const { return *w.TitleBar().MainBackground().Background.Get(); }

  // The declaration order matters: the fake clock is in place before the platform is built, and
  // the dispatcher, which is constructed from the platform, comes after it and is destroyed first.
  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};
};

// The key the stored bindings give the button.
Key StoredKey(GamepadButton button) {
  // The first binding that matches wins, and Key::None stands for a button with no binding.
  for (const auto& bind : Keybindings::BindManager::CurrentBindings())
    if (bind.BindType == button) return bind.Key;
  return Key::None;
}

// Letters can be passed as characters because their virtual-key codes equal the upper-case ASCII
// codes, so 'A' is 0x41. The modifiers are not worked out from the key: a case that presses Ctrl
// must pass ModControl too.
KeyEvent Down(int vk, uint32_t mods = ModNone, int scan = 0, bool extended = false, bool system = false) {
  KeyEvent e;
  e.VirtualKey = vk;
  e.Modifiers = mods;
  e.ScanCode = scan;
  e.Extended = extended;
  e.System = system;
  return e;
}

TEST_F(MainWindowTest, ThemeAndAccentFollowTheSettings) {
  struct Case {
    const char* theme;
    const char* accent;
    BaseTheme base;
    uint32_t primary;
    // Kept apart from primary because some accents give the title bar a colour of its own: Lime
    // has primary 0xCDDC39 but title 0xFF9800.
    uint32_t title;
  };
  const Case cases[] = {
      {"Dark", "DeepPurple", BaseTheme::Dark, 0x673AB7, 0x673AB7},
      {"Light", "Red", BaseTheme::Light, 0xF44336, 0xF44336},
      {"dark", "Blue", BaseTheme::Light, 0x2196F3, 0x2196F3},  // exact case only
      {"Dark", "Lime", BaseTheme::Dark, 0xCDDC39, 0xFF9800},   // title bar orange
      {"Dark", "Amber", BaseTheme::Dark, 0xFFC107, 0xFF9800},
      {"Dark", "Yellow", BaseTheme::Dark, 0xFFEB3B, 0xFF9800},
      {"Light", "NoSuchColour", BaseTheme::Light, 0x673AB7, 0x673AB7},  // drawn as DeepPurple
      {"Dark", "red", BaseTheme::Dark, 0x673AB7, 0x673AB7},
  };
  // One window goes through all the cases, so each also checks that nothing of the previous theme
  // remains.
  auto w = Make();
  int raised = 0;
  const auto token = App::CurrentThemeChanged().Add([&] { ++raised; });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + " " + c.accent);
    auto& settings = AppSettings::Default();
    settings.SetAppTheme(c.theme);
    settings.SetAppAccent(c.accent);
    // Comparing with the count before the call shows that each LoadTheme() raises the event
    // exactly once.
    const int before = raised;
    w->LoadTheme();
    EXPECT_EQ(raised, before + 1);
    EXPECT_EQ(App::CurrentTheme().Base, c.base);
    EXPECT_EQ(App::CurrentTheme().Primary, Color::FromRgb(c.primary));
    EXPECT_EQ(App::CurrentTheme().Secondary, Color::FromRgb(c.primary));
    // The kit's controls draw with the same theme.
    EXPECT_EQ(Style::Base(), c.base);
    EXPECT_EQ(Style::AccentColor(), Color::FromRgb(c.primary));
    EXPECT_EQ(TitleColor(*w), Color::FromRgb(c.title));
    EXPECT_EQ(settings.AppAccent(), c.accent);  // an unknown name is not written back
  }
  // The handler refers to a local counter while the event outlives this test, so it has to be
  // removed before the counter goes away.
  App::CurrentThemeChanged().Remove(token);
}

TEST_F(MainWindowTest, TheTitleBarIsGreyWhileTheWindowIsInactive) {
  // Lime is useful here because its title colour differs from its primary: on reactivation the bar
  // must return to orange, not to the accent. It is set before the window is made, as the test
  // never calls LoadTheme() itself.
  AppSettings::Default().SetAppAccent("Lime");
  auto w = Shown();
  auto& backend = platform.Of(*w);
  backend.SetActive(false);
  EXPECT_EQ(TitleColor(*w), MainWindow::kInactiveTitle);
  backend.SetActive(true);
  EXPECT_EQ(TitleColor(*w), Color::FromRgb(0xFF9800));
}

TEST_F(MainWindowTest, TheSettingsImageTogglesThePagesWithASlide) {
  auto w = Shown();
  auto& carousel = w->PageCarousel();
  ASSERT_EQ(carousel.PageCount(), 2u);
  EXPECT_EQ(carousel.SelectedIndex.Get(), 0);
  EXPECT_EQ(w->TitleBar().SystemChromeTitle().Text.Get(), "KORVALIN");
  EXPECT_TRUE(w->TitleBar().SettingsButton().IsVisible.Get());
  const Rect area = carousel.Bounds();
  w->UpdateLayout();
  // Measured on the first page but compared with both, so the two pages must rest at the same X.
  const float atRest = carousel.Page(0)->Bounds().X;  // inside the page's own margin
  // Forward, back and forward again, which covers both directions and leaves page 1 selected for
  // the right-button check below.
  for (const int expected : {1, 0, 1}) {
    SCOPED_TRACE(expected);
    ClickSettings(*w);
    EXPECT_EQ(carousel.SelectedIndex.Get(), expected);
    // Both pages show while they slide: the new one comes in as the old one goes out.
    ASSERT_TRUE(carousel.IsSliding());
    EXPECT_TRUE(carousel.Page(expected)->IsVisible.Get());
    EXPECT_TRUE(carousel.Page(1 - expected)->IsVisible.Get());
    // The slide must still run after 120 ms and be over after 260 ms, so a change of its duration
    // has to stay between these or move both waits.
    AdvanceInFrames(std::chrono::milliseconds(120));
    w->UpdateLayout();
    EXPECT_TRUE(carousel.IsSliding());
    const float x = carousel.Page(expected)->Bounds().X;
    // The absolute value is taken because a page may come in from either side.
    EXPECT_GT(std::abs(x - atRest), 0.f);
    EXPECT_LT(std::abs(x - atRest), area.Width);
    AdvanceInFrames(std::chrono::milliseconds(140));
    w->UpdateLayout();
    EXPECT_FALSE(carousel.IsSliding());
    EXPECT_EQ(carousel.Page(expected)->Bounds().X, atRest);
    EXPECT_FALSE(carousel.Page(1 - expected)->IsVisible.Get());
  }
  // A press with the right button only starts a drag.
  w->UpdateLayout();
  const Point p = Centre(w->TitleBar().SettingsButton());
  platform.Press(*w, p, MouseButton::Right);
  platform.Release(*w, p, MouseButton::Right);
  EXPECT_EQ(carousel.SelectedIndex.Get(), 1);
  for (const char* name : {"ContentWrapper", "TitleBar", "_keybindDialogController", "PageCarousel"})
    EXPECT_NE(w->FindName(name), nullptr) << name;
}

// At a display scale of 1.5 the window follows the pointer's distance on the screen.
TEST_F(MainWindowTest, DraggingTheTitleBarMovesTheWindowByTheScreenDistance) {
  // Set before the window is made, so that it is created, laid out and shown at this scale.
  platform.ScaleFactor = 1.5f;
  auto w = Shown();
  const PixelPoint start = w->Position();
  auto& backend = platform.Of(*w);
  w->UpdateLayout();
  // Between the title and the settings image.
  const Point grab{130, 12};
  platform.Press(*w, grab);
  EXPECT_TRUE(w->TitleBar().IsDragging());
  // The pointer as the system reports it: relative to where the window is now, in DIPs.
  auto moveTo = [&](PixelPoint delta, bool release) {
    // Read anew on every call, because the previous move has already shifted the window and the
    // pointer's position is relative to it.
    const PixelRect r = backend.Rect;
    // With the window still at its start, a delta of {9, 6} gives ((130 * 1.5 + 9) / 1.5, (12 *
    // 1.5 + 6) / 1.5) = (136, 16). After that move the same screen point would be the grab point
    // {130, 12} again.
    const Point at{(start.X + grab.X * 1.5f + delta.X - r.X) / 1.5f, (start.Y + grab.Y * 1.5f + delta.Y - r.Y) / 1.5f};
    if (release)
      platform.Release(*w, at);
    else
      platform.Move(*w, at);
  };
  // The deltas count from the start, not from the previous move, so an error in one step would
  // show in the next. The step to {151, 72} puts the pointer at X = 376 / 1.5, about 250.67, which
  // checks that a fractional position still lands on the exact pixel.
  for (const PixelPoint d : {PixelPoint{9, 6}, PixelPoint{-30, 45}, PixelPoint{151, 72}}) {
    moveTo(d, false);
    EXPECT_EQ(w->Position(), (PixelPoint{start.X + d.X, start.Y + d.Y}));
  }
  // The release is at a new point, so the window must follow the release itself and not just the
  // moves before it.
  moveTo({150, 75}, true);
  EXPECT_EQ(w->Position(), (PixelPoint{start.X + 150, start.Y + 75}));
  EXPECT_FALSE(w->TitleBar().IsDragging());
  EXPECT_EQ(w->PageCarousel().SelectedIndex.Get(), 0);
}

TEST_F(MainWindowTest, MessageBoxesWithoutAnOwnerBelongToTheMainWindowWhileItExists) {
  EXPECT_EQ(MessageBox::DefaultOwner(), nullptr);
  {
    // The inner scope destroys the window before the last check, which expects the default owner
    // to be cleared with it.
    auto w = Make();
    EXPECT_EQ(MessageBox::DefaultOwner(), w.get());
  }
  EXPECT_EQ(MessageBox::DefaultOwner(), nullptr);
}

TEST_F(MainWindowTest, KeyCaptureBindsOnlyAPlainKey) {
  constexpr int kShift = 0x10, kControl = 0x11, kMenu = 0x12;
  struct Case {
    const char* name;
    std::vector<KeyEvent> presses;
    bool cancel;          // the dialog's button instead of a last press
    // Independent of bound: Shift with B closes the dialog and still binds nothing.
    bool staysOpen;
    Key bound;            // None: the binding is unchanged
  };
  const Case cases[] = {
      {"A binds A", {Down('A')}, false, false, Key::A},
      {"Escape changes nothing", {Down(0x1B)}, false, false, Key::None},
      {"Cancel changes nothing", {}, true, false, Key::None},
      {"with Ctrl nothing is captured", {Down(kControl, ModControl), Down('A', ModControl)}, false, true, Key::None},
      {"with Shift nothing is captured", {Down('B', ModShift)}, false, false, Key::None},
      {"with the Windows key nothing is captured", {Down('C', ModWindows)}, false, false, Key::None},
      {"right Shift by its scan code", {Down(kShift, ModShift, 0x36)}, false, true, Key::None},
      {"right Ctrl by the extended bit", {Down(kControl, ModControl, 0x1D, true)}, false, true, Key::None},
      {"Alt as a system key keeps it open", {Down(kMenu, ModAlt, 0x38, false, true)}, false, true, Key::None},
      {"F10 as a system key binds F10", {Down(0x79, ModNone, 0x44, false, true)}, false, false, Key::F10},
      {"a modifier, then a plain key", {Down(kShift, ModShift, 0x2A), Down('D')}, false, false, Key::D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have rebound this button, so the defaults come back before the key is
    // noted.
    Keybindings::BindManager::ResetDefaults(0);
    const Key before = StoredKey(GamepadButton::LFaceUp);
    // Drops output left from before, so that the text compared at the end belongs to this case
    // alone.
    Native::Sim::TakeConsoleOutput();
    auto w = Shown();
    auto& dialog = w->KeybindDialog();
    // A static call that names no window, so it needs the one made just above to exist.
    MainWindow::ShowKeybindDialog(GamepadButton::LFaceUp);
    ASSERT_TRUE(dialog.IsVisible.Get());
    EXPECT_EQ(dialog.ContentHeader().Text.Get().rfind("Rebind ", 0), 0u);
    EXPECT_EQ(static_cast<TextBlock*>(dialog.ActionButton().Content())->Text.Get(), "Cancel");
    AdvanceInFrames(std::chrono::milliseconds(450));  // faded in
    EXPECT_EQ(dialog.CurrentPhase(), KeybindDialog::Phase::Shown);
    for (const auto& press : c.presses) platform.Key(*w, press);
    if (c.cancel) dialog.ActionButton().PerformClick();
    platform.RunUntilIdle();
    // The binding changes only once the dialog has faded out.
    AdvanceInFrames(std::chrono::milliseconds(300));
    // At 300 ms after the press the old key must still be stored; the further 200 ms take the fade
    // past its end.
    EXPECT_EQ(StoredKey(GamepadButton::LFaceUp), before);
    AdvanceInFrames(std::chrono::milliseconds(200));
    EXPECT_EQ(dialog.IsVisible.Get(), c.staysOpen);
    const Key expected = c.bound == Key::None ? before : c.bound;
    EXPECT_EQ(StoredKey(GamepadButton::LFaceUp), expected);
    const std::string out = Native::Sim::TakeConsoleOutput();
    // A successful binding prints the key's name and a line end once; all other outcomes must
    // print nothing.
    EXPECT_EQ(out, c.bound == Key::None ? "" : std::string(Input::KeyName(c.bound)) + "\r\n");
  }
}

// Left and right share a virtual key, so other fields decide: Shift by scan code 0x2A or 0x36,
// Ctrl and Alt by the extended bit.
TEST_F(MainWindowTest, TheCapturedModifierKeysAreToldApart) {
  struct Case {
    KeyEvent event;
    Key key;
  };
  const Case cases[] = {
      {Down(0x10, ModShift, 0x2A), Key::LeftShift}, {Down(0x10, ModShift, 0x36), Key::RightShift},
      {Down(0x11, ModControl, 0x1D), Key::LeftCtrl}, {Down(0x11, ModControl, 0x1D, true), Key::RightCtrl},
      {Down(0x12, ModAlt, 0x38, false, true), Key::LeftAlt}, {Down(0x12, ModAlt, 0x38, true, true), Key::RightAlt},
      {Down(0x5B, ModWindows, 0x5B, true), Key::LWin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Input::KeyName(c.key));
    EXPECT_EQ(MainWindow::CaptureOf(c.event), c.key);
  }
  // Alt with Shift also down is two modifiers at once, and that gives no key at all.
  EXPECT_EQ(MainWindow::CaptureOf(Down(0x12, ModAlt | ModShift, 0x38)), std::nullopt);
}

TEST_F(MainWindowTest, OpeningTheDialogAgainNeverBindsTwiceForOnePress) {
  auto w = Shown();
  for (int i = 0; i < 3; ++i) {
    MainWindow::ShowKeybindDialog(GamepadButton::LFaceDown);
    // Sent without waiting for the fade-in, so a press must already count while the dialog is
    // still appearing.
    platform.Key(*w, Down('E'));
    platform.Key(*w, Down('E'));  // a second press while the dialog fades out
    AdvanceInFrames(std::chrono::milliseconds(450));
  }
  const std::string out = Native::Sim::TakeConsoleOutput();
  EXPECT_EQ(out, "E\r\nE\r\nE\r\n");
  // A press with a modifier in a later dialog does not bind the key an earlier one captured.
  MainWindow::ShowKeybindDialog(GamepadButton::LFaceDown);
  platform.Key(*w, Down('F', ModControl));
  AdvanceInFrames(std::chrono::milliseconds(450));
  // The stored key would be E even if the earlier capture were applied again; the empty output is
  // what shows that no second binding took place.
  EXPECT_EQ(Native::Sim::TakeConsoleOutput(), "");
  EXPECT_EQ(StoredKey(GamepadButton::LFaceDown), Key::E);
}

TEST_F(MainWindowTest, ClosingHidesInTheBackgroundAndTheStatusRefreshFollowsTheWindow) {
  AppSettings::Default().SetRunInBackground(true);
  auto w = Shown();
  auto* status = w->FindName<PlaceholderStatusPage>("MainPage");
  ASSERT_NE(status, nullptr);
  // The page refreshes once a second, so two separate steps of one second give a count of two.
  Advance(std::chrono::seconds(1));
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(status->Refreshes(), 2);
  ClickSettings(*w);  // the page is kept across the hide
  // Long enough for the slide to end but short of the next refresh, so the count is still 2 when
  // the window hides.
  AdvanceInFrames(std::chrono::milliseconds(300));

  w->TitleBar().CloseButton().PerformClick();
  platform.RunUntilIdle();
  EXPECT_FALSE(w->IsClosed());
  EXPECT_FALSE(w->IsShown());
  EXPECT_FALSE(status->Refreshing());
  EXPECT_EQ(platform.Deadline(), Native::kNoDeadline);  // no timer while hidden
  Advance(std::chrono::seconds(5));
  EXPECT_EQ(status->Refreshes(), 2);

  w->ShowMain();
  // One second after showing again the count is 3, not 8: the five seconds spent hidden are not
  // made up.
  Advance(std::chrono::seconds(1));
  EXPECT_TRUE(status->Refreshing());
  EXPECT_EQ(status->Refreshes(), 3);
  EXPECT_EQ(w->PageCarousel().SelectedIndex.Get(), 1);

  // The same window now closes for good, so the setting is looked at when the button is clicked,
  // not once when the window is made.
  AppSettings::Default().SetRunInBackground(false);
  w->TitleBar().CloseButton().PerformClick();
  platform.RunUntilIdle();
  EXPECT_TRUE(w->IsClosed());
  EXPECT_FALSE(status->Refreshing());
}

TEST_F(MainWindowTest, TheButtonStyleRefreshIsPostedOncePerCall) {
  auto w = Make();
  MainWindow::UpdateButtonStyle();  // no handler: nothing posted
  int raised = 0;
  const auto token = MainWindow::ButtonStyleChanged().Add([&] { ++raised; });
  Host::SetUiDispatcher([this](std::function<void()> call) { dispatcher.Post(std::move(call)); });
  std::thread other([] {
    MainWindow::UpdateButtonStyle();
    MainWindow::UpdateButtonStyle();
  });
  // After the join both calls have returned, so a count of 0 shows that the handlers were only
  // queued. It also lets this thread read the counter without a race.
  other.join();
  EXPECT_EQ(raised, 0);
  platform.RunUntilIdle();
  EXPECT_EQ(raised, 2);
  // The dispatcher function holds a pointer to this fixture, so it is taken out before the fixture
  // is destroyed.
  Host::SetUiDispatcher({});
  MainWindow::ButtonStyleChanged().Remove(token);
}

}  // namespace
}  // namespace Korvalin::Ui
