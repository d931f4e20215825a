// The settings drawer, the general page and the analog page on the headless backend with fake
// time: the build and handler order, each binding both ways, the theme and accent handler, the
// reset and its answers, whole numbers from the sliders, and the drawer's choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SettingsPanels/SettingsAnalog.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "native/sim/SimEnvironment.h"
#include "tests/TestFiles.h"
#include "SettingsPanels/SettingsDevices.h"
#include "SettingsPanels/SettingsGeneral.h"
#include "SettingsPanels/SettingsKeybindings.h"
#include "SettingsPanels/SettingsMemoryReading.h"
#include "SettingsPanels/SettingsOverlay.h"
#include "SettingsPanels/SettingsPanel.h"
#include "native/sim/SimTime.h"
#include "ui/App.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/headless/HeadlessPlatform.h"
#include "ui/kit/Dispatcher.h"
#include "ui/kit/Style.h"

namespace Korvalin::Ui {
namespace {

using namespace std::chrono_literals;

// Fixture for the tests below. One log takes setting changes, theme changes and runs of the
// binding writer, so a test can compare the order across all three; exit codes go to shutdowns
// instead. The settings, the current theme and the open message boxes are reached through static
// calls and so outlive a single test, which is why SetUp puts the theme in a known state and
// TearDown unhooks what the fixture added. Tests either build a page directly from Context() or
// put a panel in a window with Show(), then drive it through the headless platform.
class SettingsPagesTest : public Korvalin::Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    // Theme and style are set before the handlers are added, so nothing these two calls raise can
    // land in the log.
    App::ResetTheme();
    Style::Apply(BaseTheme::Dark, *AccentColor("DeepPurple"));
    themeToken_ = App::CurrentThemeChanged().Add([this] { log.push_back("theme changed"); });
    settingsToken_ = settings.PropertyChanged.Add(
        [this](const AppSettings&, const std::string& name) { log.push_back("stored " + name); });
    App::SetShutdownHandler([this](int code) { shutdowns.push_back(code); });
  }
  void TearDown() override {
    // Closing a box moves the next one to index 0, so the loop keeps taking the first. A box left
    // open here would still be counted by OpenCount() in the next test.
    while (MessageBox::OpenCount() > 0) {
      MessageBox::OpenBox(0)->Close();
      platform.RunUntilIdle();
    }
    // The shutdown handler and the two subscriptions capture this fixture. They have to go before
    // it is destroyed, or a later change would call into a dead object.
    App::SetShutdownHandler({});
    App::CurrentThemeChanged().Remove(themeToken_);
    settings.PropertyChanged.Remove(settingsToken_);
    WorkingFolderTest::TearDown();
  }

  // The writer callback reads ExportBindings at the moment it runs, not when the context is made.
  // The on or off in the log therefore shows whether the setting was already stored when the
  // writer was called.
  SettingsPageContext Context() {
    return SettingsPageContext{settings, false, [this] {
                                 log.push_back(std::string("write binds, export ") +
                                               (settings.ExportBindings() ? "on" : "off"));
                               }};
  }
  // A page or panel shown in a window of its own.
  template <typename T>
  T& Show(std::unique_ptr<T> content, float w = SettingsPanel::kDesignWidth, float h = SettingsPanel::kDesignHeight) {
    // The content is moved into the window, so the returned reference is good only while this
    // window lives. A second Show() in the same test replaces the window and ends the first
    // reference.
    window = std::make_unique<Window>(platform);
    window->Width.Set(w);
    window->Height.Set(h);
    T& ref = window->SetContent(std::move(content));
    window->Show();
    platform.RunUntilIdle();
    return ref;
  }
  // The clock moves first and the platform runs afterwards, so work that falls due within the step
  // is carried out before the call returns.
  void Advance(Native::Duration d) {
    Native::Sim::AdvanceTime(d);
    platform.RunUntilIdle();
  }
  static Point Centre(const Rect& b) { return {b.X + b.Width / 2, b.Y + b.Height / 2}; }

  // A reference to the shared settings object, not a copy: what a test sets here is what the pages
  // read, and what a page stores is visible here at once.
  AppSettings& settings = AppSettings::Default();
  std::vector<std::string> log;
  std::vector<int> shutdowns;
  // Members are destroyed in reverse order, so the window goes first, then the dispatcher, the
  // platform and last the fake clock. Keep the window below the platform it was built on.
  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};
  std::unique_ptr<Window> window;

 private:
  Event<>::Token themeToken_ = 0;
  uint64_t settingsToken_ = 0;
};

// --- General page

