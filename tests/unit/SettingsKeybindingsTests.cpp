// The keybindings page over the headless backend with fake time, the real bindings store and
// the real ConsolePort writer (a stand-in game with the add-on's file beside it): the build
// and what it leaves alone, the layout, the custom-bindings, reset, modifier-style and
// icon-style flows with the "keybinds.json" and add-on bytes they leave, the highlight and
// the double tap that asks for a key, a binding changed on another thread, the sync text;
// and the pure rules of the rows, the button pictures and the kit's double tap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "ConsolePort/BindDictionary.h"
#include "ConsolePort/BindWriter.h"
#include "Controllers/ButtonTables.h"
#include "Controllers/ControllerManager.h"
#include "SettingsPanels/SettingsKeybindings.h"
#include "settings/AppSettings.h"
#include "base/Resources.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "game/ProcessManager.h"
#include "native/ProcessList.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimInput.h"
#include "native/sim/SimProcess.h"
#include "tests/TestFiles.h"
#include "tests/unit/BindWriterTestSupport.h"
#include "tests/unit/UiKitTestSupport.h"
#include "ui/ButtonPictures.h"

namespace Korvalin::Ui::Testing {
namespace {

namespace fs = std::filesystem;
namespace Sim = Native::Sim;
namespace VM = ViewModels::SettingsKeybindingsViewModel;
using ConsolePort::BindDictionary;
using ConsolePort::BindWriter;
using Controllers::ControllerManager;
using Controllers::GamepadButton;
using Input::Key;
using Keybindings::BindManager;
using Keybindings::Defaults;
using Keybindings::Keybind;
using Korvalin::Testing::ReadFile;
using Korvalin::Testing::WriteFile;

// Tests put this text in the add-on's file before a step; finding it unchanged afterwards shows
// that the writer did not run.
constexpr char kShipped[] = "-- shipped with the add-on\n";

// The current folder, the simulated process and clock, the settings and the bindings store belong
// to the process, not to the fixture, so the constructor brings what it relies on to a known
// start. Tests change a setting, a control or the store, let fake time pass with Step or Steps,
// then compare the page, "keybinds.json" and the add-on's file with what the helpers below expect.
class SettingsKeybindingsTest : public UiKitTest {
 protected:
  SettingsKeybindingsTest() {
    root = fs::temp_directory_path() / ("korvalin-keybindings-page-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "game");
    previousDir = fs::current_path();
    fs::current_path(root);  // "keybinds.json" lands here
    addon = BindWriter::AddonFilePath(root / "game");
    fs::create_directories(addon.parent_path());
    WriteFile(addon, kShipped);

    Sim::ResetProcesses();
    Sim::ResetInput();
    Sim::VirtualProcess p;
    p.name = "Wow";
    p.mainModule = root / "game" / "Wow.exe";
    p.window = Sim::CreateWindow();
    // The module path places the game in root/game, the folder that addon was derived from, so the
    // writer's target is the file the tests read.
    WorldOfWarcraft::ProcessManager::SetGameProcess(Native::OpenProcessById(Sim::AddProcess(p)));
    // Every stamp is a day ahead of the files' real write times, so each flow rewrites.
    Sim::SetUtcOffsetMinutes(0);
    const auto now = Native::GetLocalNow();
    stampTicks = now.localTicks + DateTime::TicksPerDay;
    Sim::SetLocalNow({stampTicks, 0});

    BindWriter::Start();
    ControllerManager::SetController(nullptr);
    // The store is shared, so a test may find another's bindings in it. The reset itself saves,
    // which is why the chords are then finished and the file and the stamp cleared: later checks
    // that nothing was written need a clean start.
    BindManager::ResetDefaults(0);
    FinishChords();
    fs::remove(BindManager::KeybindsFile());
    settings().SetBindingsModified(DateTime{});
  }
  ~SettingsKeybindingsTest() override {
    // The order matters: the page goes before the services it listens to, and the chords end while
    // fake time can still be moved and the writer still runs. The current folder is restored
    // before root is deleted, so the process is not left in a folder that is gone.
    page.reset();
    window.reset();
    FinishChords();
    BindWriter::Stop();
    WorldOfWarcraft::ProcessManager::SetGameProcess(nullptr);
    Sim::ResetEnvironment();
    fs::current_path(previousDir);
    fs::remove_all(root);
  }

  static AppSettings& settings() { return AppSettings::Default(); }

  // MakeWindow takes the page over and leaves a plain pointer to it in page_, which is valid until
  // the window is reset or replaced. The layout checks count on the width of 300.
  void Build() {
    auto content = std::make_unique<SettingsKeybindings>(shell);
    page = nullptr;
    window = MakeWindow(std::move(content), 300, 490, &page_);
  }
  SettingsKeybindings& Page() { return *page_; }

  // Fake time for the UI. A reload chord's thread ends after 100 ms of it; the short settle
  // keeps an advance over its end from waiting long for a thread that is gone.
  void Step(Native::Duration d) {
    Sim::AdvanceTime(d, std::chrono::milliseconds(100));
    platform.RunUntilIdle();
  }
  // Slices of at most 10 ms let a fade go through its stages instead of jumping to its end. The
  // last slice is cut to fit: 25 ms become 10, 10 and 5.
  void Steps(Native::Duration d) {
    for (Native::Duration done{}; done < d; done += 10ms) Step(std::min<Native::Duration>(10ms, d - done));
  }
  // Moves fake time on until every reload chord started so far has been sent (a chord's
  // thread may not have begun its first pause yet when this starts).
  void FinishChords() {
    // WaitForChords blocks, yet the chords pause on fake time that this thread has to move, so the
    // wait runs on a second thread. The clock ends up further on by an amount that varies, and the
    // UI is not run: a rebuild waiting in its queue still needs RunUntilIdle.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      BindWriter::WaitForChords();
      done = true;
    });
    while (!done) {
      Sim::AdvanceTime(10ms, std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
  }

  std::vector<std::string> Column(int which) {  // 0 names, 1 keys
    std::vector<std::string> out;
    for (const auto& item : Page().Model().GetItems().Items()) out.push_back(which == 0 ? item->BindType : item->Key);
    return out;
  }
  std::vector<GamepadButton> ShownButtons() {
    std::vector<GamepadButton> out;
    for (const auto& b : Page().ShownBindings()) out.push_back(b.BindType);
    return out;
  }
  // Bounds are up to date after a layout pass, so one is forced first. The name fits the height
  // alone: X is simply 40 in from the row's left edge.
  Point RowCentre(size_t i) {
    window->UpdateLayout();
    const Rect b = Page().ListKeybinds().At(i)->Bounds();
    return {b.X + 40, b.Y + b.Height / 2};
  }
  double Highlight(size_t i) { return Page().Model().GetItems()[i]->SelectedOpacity.Get(); }
  // The opacity of the row as built, as opposed to the model's value in Highlight; checking both
  // shows that one follows the other. The highlight has to stay the first child of the row's
  // panel.
  float ShownHighlight(size_t i) {
    auto* row = static_cast<Panel*>(Page().ListKeybinds().At(i));
    return row->At(0)->Opacity.Get();
  }

  // Made with the store's own Serialize, so a match shows which bindings were saved, not that the
  // format is right.
  static std::string KeybindsBytes(int style) {
    return BindManager::Serialize(Keybindings::Keybinds{Defaults::KeybindStyles::GetDefault(style)});
  }
  // What the writer makes of the bindings and settings in force now.
  static std::string AddonBytes() {
    return BindDictionary(BindDictionary::CurrentInputs()).FillTemplate(BindWriter::Template());
  }
  std::string StampLine() const {
    return "\tid        = '" + BindDictionary::FileTimeText(DateTime{stampTicks, DateTimeKind::Local}) + "',\r\n";
  }
  // An exact match works because the local clock stands still at stampTicks while Step moves the
  // fake time.
  bool Stamped() const { return settings().BindingsModified().ticks == stampTicks; }

  fs::path root, previousDir, addon;
  int64_t stampTicks = 0;
  Event<> buttonStyleChanged;
  int styleUpdates = 0;
  std::vector<GamepadButton> dialogs;
  // Stands in for the main window: the event tells the page to rename its rows, and the two
  // callbacks record what the page asks for. It is declared before the window, so it is destroyed
  // after the page that uses it.
  KeybindingsShell shell{&buttonStyleChanged, [this] { ++styleUpdates; },
                         [this](GamepadButton b) { dialogs.push_back(b); }};
  std::unique_ptr<Window> window;
  std::unique_ptr<SettingsKeybindings> page;  // unused: the window owns the page
  SettingsKeybindings* page_ = nullptr;
};

TEST_F(SettingsKeybindingsTest, BuildShowsTheStoredValuesAndRunsNoFlow) {
  struct Case {
    bool custom;
    int modifierStyle;
    int buttonStyle;
    bool exportBindings;
  };
  for (const Case c : {Case{false, 0, 0, true}, Case{true, 2, 1, false}}) {
    SCOPED_TRACE(c.custom);
    BindManager::ResetDefaults(c.modifierStyle);
    BindManager::SetKey(GamepadButton::CenterMiddle, Key::Enter);  // the user's own edit
    FinishChords();
    const auto stored = BindManager::CurrentBindings();
    fs::remove(BindManager::KeybindsFile());
    WriteFile(addon, kShipped);
    settings().SetBindingsModified(DateTime{});
    settings().SetCustomBindings(c.custom);
    settings().SetButtonStyle(c.buttonStyle);
    settings().SetExportBindings(c.exportBindings);

    // Giving the controls their first values must not count as the user changing them, or opening
    // the page would reset the bindings and write files.
    Build();
    // Hidden from the start without custom bindings: no fade wakes the UI.
    EXPECT_EQ(IsAnimating(Page().ListKeybinds()), c.custom);
    EXPECT_EQ(IsAnimating(Page().ButtonResetBinds()), c.custom);
    EXPECT_EQ(Page().ComboCurrentStyle().SelectedIndex.Get(), c.modifierStyle);
    EXPECT_EQ(Page().ComboButtonIcons().SelectedIndex.Get(), c.buttonStyle);
    EXPECT_EQ(Page().CheckCustomBindings().IsChecked.Get(), c.custom);
    EXPECT_TRUE(Page().CheckInputDirectKeyboard().IsChecked.Get());
    EXPECT_EQ(Page().TextSyncMessage().Text.Get(),
              c.exportBindings ? SettingsKeybindings::kSyncOnText : SettingsKeybindings::kSyncOffText);
    // Long enough for work that Build might have put off: the custom-bindings switch acts after 5
    // ms and the fades end at 200 ms.
    Steps(300ms);
    // Nothing reset, saved, stamped or written.
    EXPECT_EQ(BindManager::CurrentBindings(), stored);
    EXPECT_FALSE(fs::exists(BindManager::KeybindsFile()));
    EXPECT_EQ(ReadFile(addon), kShipped);
    EXPECT_EQ(settings().BindingsModified().ticks, DateTime{}.ticks);
    EXPECT_EQ(styleUpdates, 0);
    // The list shows the store's list either way, and can be used only with custom bindings.
    EXPECT_EQ(Page().Model().GetItems().Size(), 17u);
    EXPECT_EQ(Page().ListKeybinds().Count(), 17u);
    EXPECT_EQ(Page().ListKeybinds().IsEnabled.Get(), c.custom);
    EXPECT_EQ(Page().ListKeybinds().Opacity.Get(), c.custom ? 1.0f : 0.0f);
    EXPECT_EQ(Page().ButtonResetBinds().IsEnabled.Get(), c.custom);
    // The old page would otherwise still be listening while the next case changes the settings and
    // the store.
    window.reset();
  }
}

TEST_F(SettingsKeybindingsTest, LayoutAndRowsOfTheDefaults) {
  Build();
  window->UpdateLayout();
  for (const char* name : {"ComboCurrentStyle", "ComboButtonIcons", "TextSyncMessage", "CheckInputDirectKeyboard",
                           "CheckCustomBindings", "ButtonResetBinds", "ListKeybinds"})
    EXPECT_NE(window->FindName(name), nullptr) << name;
  EXPECT_EQ(Page().ComboCurrentStyle().ItemText(3), "Shoulders (L1+R1)");
  EXPECT_EQ(Page().ComboButtonIcons().ItemText(2), "Xbox");
  // The first row is 262 high: the settings above the list fit it in the wide faces.
  EXPECT_EQ(Page().ListScroller().Bounds().Y, 5 + 262);
  EXPECT_EQ(Page().ListScroller().Bounds().Height, 150);
  EXPECT_EQ(Page().ListScroller().VerticalScrollBarVisibility.Get(), ScrollBarVisibility::Visible);
  const Rect reset = Page().ButtonResetBinds().Bounds();
  EXPECT_EQ(reset.Width, 24);
  EXPECT_EQ(reset.Height, 24);
  EXPECT_EQ(reset.Right(), 300 - 5 - 5 - 5);
  EXPECT_EQ(Page().ButtonResetBinds().Tooltip.Get(), "Reload default bindings");

  // Style 0 leaves L1 and L2 out; the style bindings come first, then the common ones.
  const std::vector<std::string> names{"Right Bumper", "Right Trigger", "Y", "B", "A", "X", "D-pad Up", "D-pad Right",
                                       "D-pad Down", "D-pad Left", "Back", "Start", "Guide", "Move Forward",
                                       "Move Left", "Move Backward", "Move Right"};
  EXPECT_EQ(Column(0), names);
  const std::vector<std::string> keys{"F7", "F8", "F9", "F10", "F11", "F12", "F1", "F2", "F3",
                                      "F4", "F5", "F6", "Multiply", "W", "A", "S", "D"};
  EXPECT_EQ(Column(1), keys);
  EXPECT_EQ(Page().Model().GetItems()[0]->Index(), 0);
  EXPECT_EQ(Page().Model().GetItems()[16]->Index(), 16);
  EXPECT_NE(Page().Model().GetItems()[0]->Image, nullptr);
  EXPECT_EQ(Page().ListKeybinds().At(0)->Bounds().Height, 32);
}

TEST_F(SettingsKeybindingsTest, CustomBindingsSwitchResetsToTheStyleDefaultsAndFades) {
  settings().SetModifierStyle(3);
  BindManager::ResetDefaults(3);
  BindManager::SetKey(GamepadButton::RFaceUp, Key::Q);
  FinishChords();
  Build();
  WriteFile(addon, kShipped);
  fs::remove(BindManager::KeybindsFile());

  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    fs::remove(BindManager::KeybindsFile());
    // Turning the switch on discards edits just as turning it off does: both directions go back to
    // the defaults of style 3, so the Q set on RFaceUp must be gone.
    Page().CheckCustomBindings().Toggle();
    EXPECT_EQ(settings().CustomBindings(), on);
    EXPECT_FALSE(fs::exists(BindManager::KeybindsFile()));  // 5 ms later, without blocking
    Step(5ms);
    EXPECT_EQ(BindManager::CurrentBindings(), Defaults::KeybindStyles::GetDefault(3));
    EXPECT_EQ(ReadFile(BindManager::KeybindsFile()), KeybindsBytes(3));
    EXPECT_TRUE(Stamped());
    const std::string written = ReadFile(addon);
    EXPECT_EQ(written, AddonBytes());
    EXPECT_NE(written.find(StampLine()), std::string::npos);
    EXPECT_EQ(ShownButtons().size(), 17u);
    EXPECT_EQ(ShownButtons()[0], GamepadButton::TriggerLeft);  // style 3 leaves L1 and R1 out

    // The fades: the list and the button follow the switch after 200 ms.
    Steps(100ms);
    // 105 ms after the switch (5 + 100) the fade is still running and the list keeps its old
    // state. At 255 ms it is past the 200 ms end, and the new state holds.
    EXPECT_EQ(Page().ListKeybinds().IsEnabled.Get(), !on);
    Steps(150ms);
    EXPECT_EQ(Page().ListKeybinds().IsEnabled.Get(), on);
    EXPECT_EQ(Page().ListKeybinds().EffectiveOpacity(), on ? 1.0f : 0.0f);
    EXPECT_EQ(Page().ButtonResetBinds().IsEnabled.Get(), on);
    EXPECT_EQ(Page().ButtonResetBinds().EffectiveOpacity(), on ? 1.0f : 0.0f);
    FinishChords();
    WriteFile(addon, kShipped);
    BindManager::SetKey(GamepadButton::RFaceUp, Key::Q);  // discarded by the next change
    FinishChords();
    // Setting the key wrote the add-on's file as well, so the marker is put back last. Without
    // this the check after the loop would find that output and take it for a reset.
    WriteFile(addon, kShipped);
  }
  // Off: neither the list nor the reset button takes a click.
  platform.Click(*window, RowCentre(0));
  EXPECT_EQ(Page().Model().SelectedItem(), nullptr);
  const Rect b = Page().ButtonResetBinds().Bounds();
  // The button is 24 by 24, so this is its centre. A reset would have replaced the marker text.
  platform.Click(*window, {b.X + 12, b.Y + 12});
  EXPECT_EQ(ReadFile(addon), kShipped);
}

TEST_F(SettingsKeybindingsTest, ResetButtonRestoresTheDefaults) {
  settings().SetCustomBindings(true);
  settings().SetModifierStyle(1);
  BindManager::ResetDefaults(1);
  Build();
  Steps(250ms);
  BindManager::SetKey(GamepadButton::LFaceUp, Key::Enter);
  FinishChords();
  platform.RunUntilIdle();
  EXPECT_EQ(Column(1)[6], "Enter");  // D-pad Up, after the two style rows and four face buttons
  WriteFile(addon, kShipped);

  const Rect b = Page().ButtonResetBinds().Bounds();
  platform.Click(*window, {b.X + 12, b.Y + 12});
  // No Step comes between the click and this check: the button resets at once, unlike the
  // custom-bindings switch with its 5 ms.
  EXPECT_EQ(BindManager::CurrentBindings(), Defaults::KeybindStyles::GetDefault(1));
  EXPECT_EQ(ReadFile(BindManager::KeybindsFile()), KeybindsBytes(1));
  EXPECT_EQ(ReadFile(addon), AddonBytes());
  EXPECT_EQ(Column(1)[6], "F1");
  EXPECT_EQ(settings().CustomBindings(), true);
}

TEST_F(SettingsKeybindingsTest, ModifierStyleResetsToItsDefaultsAndLeavesItsModifiersOut) {
  settings().SetCustomBindings(true);
  Build();
  Steps(250ms);
  struct Case {
    int style;
    GamepadButton first, second;  // the style's first two rows
  };
  // No style follows itself, since choosing the index already shown would be no change. Ending on
  // 0 also covers the way back to the first style.
  for (const Case c : {Case{1, GamepadButton::ShoulderLeft, GamepadButton::ShoulderRight},
                       Case{2, GamepadButton::ShoulderLeft, GamepadButton::TriggerLeft},
                       Case{3, GamepadButton::TriggerLeft, GamepadButton::TriggerRight},
                       Case{0, GamepadButton::ShoulderRight, GamepadButton::TriggerRight}}) {
    SCOPED_TRACE(c.style);
    WriteFile(addon, kShipped);
    BindManager::SetKey(GamepadButton::LFaceUp, Key::Enter);
    FinishChords();
    WriteFile(addon, kShipped);
    Page().ComboCurrentStyle().SelectedIndex.Set(c.style);
    EXPECT_EQ(settings().ModifierStyle(), c.style);
    EXPECT_EQ(BindManager::CurrentBindings(), Defaults::KeybindStyles::GetDefault(c.style));
    EXPECT_EQ(ReadFile(BindManager::KeybindsFile()), KeybindsBytes(c.style));
    EXPECT_EQ(ReadFile(addon), AddonBytes());
    ASSERT_EQ(ShownButtons().size(), 17u);
    EXPECT_EQ(ShownButtons()[0], c.first);
    EXPECT_EQ(ShownButtons()[1], c.second);
    FinishChords();
    platform.RunUntilIdle();
    EXPECT_TRUE(Page().ListKeybinds().IsEnabled.Get());  // still shown: custom bindings stay on
  }
}

TEST_F(SettingsKeybindingsTest, IconStyleRenamesTheRowsWritesAndAnnounces) {
  settings().SetCustomBindings(true);
  Build();
  Steps(250ms);
  BindManager::SetKey(GamepadButton::LFaceUp, Key::Enter);
  FinishChords();
  const std::string keybinds = ReadFile(BindManager::KeybindsFile());
  WriteFile(addon, kShipped);

  Page().ComboButtonIcons().SelectedIndex.Set(1);
  EXPECT_EQ(settings().ButtonStyle(), 1);
  EXPECT_EQ(Column(0)[0], "R1");
  EXPECT_EQ(Column(0)[2], "Triangle");
  EXPECT_EQ(Column(1)[6], "Enter");  // the bindings stay
  // The icon style is no part of the bindings, so "keybinds.json" stays as it was, but the
  // add-on's file carries the icon type and is written again.
  EXPECT_EQ(ReadFile(BindManager::KeybindsFile()), keybinds);
  const std::string written = ReadFile(addon);
  EXPECT_EQ(written, AddonBytes());
  EXPECT_NE(written.find("\ttype      = 'PS4',\r\n"), std::string::npos);
  EXPECT_NE(written.find("    CP_L_UP     = \"ENTER\",\r\n"), std::string::npos);
  EXPECT_EQ(styleUpdates, 1);

  // The main window's refresh (the active controller changed) rebuilds the rows with the
  // names of the style in force.
  settings().SetButtonStyle(0);
  EXPECT_EQ(styleUpdates, 2);
  const auto pad = std::make_shared<Korvalin::Testing::RecordingController>(Controllers::GamepadType::PlayStation);
  ControllerManager::SetController(pad);
  // Attaching a pad does not rename the rows by itself. Style 0 takes its names from the active
  // controller, and the page looks again when the event is raised.
  EXPECT_EQ(Column(0)[0], "Right Bumper");
  buttonStyleChanged.Raise();
  EXPECT_EQ(Column(0)[0], "R1");
  ControllerManager::SetController(nullptr);
}

TEST_F(SettingsKeybindingsTest, HighlightSelectionAndDoubleTapAskForAKey) {
  settings().SetCustomBindings(true);
  Build();
  Steps(250ms);

  platform.Move(*window, RowCentre(1));
  // The rule for the moves below: a selected row keeps its own highlight while the pointer is over
  // it or moves on, and a row that was merely hovered goes back to 0.
  EXPECT_EQ(Highlight(1), VM::kHoverOpacity);
  EXPECT_EQ(ShownHighlight(1), 0.2f);
  platform.Click(*window, RowCentre(1));
  EXPECT_EQ(Highlight(1), VM::kSelectedOpacity);
  platform.Move(*window, {RowCentre(1).X + 5, RowCentre(1).Y});  // hovering the selected row
  EXPECT_EQ(Highlight(1), VM::kSelectedOpacity);
  platform.Move(*window, RowCentre(2));
  EXPECT_EQ(Highlight(2), VM::kHoverOpacity);
  EXPECT_EQ(Highlight(1), VM::kSelectedOpacity);
  platform.Move(*window, RowCentre(3));
  EXPECT_EQ(Highlight(2), 0);
  EXPECT_EQ(Highlight(3), VM::kHoverOpacity);
  platform.Leave(platform.Of(*window));
  EXPECT_EQ(Highlight(3), 0);
  EXPECT_EQ(Page().HoveredRow(), nullptr);
  EXPECT_TRUE(dialogs.empty());  // single clicks ask for nothing

  // A double tap on row 3 ("B", RFaceRight) asks for its button.
  Step(600ms);
  // The pause of 600 ms exceeds the 500 ms within which two presses pair up, so the earlier click
  // on row 1 can't join these two.
  platform.Click(*window, RowCentre(3));
  platform.Click(*window, RowCentre(3));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], Page().ShownBindings()[3].BindType);
  EXPECT_EQ(dialogs[0], GamepadButton::RFaceRight);