TEST_F(SettingsPagesTest, TheGeneralPageBuildsInOrderAndAppliesTheStoredThemeTwice) {
  settings.SetAppTheme("light");  // anything but "Dark" exactly is Light
  settings.SetAppAccent("Teal");
  // Turned on before the build, so the page starts with the override in force. That gives the
  // restart notice a chance to appear wrongly, which the OpenCount() check below rules out.
  settings.SetXinputOverride(true);
  // The three setters above also write to the log; from here on it holds only what the build
  // causes.
  log.clear();
  SettingsPageContext context = Context();
  SettingsGeneral page(context);

  // The stored "light" is rewritten as "Light", hence one store of AppTheme. The accent is already
  // "Teal", so selecting it applies the theme a second time but stores nothing, and no "stored
  // AppAccent" appears.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "write binds, export on",  // the export switch's first checked state
                     "stored AppTheme",         // the theme selected, no accent yet
                     "theme changed",
                     "theme changed",  // the accent selected
                 }));
  EXPECT_EQ(settings.AppTheme(), "Light");
  EXPECT_EQ(page.ComboTheme().SelectedIndex.Get(), 1);
  EXPECT_EQ(page.ComboAccent().ItemText(page.ComboAccent().SelectedIndex.Get()), "Teal");
  EXPECT_EQ(App::CurrentTheme().Base, BaseTheme::Light);
  EXPECT_EQ(App::CurrentTheme().Primary, *AccentColor("Teal"));
  EXPECT_EQ(App::CurrentTheme().Secondary, *AccentColor("Teal"));
  EXPECT_EQ(Style::Base(), BaseTheme::Light);
  EXPECT_EQ(MessageBox::OpenCount(), 0u) << "no restart notice while the page is built";
  EXPECT_TRUE(page.PageBuilt());
  EXPECT_EQ(page.TextVersion().Text.Get(), SettingsGeneral::VersionLine());
  const std::string version = SettingsGeneral::VersionLine();
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(version.rfind("Tallyrig Version ", 0), 0u);
  // The prefix has no dot of its own, so two dots mean a version shaped like 1.2.3.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << "three fields";
  EXPECT_FALSE(page.CheckAutoUpdate().IsVisible.Get());
  EXPECT_EQ(page.ComboAccent().ItemCount(), 19u);
  EXPECT_EQ(page.ComboAccent().ItemText(0), "Red");
  EXPECT_EQ(page.ComboAccent().ItemText(18), "BlueGrey");
}

TEST_F(SettingsPagesTest, TheGeneralPageSwitchesFollowTheirSettingsBothWays) {
  // Pointers to the box accessor, the getter and the setter of one switch, so the same loop can
  // check both directions for each row. The three in a row must belong to the same setting.
  struct Case {
    CheckBox& (SettingsGeneral::*box)() const;
    bool (AppSettings::*get)() const;
    void (AppSettings::*set)(bool);
  };
  const Case cases[] = {
      {&SettingsGeneral::CheckExportBindings, &AppSettings::ExportBindings, &AppSettings::SetExportBindings},
      {&SettingsGeneral::CheckRunInBackground, &AppSettings::RunInBackground, &AppSettings::SetRunInBackground},
      {&SettingsGeneral::CheckHideAtStartup, &AppSettings::HideAtStartup, &AppSettings::SetHideAtStartup},
      {&SettingsGeneral::CheckEnableLogging, &AppSettings::EnableLogging, &AppSettings::SetEnableLogging},
      {&SettingsGeneral::CheckAutoUpdate, &AppSettings::AutoUpdate, &AppSettings::SetAutoUpdate},
      {&SettingsGeneral::CheckOverrideXinput, &AppSettings::XinputOverride, &AppSettings::SetXinputOverride},
  };
  SettingsPageContext context = Context();
  SettingsGeneral page(context);
  // Through a local reference: GCC 12's undefined-behaviour check misreads a member-function
  // pointer called on a reference member of the fixture.
  AppSettings& record = settings;
  for (const Case& c : cases) {
    CheckBox& box = (page.*c.box)();
    // The starting value is read, not assumed, so the loop works for switches that default to on
    // as well as to off, and it leaves each setting as it found it.
    const bool initial = (record.*c.get)();
    EXPECT_EQ(box.IsChecked.Get(), initial) << box.Name;
    // First direction: the box changes the setting. The setter call further down then restores the
    // value, and the box has to follow it back.
    box.Toggle();
    EXPECT_EQ((record.*c.get)(), !initial) << box.Name;
    (record.*c.set)(initial);
    EXPECT_EQ(box.IsChecked.Get(), initial) << box.Name;
  }
  // The library list: its index both ways, enabled only while the override is on.
  EXPECT_FALSE(page.ComboXinputDll().IsEnabled.Get());
  settings.SetXinputOverride(true);
  EXPECT_TRUE(page.ComboXinputDll().IsEnabled.Get());
  page.ComboXinputDll().SelectedIndex.Set(2);
  EXPECT_EQ(settings.XinputDll(), 2);
  settings.SetXinputDll(1);
  EXPECT_EQ(page.ComboXinputDll().SelectedIndex.Get(), 1);
  settings.SetXinputOverride(false);
  EXPECT_FALSE(page.ComboXinputDll().IsEnabled.Get());
  EXPECT_EQ(settings.XinputDll(), 1) << "switching the override off keeps the stored library";
  // A hand-edited library out of range shows as the last item; picking that item stores it.
  settings.SetXinputOverride(true);
  settings.SetXinputDll(9);
  EXPECT_EQ(page.ComboXinputDll().SelectedIndex.Get(), 2);
  // With 9 stored the list already shows index 2, so picking that row changes no index. The pick
  // event is raised by itself to show that it alone is enough to replace 9 with 2.
  page.ComboXinputDll().ItemPicked.Raise(2);
  EXPECT_EQ(settings.XinputDll(), 2);
  settings.SetXinputOverride(false);
  // Turning the override on after the build brings up the restart notice, and this test does so
  // along the way. The boxes are closed here because the notice is not what it checks.
  while (MessageBox::OpenCount() > 0) {
    MessageBox::OpenBox(0)->Close();
    platform.RunUntilIdle();
  }
}