  // The main window stores the captured key on its thread of choice; the page rebuilds on
  // the UI thread only, and drops the selection.
  std::thread([] { BindManager::SetKey(GamepadButton::RFaceRight, Key::Return); }).join();
  // The thread has finished, so the store already holds the new key; the old text shows that the
  // rebuild waits for the UI thread.
  EXPECT_EQ(Column(1)[3], "F10");
  platform.RunUntilIdle();
  EXPECT_EQ(Column(1)[3], "Enter");
  EXPECT_EQ(Page().Model().SelectedItem(), nullptr);
  FinishChords();
  EXPECT_NE(ReadFile(addon).find("    CP_R_RIGHT  = \"ENTER\",\r\n"), std::string::npos);

  // With no row selected a double tap does nothing.
  Step(600ms);
  // Called directly, because a real double tap would select the row under the pointer first.
  Page().ListKeybinds_OnMouseDoubleClick();
  EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(SettingsKeybindingsTest, SyncTextFollowsTheExportSwitch) {
  Build();
  // On the UI thread the text follows at once. The loop ends on false, so the change to true made
  // afterwards on another thread is a real one, and that one waits until the queue is run.
  for (const bool on : {false, true, false}) {
    settings().SetExportBindings(on);
    EXPECT_EQ(Page().TextSyncMessage().Text.Get(), on ? SettingsKeybindings::kSyncOnText : SettingsKeybindings::kSyncOffText);
  }
  std::thread([] { settings().SetExportBindings(true); }).join();
  EXPECT_EQ(Page().TextSyncMessage().Text.Get(), SettingsKeybindings::kSyncOffText);
  platform.RunUntilIdle();
  EXPECT_EQ(Page().TextSyncMessage().Text.Get(), SettingsKeybindings::kSyncOnText);
}

TEST(SettingsKeybindingsRows, ModifierButtonsOfEachStyle) {
  using B = GamepadButton;
  struct Case {
    int style;
    std::vector<B> leftOut;
  };
  // Styles 0 to 3 each name two modifier buttons. The numbers 4 and -1, just outside that range,
  // give all four instead of failing.
  const Case cases[] = {{0, {B::ShoulderLeft, B::TriggerLeft}},
                        {1, {B::TriggerLeft, B::TriggerRight}},
                        {2, {B::ShoulderRight, B::TriggerRight}},
                        {3, {B::ShoulderLeft, B::ShoulderRight}},
                        {4, {B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight}},
                        {-1, {B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight}}};
  // The defaults of style 0 hold 19 bindings, the four shoulder and trigger buttons among them.
  // The two second-stage triggers make 21, so 19 rows are left for styles 0 to 3 and 17 for the
  // last two cases.
  std::vector<Keybind> all = Defaults::KeybindStyles::GetDefault(0);
  all.push_back({B::TriggerLeft2, Key::Z});
  all.push_back({B::TriggerRight2, Key::C});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const auto buttons = Defaults::KeybindStyles::ModifierButtons(c.style);
    EXPECT_EQ(std::vector<B>(buttons.begin(), buttons.end()), c.leftOut);
    const auto shown = VM::ShownBindings(all, c.style);
    EXPECT_EQ(shown.size(), all.size() - c.leftOut.size());
    for (const auto& b : shown) EXPECT_EQ(std::count(c.leftOut.begin(), c.leftOut.end(), b.BindType), 0);
    EXPECT_EQ(shown.back().BindType, B::TriggerRight2);  // the second stage never leaves
  }
}