TEST_F(SettingsPagesTest, TheExportSwitchRunsTheWriterAfterStoringEitherWay) {
  SettingsPageContext context = Context();
  SettingsGeneral page(context);
  // Building the page already ran the writer once; that entry is dropped so the log starts with
  // the first toggle.
  log.clear();
  page.CheckExportBindings().Toggle();
  page.CheckExportBindings().Toggle();
  // The export starts on, so the first toggle turns it off. Were the writer run before the store,
  // its first line would still say "on".
  EXPECT_EQ(log, (std::vector<std::string>{"stored ExportBindings", "write binds, export off", "stored ExportBindings",
                                           "write binds, export on"}));
}

TEST_F(SettingsPagesTest, CheckingTheXinputOverrideAfterTheBuildShowsTheRestartNoticeOnce) {
  SettingsPageContext context = Context();
  SettingsGeneral page(context);
  // The override is off by default, so this toggle checks the box, and the page is already built,
  // so the notice is due.
  page.CheckOverrideXinput().Toggle();
  platform.RunUntilIdle();
  ASSERT_EQ(MessageBox::OpenCount(), 1u);
  MessageBox* box = MessageBox::OpenBox(0);
  EXPECT_EQ(box->MessageText().Text.Get(), SettingsGeneral::kXinputNotice);
  EXPECT_EQ(box->Title.Get(), "Notice");
  EXPECT_TRUE(box->OkButton().IsVisible.Get());
  box->OnOkClick();
  platform.RunUntilIdle();
  page.CheckOverrideXinput().Toggle();  // unchecked: no notice
  // Choosing another library is tried as well and must not bring the notice back; the count below
  // covers both this and the unchecking.
  page.ComboXinputDll().SelectedIndex.Set(1);
  platform.RunUntilIdle();
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
}

TEST_F(SettingsPagesTest, ChoosingAThemeOrAccentStoresAppliesAndColoursTheTitleBar) {
  // A real main window is needed because the title bar colour is checked on it. It is not
  // connected to the page directly; it follows the theme change the page raises.
  MainWindow main(platform, MainWindow::PlaceholderPages);
  SettingsPageContext context = Context();
  SettingsGeneral page(context);
  struct Case {
    const char* accent;
    uint32_t title;
  };
  // Yellow, Lime and Amber share one title bar colour, 0xFF9800, while the theme and the style
  // keep the chosen accent itself. The loop checks both, so the substitute must stay confined to
  // the title bar.
  const Case cases[] = {{"Yellow", 0xFF9800}, {"Lime", 0xFF9800}, {"Amber", 0xFF9800}, {"Teal", 0x009688},
                        {"Red", 0xF44336}};
  for (const Case& c : cases) {
    log.clear();
    // The list shows the accents in the order of Accents(), so the distance from its beginning is
    // the index to select.
    page.ComboAccent().SelectedIndex.Set(static_cast<int>(
        std::find_if(Accents().begin(), Accents().end(), [&](const Accent& a) { return a.Name == c.accent; }) -
        Accents().begin()));
    EXPECT_EQ(settings.AppAccent(), c.accent);
    EXPECT_EQ(App::CurrentTheme().Primary, *AccentColor(c.accent)) << c.accent;
    EXPECT_EQ(App::CurrentTheme().Secondary, *AccentColor(c.accent)) << c.accent;
    EXPECT_EQ(Style::AccentColor(), *AccentColor(c.accent)) << c.accent;
    EXPECT_EQ(*main.TitleBar().MainBackground().Background.Get(), Color::FromRgb(c.title)) << c.accent;
    // One store followed by one theme change: the setting is already up to date when theme
    // handlers run, and a single choice does not apply the theme twice as the build does.
    EXPECT_EQ(log, (std::vector<std::string>{"stored AppAccent", "theme changed"})) << c.accent;
  }
  page.ComboTheme().SelectedIndex.Set(1);
  EXPECT_EQ(settings.AppTheme(), "Light");
  EXPECT_EQ(App::CurrentTheme().Base, BaseTheme::Light);
  EXPECT_EQ(Style::Base(), BaseTheme::Light);
  // Red was the last accent in the loop, and changing the base theme must leave it alone.
  EXPECT_EQ(App::CurrentTheme().Primary, *AccentColor("Red")) << "the accent stays";
  EXPECT_EQ(*main.Background.Get(), ThemeColorsOf(BaseTheme::Light).Background);
  EXPECT_TRUE(std::filesystem::exists(Work() / "settings.json")) << "each choice is saved";
  page.ComboTheme().SelectedIndex.Set(0);
  EXPECT_EQ(settings.AppTheme(), "Dark");
  EXPECT_EQ(Style::Base(), BaseTheme::Dark);
}