TEST(SettingsKeybindingsRows, KeyNamesAreOneReadableName) {
  // Return and Enter must read alike, since a row shows one name for the key whichever was used to
  // set it. A value without a name falls back to its number, as 500 does.
  const std::pair<Key, const char*> cases[] = {
      {Key::None, "None"},        {Key::Return, "Enter"},     {Key::Enter, "Enter"},
      {Key::Capital, "CapsLock"}, {Key::Prior, "PageUp"},     {Key::Next, "PageDown"},
      {Key::Snapshot, "PrintScreen"}, {Key::LeftShift, "LeftShift"}, {Key::Multiply, "Multiply"},
      {Key::F9, "F9"},            {static_cast<Key>(500), "500"}};
  for (const auto& [key, name] : cases) EXPECT_EQ(VM::KeyText(key), name) << static_cast<int>(key);
}

TEST(SettingsKeybindingsRows, SelectionMovesTheHighlightAndEmptyDropsIt) {
  VM::ViewModel model;
  int replaced = 0;
  // Counts the notices for the list as a whole. AddRange, AddItem and Empty together give just
  // one, so three rows added at once do not mean three notices.
  model.PropertyChanged.Add([&](const std::string& name) { replaced += name == "Items"; });
  model.AddRange({{nullptr, "A", "F1"}, {nullptr, "B", "F2"}, {nullptr, "C", "F3"}});
  ASSERT_EQ(model.GetItems().Size(), 3u);
  // Both rows are looked at again after the selection has moved or been emptied, to show that the
  // highlight leaves the row that had it.
  const auto a = model.GetItems()[0], b = model.GetItems()[1];
  model.SetSelectedItem(a);
  model.SetSelectedItem(b);
  EXPECT_EQ(a->SelectedOpacity.Get(), 0);
  EXPECT_EQ(b->SelectedOpacity.Get(), VM::kSelectedOpacity);
  EXPECT_TRUE(model.IsSelected(VM::Item(1, {})));  // rows compare by Index
  model.AddItem(1, {nullptr, "D", "F4"});
  EXPECT_EQ(model.GetItems()[1]->BindType, "D");
  EXPECT_EQ(model.GetItems()[1]->Index(), 1);
  model.Empty();
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(model.GetItems().Size(), 0u);
  EXPECT_EQ(model.SelectedItem(), nullptr);
  EXPECT_EQ(b->SelectedOpacity.Get(), 0);
}