TEST_F(SettingsPagesTest, AnUnknownAccentShowsAsDeepPurpleAndIsNotWrittenBack) {
  settings.SetAppAccent("NoSuchColour");
  SettingsPageContext context = Context();
  SettingsGeneral page(context);
  ComboBox& accent = page.ComboAccent();
  EXPECT_EQ(accent.ItemText(accent.SelectedIndex.Get()), "DeepPurple");
  EXPECT_EQ(App::CurrentTheme().Primary, *AccentColor("DeepPurple"));
  // The fallback is for display and theme only. The unknown name stays in the settings until the
  // user picks an accent.
  EXPECT_EQ(settings.AppAccent(), "NoSuchColour");
  page.ComboTheme().SelectedIndex.Set(1);  // another theme keeps the stored name too
  EXPECT_EQ(settings.AppAccent(), "NoSuchColour");
  accent.SelectedIndex.Set(0);  // the user's own choice is stored
  EXPECT_EQ(settings.AppAccent(), "Red");
  // The list was already showing DeepPurple at index 3 as the fallback. Going through Red first
  // makes selecting it a real change, which is then stored under its own name.
  accent.SelectedIndex.Set(3);
  EXPECT_EQ(settings.AppAccent(), "DeepPurple");
}

TEST_F(SettingsPagesTest, OnlyYesResetsEverySettingSavesAndEndsTheProgram) {
  enum class Answer { Yes, No, Close };
  // Yes comes last because it is the answer that changes the settings. The values are set again in
  // each round, so no round depends on the one before.
  for (Answer answer : {Answer::No, Answer::Close, Answer::Yes}) {
    SCOPED_TRACE(static_cast<int>(answer));
    settings.SetAppTheme("Light");
    settings.SetRunInBackground(true);
    // Switched off so that the reset has to turn it back on, which is what makes the writer run in
    // the Yes round.
    settings.SetExportBindings(false);
    settings.SetCursorSpeed(25);
    shutdowns.clear();
    SettingsPageContext context = Context();
    SettingsGeneral page(context);
    // Removed after the setters and the build, which may have saved the file. If it exists again
    // after Yes, the reset wrote it.
    std::filesystem::remove(Work() / "settings.json");
    log.clear();
    page.ButtonResetAll().PerformClick();
    platform.RunUntilIdle();
    ASSERT_EQ(MessageBox::OpenCount(), 1u);
    MessageBox* box = MessageBox::OpenBox(0);
    EXPECT_EQ(box->MessageText().Text.Get(), SettingsGeneral::kResetQuestion);
    EXPECT_EQ(box->Title.Get(), "Warning");
    if (answer == Answer::Yes) box->OnYesClick();
    if (answer == Answer::No) box->OnNoClick();
    if (answer == Answer::Close) box->Close();
    platform.RunUntilIdle();
    if (answer != Answer::Yes) {
      // Both No and closing the box must leave no trace: no setting stored, no writer run and no
      // shutdown.
      EXPECT_TRUE(log.empty());
      EXPECT_TRUE(shutdowns.empty());
      EXPECT_TRUE(settings.RunInBackground());
      EXPECT_EQ(settings.CursorSpeed(), 25);
      continue;
    }
    EXPECT_EQ(shutdowns, std::vector<int>{0});
    EXPECT_EQ(settings.AppTheme(), "Dark");
    EXPECT_FALSE(settings.RunInBackground());
    EXPECT_EQ(settings.CursorSpeed(), 16);
    EXPECT_TRUE(std::filesystem::exists(Work() / "settings.json"));
    // The switches follow the reset; the export coming back on runs the writer; the theme
    // lists are not reloaded.
    EXPECT_FALSE(page.CheckRunInBackground().IsChecked.Get());
    EXPECT_TRUE(page.CheckExportBindings().IsChecked.Get());
    EXPECT_NE(std::find(log.begin(), log.end(), "write binds, export on"), log.end());
    // Index 1 is Light, so the list still shows the old theme although the stored one is Dark
    // again. The program is ending, and this pins that the list is left as it is.
    EXPECT_EQ(page.ComboTheme().SelectedIndex.Get(), 1);
  }
}