TEST(ButtonPictures, EveryNamedButtonOfBothSetsHasABuiltInPicture) {
  // The scheme and the application name are cut off, leaving the path in the built-in resources; a
  // path that has neither passes through unchanged.
  EXPECT_EQ(ResourcePathOf("avares://Korvalin/Controllers/DS4/Buttons/CP_TL1.png"), "/Controllers/DS4/Buttons/CP_TL1.png");
  EXPECT_EQ(ResourcePathOf("/Resources/ds4.png"), "/Resources/ds4.png");
  Headless::HeadlessPlatform platform;
  for (const auto* set : {&Controllers::ButtonTables::PlayStation(), &Controllers::ButtonTables::Xbox()})
    for (int i = 0; i < Controllers::GamepadButtonCount; ++i) {
      const auto button = static_cast<GamepadButton>(i);
      // A button without a name in this set is not asked for a picture.
      if (set->Name(button).empty()) continue;
      EXPECT_NE(ButtonPicture(platform, set->Image(button)), nullptr) << set->Image(button);
    }
  EXPECT_EQ(ButtonPicture(platform, ""), nullptr);
  EXPECT_EQ(ButtonPicture(platform, "avares://Korvalin/Controllers/None.png"), nullptr);
}

class UiKitDoubleTap : public UiKitTest {};