// The reset ends the program at once: the bindings, their file and the add-on file must agree
// before it does, and the stamp must tell the next start that the add-on file is current.
TEST_F(SettingsPagesTest, AResetLeavesTheBindingsTheirFileAndTheAddonConsistentBeforeTheProgramEnds) {
  // The clock is fixed so the stamp can be compared with an exact tick value further down.
  Native::Sim::SetLocalNow({638'000'000'000'000'000, 0});
  // Style 2 with one key moved to F12 differs from the style 0 defaults the reset must produce, so
  // the comparisons below cannot pass by leaving things as they were.
  Keybindings::BindManager::ResetDefaults(2);
  settings.SetCustomBindings(true);
  const auto defaults = Keybindings::Defaults::KeybindStyles::GetDefault(0);
  Keybindings::BindManager::SetKey(defaults.front().BindType, Input::Key::F12);
  // Copies taken while the writer runs. Looking at the state only at the end would hide a writer
  // that ran too early and was followed by the right values.
  struct AtWrite {
    std::vector<Keybindings::Keybind> bindings;
    std::string file;
    int64_t stamp;
    bool customBindings;
  };
  std::vector<AtWrite> writes;
  SettingsPageContext context{settings, false, [&] {
                                writes.push_back({Keybindings::BindManager::BindingsInForce(),
                                                  Testing::ReadFile(Keybindings::BindManager::KeybindsFile()),
                                                  settings.BindingsModified().ticks, settings.CustomBindings()});
                              }};
  size_t writesAtShutdown = 0;
  // Replaces the fixture's handler for this test. It notes how many writes had happened when the
  // program was told to end, so a later write cannot stand in for a missing earlier one.
  App::SetShutdownHandler([&](int code) {
    writesAtShutdown = writes.size();
    shutdowns.push_back(code);
  });
  SettingsGeneral page(context);
  page.ButtonResetAll().PerformClick();
  platform.RunUntilIdle();
  ASSERT_EQ(MessageBox::OpenCount(), 1u);
  // Drops the writes made while the page was built, leaving those caused by the answer.
  writes.clear();
  MessageBox::OpenBox(0)->OnYesClick();
  platform.RunUntilIdle();
  ASSERT_EQ(shutdowns, std::vector<int>{0});
  // What the last write before the end saw.
  ASSERT_GT(writesAtShutdown, 0u);
  // With three writes before the shutdown, for example, this is writes[2]. The assertion above
  // keeps the index from wrapping around at zero.
  const AtWrite& last = writes[writesAtShutdown - 1];
  EXPECT_EQ(last.bindings, defaults);
  EXPECT_FALSE(last.customBindings);
  EXPECT_EQ(Keybindings::BindManager::CurrentBindings(), defaults);
  EXPECT_EQ(last.file, Keybindings::BindManager::Serialize({defaults}));
  EXPECT_EQ(last.stamp, 638'000'000'000'000'000) << "stamped after the reset cleared it";
  EXPECT_EQ(settings.ModifierStyle(), 0);
}

TEST_F(SettingsPagesTest, AResetAnswerArrivingAfterThePageIsGoneDoesNothing) {
  settings.SetRunInBackground(true);
  {
    // Page and context live only inside this block while the message box stays open beyond it. The
    // answer given afterwards must not reach the destroyed page or reset anything.
    SettingsPageContext context = Context();
    SettingsGeneral page(context);
    page.ButtonResetAll().PerformClick();
    platform.RunUntilIdle();
  }
  ASSERT_EQ(MessageBox::OpenCount(), 1u);
  MessageBox::OpenBox(0)->OnYesClick();
  platform.RunUntilIdle();
  EXPECT_TRUE(settings.RunInBackground());
  EXPECT_TRUE(shutdowns.empty());
}

// --- Analog page

TEST_F(SettingsPagesTest, EachSliderStoresWholeNumbersWithinItsRangeAndOnlyOnAChange) {
  struct Case {
    int32_t (*get)(const AppSettings&);
  };
  // The order must match SliderRows(), since both are read with the same index: left trigger,
  // right trigger, deadzone, speed, curve.
  const Case reads[] = {
      {[](const AppSettings& s) -> int32_t { return s.TriggerThresholdLeft(); }},
      {[](const AppSettings& s) -> int32_t { return s.TriggerThresholdRight(); }},
      {[](const AppSettings& s) -> int32_t { return s.CursorDeadzone(); }},
      {[](const AppSettings& s) -> int32_t { return s.CursorSpeed(); }},
      {[](const AppSettings& s) -> int32_t { return s.CursorCurve(); }},
  };
  SettingsPageContext context = Context();
  SettingsAnalog page(context);
  for (size_t i = 0; i < SettingsAnalog::kSliderCount; ++i) {
    const auto& row = SettingsAnalog::SliderRows()[i];
    Slider& slider = page.SliderAt(i);
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(slider.Name, row.Name);
    EXPECT_EQ(slider.Minimum.Get(), row.Minimum);
    EXPECT_EQ(slider.Maximum.Get(), row.Maximum);
    EXPECT_EQ(slider.Tooltip.Get(), row.Tooltip);
    EXPECT_EQ(page.ValueText(i).Text.Get(), std::to_string(reads[i].get(settings)));
    // Past either end the stored value stops at the limit. For the left trigger, whose maximum is
    // 250, setting 300 stores 250.
    slider.Value.Set(row.Maximum + 50);
    EXPECT_EQ(reads[i].get(settings), row.Maximum);
    slider.Value.Set(row.Minimum - 50);
    EXPECT_EQ(reads[i].get(settings), row.Minimum);
    // A drag between whole numbers stores only when the nearest one changes.
    log.clear();
    slider.Value.Set(row.Minimum + 0.2);
    slider.Value.Set(row.Minimum + 0.4);
    EXPECT_TRUE(log.empty());
    // With a minimum of 1, the steps 1.2 and 1.4 round to the 1 already stored. 1.6 rounds to 2
    // and is stored; 2.4 also rounds to 2 and is not, so the log holds one entry.
    slider.Value.Set(row.Minimum + 0.6);
    slider.Value.Set(row.Minimum + 1.4);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(reads[i].get(settings), row.Minimum + 1);
    EXPECT_EQ(page.ValueText(i).Text.Get(), std::to_string(static_cast<int>(row.Minimum) + 1));
  }
}

TEST_F(SettingsPagesTest, StoredValuesOutsideASlidersRangeShowClampedAndStayStored) {
  settings.SetTriggerThresholdLeft(255);
  settings.SetCursorCurve(0);
  settings.SetCursorDeadzone(500);
  // Cleared after the setters so that an entry below could come only from the build writing a
  // clamped value back.
  log.clear();
  SettingsPageContext context = Context();
  SettingsAnalog page(context);
  EXPECT_EQ(page.SliderLeftTrigger().Value.Get(), 250);
  EXPECT_EQ(page.SliderCurve().Value.Get(), 1);
  EXPECT_EQ(page.SliderDeadzone().Value.Get(), 100);
  EXPECT_EQ(page.ValueText(0).Text.Get(), "250");
  EXPECT_TRUE(log.empty());
  // The slider shows 250 but the setting keeps 255: opening the page must not alter a value the
  // user has not touched.
  EXPECT_EQ(settings.TriggerThresholdLeft(), 255);
  EXPECT_EQ(settings.CursorCurve(), 0);
  EXPECT_EQ(settings.CursorDeadzone(), 500);
}

TEST_F(SettingsPagesTest, TheAnalogSwitchesAndModeFollowTheirSettingsAndAResetMovesEveryControl) {
  SettingsPageContext context = Context();
  SettingsAnalog page(context);
  EXPECT_EQ(page.TouchpadModeCombo().ItemText(0), "Left/Right Click");
  EXPECT_EQ(page.TouchpadModeCombo().ItemText(1), "Share/Options");
  page.TouchpadModeCombo().SelectedIndex.Set(1);
  EXPECT_EQ(settings.TouchpadMode(), 1);
  page.TouchpadCheck().Toggle();
  EXPECT_FALSE(settings.EnableTouchpad());
  page.HardwareMouseCheck().Toggle();
  EXPECT_TRUE(settings.InputHardwareMouse());
  // None of these five values is a default, so the checks after Reset() show that the sliders
  // really moved.
  settings.SetTriggerThresholdLeft(30);
  settings.SetTriggerThresholdRight(200);
  settings.SetCursorDeadzone(50);
  settings.SetCursorSpeed(3);
  settings.SetCursorCurve(9);
  EXPECT_EQ(page.SliderRightTrigger().Value.Get(), 200);
  EXPECT_EQ(page.SliderSpeed().Value.Get(), 3);

  settings.Reset();
  // In slider order: both trigger thresholds, deadzone, speed, curve.
  const double defaults[] = {80, 80, 20, 16, 4};
  for (size_t i = 0; i < SettingsAnalog::kSliderCount; ++i) {
    EXPECT_EQ(page.SliderAt(i).Value.Get(), defaults[i]) << i;
    EXPECT_EQ(page.ValueText(i).Text.Get(), std::to_string(static_cast<int>(defaults[i]))) << i;
  }
  EXPECT_TRUE(page.TouchpadCheck().IsChecked.Get());
  EXPECT_EQ(page.TouchpadModeCombo().SelectedIndex.Get(), 0);
  EXPECT_FALSE(page.HardwareMouseCheck().IsChecked.Get());
}

// --- The drawer

TEST_F(SettingsPagesTest, TheDrawerBuildsItsSixEntriesAndPagesAndStartsOnTheGeneralPage) {
  settings.SetAppAccent("Yellow");  // its theme changes, raised while building, miss the panel
  auto& panel = Show(std::make_unique<SettingsPanel>(Context()));
  const char* titles[] = {"Tallyrig", "Controllers", "Keybindings", "Analog Inputs", "Overlay", "Memory Reading"};
  ASSERT_EQ(panel.DrawerList().ItemCount(), 6u);
  ASSERT_EQ(panel.PageCarousel().PageCount(), 6u);
  // List entries and carousel pages are paired by index alone, so a new page must be added at the
  // same place in both. The casts below pin which page belongs to which entry.
  for (size_t i = 0; i < 6; ++i) {
    auto* text = dynamic_cast<TextBlock*>(panel.DrawerList().Item(i));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text.Get(), titles[i]);
  }
  EXPECT_NE(dynamic_cast<SettingsGeneral*>(panel.PageCarousel().Page(0)), nullptr);
  EXPECT_NE(dynamic_cast<SettingsAnalog*>(panel.PageCarousel().Page(3)), nullptr);
  EXPECT_NE(dynamic_cast<SettingsKeybindings*>(panel.PageCarousel().Page(2)), nullptr);
  EXPECT_NE(dynamic_cast<SettingsMemoryReading*>(panel.PageCarousel().Page(5)), nullptr);
  EXPECT_NE(dynamic_cast<SettingsDevices*>(panel.PageCarousel().Page(1)), nullptr);
  EXPECT_NE(dynamic_cast<SettingsOverlay*>(panel.PageCarousel().Page(4)), nullptr);
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 0);
  // The general page is shown without any entry being selected in the list.
  EXPECT_EQ(panel.DrawerList().SelectedIndex.Get(), -1);
  EXPECT_FALSE(panel.LeftDrawer().IsOpen.Get());
  EXPECT_FALSE(panel.NavDrawerSwitch().IsChecked.Get());
  EXPECT_EQ(*panel.MenuIcon().Fill.Get(), Color::FromRgb(0xFFFFFF)) << "white until the first theme change";
  EXPECT_EQ(panel.MenuIcon().Data.Get(), SettingsPanel::kMenuIconData);
  for (const char* name : {"LeftDrawer", "DrawerList", "PART_AppBarContainer", "NavDrawerSwitch", "MenuIcon",
                           "mainScroller", "PageCarousel", "Root"})
    EXPECT_NE(panel.FindName(name), nullptr) << name;

  // A theme change recolours the icon to contrast with the app bar.
  App::SetCurrentTheme({BaseTheme::Dark, *AccentColor("Yellow"), *AccentColor("Yellow")});
  App::InvokeThemeChanged();
  EXPECT_EQ(*panel.MenuIcon().Fill.Get(), AccentForeground(*AccentColor("Yellow")));
  EXPECT_NE(*panel.MenuIcon().Fill.Get(), Color::FromRgb(0xFFFFFF));
}

TEST_F(SettingsPagesTest, ChoosingAnEntryShowsItsPageScrolledToTheTopAndClosesTheDrawer) {
  auto& panel = Show(std::make_unique<SettingsPanel>(Context()));
  ListBox& list = panel.DrawerList();
  // Goes through real clicks: open the drawer with its button, let 300 ms pass, then click the
  // row. The row's position is asked for only after that wait.
  auto choose = [&](int index) {
    platform.Click(*window, Centre(panel.NavDrawerSwitch().Bounds()));
    EXPECT_TRUE(panel.LeftDrawer().IsOpen.Get());
    Advance(300ms);
    platform.Click(*window, Centre(list.RowRect(static_cast<size_t>(index))));
    Advance(300ms);
  };
  struct Case {
    int index;
    ScrollBarVisibility bar;
  };
  // Page 5 turns the scroll bar off and page 1 after it must bring it back. Choosing page 1 twice
  // shows that an entry still scrolls to the top and closes the drawer when the page itself does
  // not change.
  const Case cases[] = {{3, ScrollBarVisibility::Auto},
                        {5, ScrollBarVisibility::Disabled},
                        {1, ScrollBarVisibility::Auto},
                        {1, ScrollBarVisibility::Auto}};  // the page already shown
  for (const Case& c : cases) {
    // Scrolled away from the top each time, so an offset of 0 afterwards is the work of the
    // choice.
    panel.MainScroller().VerticalOffset.Set(40);
    choose(c.index);
    EXPECT_EQ(list.SelectedIndex.Get(), c.index);
    EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), c.index);
    EXPECT_EQ(panel.MainScroller().VerticalOffset.Get(), 0);
    EXPECT_EQ(panel.MainScroller().VerticalScrollBarVisibility.Get(), c.bar) << c.index;
    EXPECT_FALSE(panel.LeftDrawer().IsOpen.Get());
    EXPECT_FALSE(panel.NavDrawerSwitch().IsChecked.Get());
  }
  // The drawer closed by itself (Escape) clears the button.
  panel.NavDrawerSwitch().PerformClick();
  panel.LeftDrawer().IsOpen.Set(false);
  EXPECT_FALSE(panel.NavDrawerSwitch().IsChecked.Get());
}

TEST_F(SettingsPagesTest, OnlyAFocusedListSwitchesAndOnlyEnterOrSpaceReleasedDo) {
  auto& panel = Show(std::make_unique<SettingsPanel>(Context()));
  ListBox& list = panel.DrawerList();
  // Closed: the list cannot hold focus, so a release over it changes nothing.
  list.SelectedIndex.Set(3);
  EXPECT_FALSE(list.Focus());
  // The handler is called directly, once with the unfocused list and once with null. Entry 3 is
  // selected, yet the page must stay at 0 in both cases.
  panel.DrawerSelectionChanged(&list);
  panel.DrawerSelectionChanged(nullptr);
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 0);

  panel.NavDrawerSwitch().PerformClick();
  Advance(300ms);
  ASSERT_TRUE(list.Focus());
  // Sends a key release alone, since it is the release that confirms a choice.
  auto up = [&](int vk) {
    KeyEvent e;
    e.Down = false;
    e.VirtualKey = vk;
    platform.Key(*window, e);
  };
  KeyEvent down;
  down.VirtualKey = kKeyDown;
  platform.Key(*window, down);  // the arrow moves the choice only
  up(kKeyDown);
  // The selection moved from 3 to 4 while the page stayed at 0: browsing with the arrows does not
  // switch pages.
  EXPECT_EQ(list.SelectedIndex.Get(), 4);
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 0);
  EXPECT_TRUE(panel.LeftDrawer().IsOpen.Get());
  up('A');
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 0);
  up(kKeyEnter);
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 4);
  EXPECT_FALSE(panel.LeftDrawer().IsOpen.Get());

  panel.NavDrawerSwitch().PerformClick();
  Advance(300ms);
  ASSERT_TRUE(list.Focus());
  // Set from code with the drawer open, which moves the selection; the space bar release then
  // confirms it.
  list.SelectedIndex.Set(2);
  up(kKeySpace);
  EXPECT_EQ(panel.PageCarousel().SelectedIndex.Get(), 2);
  EXPECT_FALSE(panel.LeftDrawer().IsOpen.Get());
}