TEST_F(UiKitDoubleTap, SecondPressNearInTimeAndPlaceCounts) {
  auto box = std::make_unique<Border>();
  box->Background.Set(Color::FromRgb(0x202020));
  std::vector<int> counts;
  box->PointerPressed.Add([&](PointerArgs& a) { counts.push_back(a.ClickCount); });
  auto window = MakeWindow(std::move(box), 200, 200);
  auto& w = platform.Of(*window);
  struct Press {
    Native::Duration after;
    Point at;
    MouseButton button;
    int count;
  };
  // Times count from the previous press. A pair needs the same button, at most 500 ms and a small
  // distance: 3 across and 2 down still pairs, 7 across does not. After a pair the count restarts
  // at 1, and the last row shows that exactly 500 ms is still in time.
  const Press presses[] = {
      {0ms, {50, 50}, MouseButton::Left, 1},   {100ms, {53, 52}, MouseButton::Left, 2},
      {100ms, {53, 52}, MouseButton::Left, 1},  // a third press starts again
      {501ms, {53, 52}, MouseButton::Left, 1},  // too late
      {100ms, {60, 52}, MouseButton::Left, 1},  // too far
      {100ms, {60, 52}, MouseButton::Right, 1},  // another button
      {500ms, {60, 52}, MouseButton::Right, 2},
  };
  for (const Press& p : presses) {
    Advance(p.after);
    platform.Press(w, p.at, p.button);
    platform.Release(w, p.at, p.button);
  }
  std::vector<int> expected;
  for (const Press& p : presses) expected.push_back(p.count);
  // Comparing the whole list also catches a press that raised no event or more than one.
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