// The drawer is off screen when the window opens: it is built afterwards (CompleteBuild), or by
// the settings button before it slides there, and takes the theme in effect.
TEST_F(SettingsPagesTest, TheMainWindowsSettingsPageIsTheDrawerBuiltAfterTheWindow) {
  AppSettings::Default().SetAppAccent("Amber");  // a light accent: the menu icon turns dark
  // A new main window for each of the two ways to build the drawer, because a window builds it
  // once and the second way would find it already there.
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "settings button" : "CompleteBuild");
    MainWindow main(platform, MainWindow::DefaultPages);
    EXPECT_EQ(main.FindName<SettingsPanel>("SettingsPanel"), nullptr);
    EXPECT_EQ(main.PageCarousel().PageCount(), 1u);
    if (byButton)
      main.SettingsButtonPressed();
    else
      main.CompleteBuild();
    auto* panel = main.FindName<SettingsPanel>("SettingsPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(main.PageCarousel().Page(1), panel);
    // The button also moves to the settings page, whereas CompleteBuild adds it in the background
    // and leaves the first page showing.
    EXPECT_EQ(main.PageCarousel().SelectedIndex.Get(), byButton ? 1 : 0);
    // No theme change is raised here after the panel is built, so the icon must have taken the
    // contrast colour from the theme already in effect.
    EXPECT_EQ(panel->MenuIcon().Fill.Get(), AccentForeground(*AccentColor("Amber")));
    EXPECT_NE(panel->MenuIcon().Fill.Get(), Color::FromRgb(0xFFFFFF));
    main.CompleteBuild();  // once only
    EXPECT_EQ(main.PageCarousel().PageCount(), 2u);
  }
}

}  // namespace
}  // namespace Korvalin::Ui
