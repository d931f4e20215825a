// The memory-reading page on the headless backend: its build order (the warning and the tabs
// follow the memory-reading box from the first moment), the area-of-effect boxes and what
// they write, the rebuild on the two refresh events, the delay slider's whole milliseconds,
// the debug grid for each state of the reader (a fake one, and the real reader over a
// simulated game) with its question and error boxes, and the help link.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "SettingsPanels/SettingsMemoryReading.h"
#include "bindings/BindManager.h"
#include "bindings/Defaults.h"
#include "native/ProcessList.h"
#include "native/sim/SimConsole.h"
#include "native/sim/SimEnvironment.h"
#include "native/sim/SimFile.h"
#include "native/sim/SimEnvironment.h"
#include "tests/TestFiles.h"
#include "tests/unit/UiKitTestSupport.h"
#include "tests/unit/WoWReaderFixture.h"
#include "ui/MessageBox.h"

namespace Korvalin::Ui::Testing {
namespace {

namespace fs = std::filesystem;
namespace Sim = Native::Sim;
using Controllers::GamepadButton;
using Keybindings::BindManager;
using Keybindings::Keybind;
using WoWInfoReader::Reading;
using B = GamepadButton;

// A reader that answers what the test sets, and counts the reads.
class FakeMemory : public GameMemoryView {
 public:
  // Answers GameRunning alone. When it is false, a refresh puts a question first. It does not stop
  // the other methods from answering, so a Yes to that question still goes on to read the health.
  bool running = false;
  // Current health, then maximum, shown as "15230/20000". Empty stands for a failed read, which
  // stops a refresh before its first row.
  std::optional<std::pair<int64_t, int64_t>> health;
  // None of the defaults is Unknown, so a refresh gets through all the state rows as soon as
  // health is set. A test sets one of these to Unknown to make the refresh fail at that row.
  Reading game = Reading::Yes, logged = Reading::Yes, mouselook = Reading::No, aoe = Reading::No;
  int32_t movement = 0;
  // Zero is an ordinary answer here: the row shows "00" and the refresh goes on.
  uint32_t playerBase = 0, gameAddress = 0, loginAddress = 0, mouselookAddress = 0, walkAddress = 0, aoeAddress = 0;
  // Goes up in the health and state methods only. GameRunning and the address getters leave it
  // alone, so a full refresh adds exactly 6.
  int reads = 0;

  bool GameRunning() override { return running; }
  // The comma counts the read first and then returns the member, so a read that fails is counted
  // too.
  std::optional<std::pair<int64_t, int64_t>> PlayerHealth() override { return ++reads, health; }
  Reading GameState() override { return ++reads, game; }
  Reading LoggedState() override { return ++reads, logged; }
  Reading MouselookState() override { return ++reads, mouselook; }
  Reading AoeState() override { return ++reads, aoe; }
  int32_t MovementState() override { return ++reads, movement; }
  uint32_t PlayerBaseAddress() override { return playerBase; }
  uint32_t GameStateAddress() override { return gameAddress; }
  uint32_t LoginStateAddress() override { return loginAddress; }
  uint32_t MouselookStateAddress() override { return mouselookAddress; }
  uint32_t WalkStateAddress() override { return walkAddress; }
  uint32_t AoeStateAddress() override { return aoeAddress; }
};

// Gives each test a work folder, a roaming folder, default settings and default bindings of its
// own. The settings, the bindings and the simulated environment are shared by the whole process,
// so SetUp and TearDown both put them back.
class SettingsMemoryPage : public UiKitTest {
 protected:
  void SetUp() override {
    // Kept before the folder changes, as TearDown must step out of root_ before it can delete it.
    previous_ = fs::current_path();
    // The process id keeps test processes running side by side apart. The folder is emptied first,
    // since an id can come round again with files left behind.
    root_ = fs::temp_directory_path() / ("korvalin-memory-page-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "roaming" / "Korvalin");
    fs::current_path(root_ / "work");
    Sim::SetRoamingAppDataFolder(root_ / "roaming");
    Sim::ResetEnvironment();
    AppSettings::Default().Reset();
    BindManager::ResetDefaults(0);
    // The tabs, the debug tab's button with them, take input only while memory reading is on.
    AppSettings::Default().SetEnableMemoryReading(true);
    // Drops what the setup printed, so a test that takes the console output sees only its own.
    Sim::TakeConsoleOutput();
  }
  void TearDown() override {
    // The queue runs after each close and the count is read again, so a box opened by work that a
    // closing box posted is closed as well.
    while (MessageBox::OpenCount() > 0) {
      MessageBox::OpenBox(0)->Close();
      platform.RunUntilIdle();
    }
    // The page goes before the settings are reset. The other way round, its bound boxes would
    // react to the reset while the test is being taken down.
    window_.reset();
    // The handler holds a pointer to this fixture, while the settings live on after it, so it must
    // be removed here. The token is 0 in tests that never called WatchWrites.
    if (watch_) AppSettings::Default().PropertyChanged.Remove(watch_);
    Korvalin::Testing::ResetGameWorld();
    AppSettings::Default().Reset();
    fs::current_path(previous_);
    fs::remove_all(root_);
    Sim::ResetEnvironment();
    Sim::ResetEnvironment();
  }

  // The page in a window of the main window's size.
  SettingsMemoryReading& Page(GameMemoryView& memory) {
    // A second call in one test builds the new page while the old window still stands, then
    // destroys the old one by the assignment. References to the earlier page are dead from then
    // on.
    auto page = std::make_unique<SettingsMemoryReading>(buttonStyle_, theme_, memory);
    SettingsMemoryReading* out = nullptr;
    window_ = MakeWindow(std::move(page), 300, 800, &out);
    return *out;
  }
  SettingsMemoryReading& Page() { return Page(fake_); }

  // The user's own bindings list, loaded from its file.
  static void LoadBindings(std::vector<Keybind> list) {
    // Going through the file puts the list under the store's own loading rules, so what comes out
    // can be shorter than what went in: of two bindings for one button the first stays.
    Korvalin::Testing::WriteFile(BindManager::KeybindsFile(), BindManager::Serialize({std::move(list)}));
    BindManager::LoadBindings();
  }
  // The names of the settings written from now on, in order.
  std::vector<std::string>& WatchWrites() {
    // Call it once per test. A second call would overwrite the only token kept, and the first
    // handler would stay attached. The list returned is the member itself, so later writes appear
    // in it, and a test may clear it between steps.
    watch_ = AppSettings::Default().PropertyChanged.Add([this](const AppSettings&, const std::string& name) {
      writes_.push_back(name);
    });
    return writes_;
  }
  // Null when fewer boxes are open, so that asking for one too many never indexes past the end.
  static MessageBox* Box(size_t i) { return i < MessageBox::OpenCount() ? MessageBox::OpenBox(i) : nullptr; }
  void Refresh(SettingsMemoryReading& page) {
    // The click only posts the refresh. Without the run of the queue below, the rows and the boxes
    // would still be those from before.
    page.ButtonRefreshValues().PerformClick();
    platform.RunUntilIdle();
  }

  // The page listens to these two events and reads from fake_ for as long as it lives, so all
  // three are declared before window_ and outlive it.
  Event<> buttonStyle_;
  Event<> theme_;
  FakeMemory fake_;
  std::unique_ptr<Window> window_;
  std::vector<std::string> writes_;
  // 0 means that no handler is attached.
  Event<const AppSettings&, const std::string&>::Token watch_ = 0;
  fs::path root_;
  fs::path previous_;
};

// --- Build order and the memory-reading box

TEST_F(SettingsMemoryPage, WarningAndTabsFollowTheMemoryReadingBoxFromTheStart) {
  // Each round builds a fresh page with the setting already in place, so the first checks see what
  // the build itself did, before any change could have set the warning and the tabs right.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    AppSettings::Default().SetEnableMemoryReading(on);
    auto& page = Page();
    EXPECT_EQ(page.CheckEnableMemoryReading().IsChecked.Get(), on);
    EXPECT_EQ(page.StackWarning().IsVisible.Get(), !on);
    EXPECT_EQ(page.Tabs().IsEnabled.Get(), on);
    EXPECT_TRUE(page.IsReady());

    // Works at once, with no run of the queue. From off, the toggle stores true, hides the warning
    // and enables the tabs; from on, the reverse.
    page.CheckEnableMemoryReading().Toggle();
    EXPECT_EQ(AppSettings::Default().EnableMemoryReading(), !on);
    EXPECT_EQ(page.StackWarning().IsVisible.Get(), on);
    EXPECT_EQ(page.Tabs().IsEnabled.Get(), !on);
    // A change made elsewhere moves the box, and the warning and tabs with it.
    AppSettings::Default().SetEnableMemoryReading(on);
    platform.RunUntilIdle();
    EXPECT_EQ(page.StackWarning().IsVisible.Get(), !on);
    EXPECT_EQ(page.Tabs().IsEnabled.Get(), on);
  }
}

TEST_F(SettingsMemoryPage, SwitchesAreBoundToTheirSettingsBothWays) {
  auto& page = Page();
  // Pairs a box's label with the getter and setter of its setting, as member pointers, so one loop
  // can run both directions for all the boxes.
  struct Case {
    const char* label;
    bool (AppSettings::*get)() const;
    void (AppSettings::*set)(bool);
  };
  const Case cases[] = {
      {"Cancel mouselook when alt-tabbed", &AppSettings::MemoryAutoCancel, &AppSettings::SetMemoryAutoCancel},
      {"Auto-center mouse cursor after mouselook", &AppSettings::MemoryAutoCenter, &AppSettings::SetMemoryAutoCenter},
      {"Invert left/right turn while mouselooking", &AppSettings::MemoryInvertTurn, &AppSettings::SetMemoryInvertTurn},
      {"Disable touchpad while mouselook is active", &AppSettings::MemoryTouchpadCursorOnly,
       &AppSettings::SetMemoryTouchpadCursorOnly},
      {"Override buttons when casting AoE spells", &AppSettings::MemoryOverrideAoeCast,
       &AppSettings::SetMemoryOverrideAoeCast},
      {"Vibrate controller when taking damage", &AppSettings::MemoryVibrationDamage,
       &AppSettings::SetMemoryVibrationDamage},
      {"Vibrate controller when receiving healing", &AppSettings::MemoryVibrationHealing,
       &AppSettings::SetMemoryVibrationHealing},
      {"Colour lightbar by health percentage", &AppSettings::MemoryLightbar, &AppSettings::SetMemoryLightbar},
  };
  // The boxes by their label.
  std::vector<CheckBox*> boxes;
  // Goes through the whole element tree, depth first. It is a std::function because the lambda has
  // to call itself by name.
  std::function<void(Element&)> walk = [&](Element& e) {
    if (auto* box = dynamic_cast<CheckBox*>(&e)) boxes.push_back(box);
    for (size_t i = 0; i < e.ChildCount(); ++i) walk(*e.ChildAt(i));
  };
  walk(page);
  // The text must match in full, line breaks included. A box whose content is not a text block is
  // passed over, and null comes back when no label fits.
  auto byLabel = [&](std::string_view label) -> CheckBox* {
    for (CheckBox* box : boxes)
      if (auto* t = dynamic_cast<TextBlock*>(box->Content()); t && t->Text.Get() == label) return box;
    return nullptr;
  };
  AppSettings& s = AppSettings::Default();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CheckBox* box = byLabel(c.label);
    ASSERT_NE(box, nullptr);
    // Three steps per box: it starts at the setting's value, a toggle changes the setting, and the
    // setter then flips the setting back and the box follows. A setting that starts false goes to
    // true and back to false, so each case leaves it as found.
    EXPECT_EQ(box->IsChecked.Get(), (s.*c.get)());
    box->Toggle();
    EXPECT_EQ(box->IsChecked.Get(), (s.*c.get)());
    (s.*c.set)(!(s.*c.get)());
    platform.RunUntilIdle();
    EXPECT_EQ(box->IsChecked.Get(), (s.*c.get)());
  }
  // The lightbar box is bound like the others but hidden. The lookup cannot be null here, since
  // the loop above would have ended the test.
  EXPECT_FALSE(byLabel("Colour lightbar by health percentage")->IsVisible.Get());

  // The crosshair box follows its setting and is enabled only while the overlay is on.
  CheckBox* crosshair = byLabel("Show cursor position on overlay during\nmouselook");
  ASSERT_NE(crosshair, nullptr);
  EXPECT_EQ(crosshair->IsChecked.Get(), s.EnableOverlayCrosshair());
  EXPECT_FALSE(crosshair->IsEnabled.Get());
  // The overlay setting controls only whether the crosshair box is enabled. The toggle that
  // follows shows that the box, once enabled, also writes its own setting.
  s.SetEnableOverlay(true);
  platform.RunUntilIdle();
  EXPECT_TRUE(crosshair->IsEnabled.Get());
  crosshair->Toggle();
  EXPECT_EQ(crosshair->IsChecked.Get(), s.EnableOverlayCrosshair());
}

// --- The delay slider and the walk threshold

TEST_F(SettingsMemoryPage, DelaySliderStoresWholeMillisecondsAndShowsAnInteger) {
  auto& page = Page();
  Slider& slider = page.SliderAutoCancelDelay();
  EXPECT_EQ(slider.Value.Get(), 1000);
  EXPECT_EQ(page.DelayText().Text.Get(), "1000");
  struct Case {
    double value;
    int32_t stored;
    const char* shown;
  };
  for (const Case c : {Case{1234.6, 1235, "1235"}, Case{2500.4, 2500, "2500"}, Case{0.2, 0, "0"},
                       Case{12000, 10000, "10000"}}) {
    // Values are rounded to the nearest whole number and held to at most 10000 before they are
    // stored: 1234.6 gives 1235, 2500.4 gives 2500, 0.2 gives 0 and 12000 gives 10000. Setting and
    // text follow at once, without the queue.
    slider.Value.Set(c.value);
    EXPECT_EQ(AppSettings::Default().MemoryAutoCenterDelay(), c.stored) << c.value;
    EXPECT_EQ(page.DelayText().Text.Get(), c.shown) << c.value;
  }
  // The other direction: a delay stored elsewhere reaches the slider and the text after the queue
  // has run.
  AppSettings::Default().SetMemoryAutoCenterDelay(3000);
  platform.RunUntilIdle();
  EXPECT_EQ(slider.Value.Get(), 3000);
  EXPECT_EQ(page.DelayText().Text.Get(), "3000");

  // The walk slider has no setting behind it and cannot be moved.
  EXPECT_FALSE(page.SliderWalkThreshold().IsEnabled.Get());
  EXPECT_EQ(page.SliderWalkThreshold().Value.Get(), 35);
  EXPECT_EQ(page.WalkThresholdText().Text.Get(), "35");
}

// --- Area-of-effect buttons

TEST(MemoryReadingModel, OfferedButtonsLeaveOutTheModifiersAndTheLeftStick) {
  const auto common = Keybindings::Defaults::KeybindStyles::CommonBindings();
  std::vector<Keybind> all;
  // The shoulders and triggers go in front, so that each style has its modifiers in the list to
  // leave out.
  for (B b : {B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight}) all.push_back({b, {}});
  all.insert(all.end(), common.begin(), common.end());
  // The modifiers a style takes for itself. Styles 0 to 3 take two each; a number outside that
  // range, such as 4 or -1, takes all four.
  struct Case {
    int32_t style;
    std::vector<B> modifiers;
  };
  const Case cases[] = {
      {0, {B::ShoulderLeft, B::TriggerLeft}},
      {1, {B::TriggerLeft, B::TriggerRight}},
      {2, {B::ShoulderRight, B::TriggerRight}},
      {3, {B::ShoulderLeft, B::ShoulderRight}},
      {4, {B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight}},
      {-1, {B::ShoulderLeft, B::ShoulderRight, B::TriggerLeft, B::TriggerRight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    std::vector<B> expected;
    // Built by filtering the same list in its own order, so the comparison also fails if the offer
    // is sorted or loses a repeated button. The left stick and its four directions are dropped for
    // every style.
    for (const Keybind& k : all) {
      const bool leftStick = k.BindType == B::LeftStick || k.BindType == B::LeftStickUp ||
                             k.BindType == B::LeftStickDown || k.BindType == B::LeftStickLeft ||
                             k.BindType == B::LeftStickRight;
      if (!leftStick && std::find(c.modifiers.begin(), c.modifiers.end(), k.BindType) == c.modifiers.end())
        expected.push_back(k.BindType);
    }
    EXPECT_EQ(OfferedAoeButtons(all, c.style), expected);
  }
  // The stick click is left out like the stick's directions; a button bound twice is offered twice.
  EXPECT_EQ(OfferedAoeButtons({{B::LeftStick, {}}, {B::RFaceDown, {}}, {B::RightStick, {}}, {B::RFaceDown, {}}}, 0),
            (std::vector<B>{B::RFaceDown, B::RightStick, B::RFaceDown}));
}

TEST(MemoryReadingModel, ChoiceIsTheLastOfferOfTheStoredButtonElseTheFirstItem) {
  // RFaceDown stands at 1 and at 3, and the later one wins, hence 3. ShoulderLeft is not offered
  // and falls back to 0; an empty offer has no first item and gives -1.
  const std::vector<B> offered{B::RFaceUp, B::RFaceDown, B::RFaceLeft, B::RFaceDown};
  EXPECT_EQ(AoeChoiceIndex(offered, B::RFaceUp), 0);
  EXPECT_EQ(AoeChoiceIndex(offered, B::RFaceDown), 3);
  EXPECT_EQ(AoeChoiceIndex(offered, B::ShoulderLeft), 0);
  EXPECT_EQ(AoeChoiceIndex({}, B::RFaceDown), -1);
}

TEST_F(SettingsMemoryPage, DefaultBindingsOfferThirteenButtonsWithTheStoredOnesSelected) {
  auto& page = Page();
  // Style 0 takes the left shoulder and left trigger. That leaves the right two, four buttons on
  // each face and three in the centre: 2 + 4 + 4 + 3 = 13.
  const std::vector<B> expected{B::ShoulderRight, B::TriggerRight, B::RFaceUp,    B::RFaceRight, B::RFaceDown,
                                B::RFaceLeft,     B::LFaceUp,      B::LFaceRight, B::LFaceDown,  B::LFaceLeft,
                                B::CenterLeft,    B::CenterRight,  B::CenterMiddle};
  EXPECT_EQ(page.OfferedButtons(), expected);
  EXPECT_EQ(page.ComboAoeConfirm().ItemCount(), 13u);
  EXPECT_EQ(page.ComboAoeCancel().ItemCount(), 13u);
  EXPECT_EQ(page.ComboAoeConfirm().SelectedIndex.Get(), 4);  // RFaceDown
  EXPECT_EQ(page.ComboAoeCancel().SelectedIndex.Get(), 3);   // RFaceRight
  // Each item shows the button's picture and its name in the style in force (Xbox without a pad).
  platform.RunUntilIdle();
  // Held by reference, so the searches below look at the frame painted after the tab change, not
  // at the one that was last when this line ran.
  auto& frame = platform.Of(*window_).LastFrame;
  // The boxes sit on the second tab. It has to be selected, laid out and painted, in that order,
  // before their selected items, A for confirm and B for cancel, are in the frame.
  page.Tabs().SelectedIndex.Set(1);
  window_->UpdateLayout();
  platform.Of(*window_).Paint();
  EXPECT_NE(frame.FindText("A"), nullptr);
  EXPECT_NE(frame.FindText("B"), nullptr);
}

TEST_F(SettingsMemoryPage, PickingEitherBoxWritesBothButtonsCancelFirst) {
  auto& page = Page();
  auto& writes = WatchWrites();
  // The pick stores both buttons, but a setting given the value it already has raises no change.
  // Only the confirm name is recorded, so the order of the two writes does not show here.
  page.ComboAoeConfirm().SelectedIndex.Set(2);  // RFaceUp
  EXPECT_EQ(writes, (std::vector<std::string>{"MemoryAoeConfirm"}));  // cancel is rewritten unchanged
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::RFaceUp);
  EXPECT_EQ(AppSettings::Default().MemoryAoeCancel(), B::RFaceRight);

  // Index 0 is the right shoulder in the default offer. The confirm button picked before must
  // survive, since this pick writes it again from the other box.
  page.ComboAoeCancel().SelectedIndex.Set(0);  // ShoulderRight
  EXPECT_EQ(AppSettings::Default().MemoryAoeCancel(), B::ShoulderRight);
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::RFaceUp);
  page.ComboAoeConfirm().SelectedIndex.Set(12);  // CenterMiddle
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::CenterMiddle);
  // The same button may be picked in both boxes.
  page.ComboAoeCancel().SelectedIndex.Set(12);
  EXPECT_EQ(AppSettings::Default().MemoryAoeCancel(), B::CenterMiddle);
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::CenterMiddle);
}

TEST_F(SettingsMemoryPage, StoredButtonNotOfferedShowsTheFirstItemAndKeepsTheSettingUntilAPick) {
  AppSettings::Default().SetMemoryAoeConfirm(B::ShoulderLeft);  // a modifier of style 0
  // Attached before the page is built, so that a write made by the build itself would be caught.
  auto& writes = WatchWrites();
  auto& page = Page();
  EXPECT_EQ(page.ComboAoeConfirm().SelectedIndex.Get(), 0);
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::ShoulderLeft);
  EXPECT_TRUE(writes.empty());
  // A pick in the other box writes both boxes' current buttons, cancel first.
  page.ComboAoeCancel().SelectedIndex.Set(5);
  // Index 5 is RFaceLeft. The confirm box still shows item 0, ShoulderRight, and that is what gets
  // stored in place of ShoulderLeft. Both values change this time, so both names are recorded and
  // the order can be checked.
  EXPECT_EQ(AppSettings::Default().MemoryAoeCancel(), B::RFaceLeft);
  EXPECT_EQ(AppSettings::Default().MemoryAoeConfirm(), B::ShoulderRight);
  EXPECT_EQ(writes, (std::vector<std::string>{"MemoryAoeCancel", "MemoryAoeConfirm"}));
}

TEST_F(SettingsMemoryPage, BoxesAreRebuiltOnlyOnTheButtonStyleAndThemeEvents) {
  auto& page = Page();
  AppSettings& s = AppSettings::Default();
  // A copy, so the comparison below is with the old offer even if the page changes its list.
  const auto before = page.OfferedButtons();
  // A new modifier style by itself changes nothing until one of the two events.
  s.SetModifierStyle(7);
  EXPECT_EQ(page.OfferedButtons(), before);
  // Attached after the style was changed, so the list holds only what the rebuild writes.
  auto& writes = WatchWrites();
  buttonStyle_.Raise();
  // Style 7 is outside 0 to 3, so the right shoulder and right trigger go too: 13 - 2 = 11. The
  // items after them move up by two, which takes RFaceDown from index 4 to 2 and RFaceRight from 3
  // to 1.
  EXPECT_EQ(page.OfferedButtons().size(), 11u);
  EXPECT_EQ(page.OfferedButtons().front(), B::RFaceUp);
  EXPECT_EQ(page.ComboAoeConfirm().SelectedIndex.Get(), 2);  // RFaceDown again
  EXPECT_EQ(page.ComboAoeCancel().SelectedIndex.Get(), 1);   // RFaceRight
  EXPECT_TRUE(writes.empty());  // the rebuild writes nothing
  EXPECT_TRUE(page.IsReady());

  // The theme event rebuilds too, here in the PlayStation style.
  s.SetButtonStyle(1);
  // The store keeps one binding per button: the second RFaceDown is dropped.
  LoadBindings({{B::LeftStick, {}}, {B::RFaceDown, {}}, {B::RFaceRight, {}}, {B::RFaceDown, {}}});
  // Forgets what the change of button style above may have recorded, so the check after the event
  // concerns the rebuild alone.
  writes.clear();
  theme_.Raise();
  // Four bindings shrink to two: the left stick is never offered, and the repeated RFaceDown did
  // not survive loading.
  EXPECT_EQ(page.OfferedButtons(), (std::vector<B>{B::RFaceDown, B::RFaceRight}));
  EXPECT_EQ(page.ComboAoeConfirm().SelectedIndex.Get(), 0);
  EXPECT_EQ(page.ComboAoeCancel().SelectedIndex.Get(), 1);
  EXPECT_TRUE(writes.empty());
  // The three menu pictures come from the same rebuild and must be present after it.
  EXPECT_NE(page.ImageMenuConfirm().Source.Get(), nullptr);
  EXPECT_NE(page.ImageMenuUp().Source.Get(), nullptr);
  EXPECT_NE(page.ImageMenuDown().Source.Get(), nullptr);
}

TEST_F(SettingsMemoryPage, NoButtonOfferedLeavesBothBoxesEmptyAndWritesNothing) {
  // With the default style 0 the first two are modifiers and the third is a left stick direction,
  // so nothing is left to offer.
  LoadBindings({{B::ShoulderLeft, {}}, {B::TriggerLeft, {}}, {B::LeftStickUp, {}}});
  auto& writes = WatchWrites();
  auto& page = Page();
  EXPECT_EQ(page.ComboAoeConfirm().ItemCount(), 0u);
  EXPECT_EQ(page.ComboAoeConfirm().SelectedIndex.Get(), -1);
  EXPECT_EQ(page.ComboAoeCancel().SelectedIndex.Get(), -1);
  // Selecting an item in an empty box may never reach the handler, so the next line also calls it
  // directly. With no button to read from either box it must leave both settings alone.
  page.ComboAoeConfirm().SelectedIndex.Set(0);
  page.OnAoeOverrideChanged();
  EXPECT_TRUE(writes.empty());
}

// --- The debug grid

TEST(MemoryReadingModel, AddressesAreUpperCaseHexWithAtLeastTwoDigits) {
  struct Case {
    uint32_t address;
    const char* text;
  };
  // 5 is padded to "05" and 0 to "00". Longer values keep just the digits they need, up to eight
  // for a full 32-bit address.
  for (const Case c : {Case{0x1A2B3C0, "1A2B3C0"}, Case{0, "00"}, Case{5, "05"}, Case{0xAB, "AB"},
                       Case{0xFFFFFFFF, "FFFFFFFF"}})
    EXPECT_EQ(FormatDebugAddress(c.address), c.text);
}

TEST_F(SettingsMemoryPage, RefreshShowsTheSixRowsTheReaderGives) {
  // The addresses all differ and the states are mixed, so a row that took its address or value
  // from a neighbour would show.
  fake_.health = {{15230, 20000}};
  fake_.playerBase = 0x1A2B3C0;
  fake_.gameAddress = 0;
  fake_.loginAddress = 5;
  fake_.mouselookAddress = 0xC70010;
  fake_.walkAddress = 0x30007254;
  fake_.aoeAddress = 0xC70000;
  fake_.mouselook = Reading::Yes;
  fake_.logged = Reading::No;
  fake_.movement = 1;
  auto& page = Page();
  EXPECT_TRUE(page.DebugItems().empty());
  EXPECT_TRUE(page.ListDebug().Rows().empty());

  page.ButtonRefreshValues().PerformClick();
  EXPECT_EQ(fake_.reads, 0);  // the refresh runs as a posted step
  platform.RunUntilIdle();
  // The states read as True or False and the movement as a plain number. GameState has address 0
  // and still gets its row.
  const std::vector<DebugItem> expected{{"PlayerBase", "1A2B3C0", "15230/20000"},
                                        {"GameState", "00", "True"},
                                        {"LoggedState", "05", "False"},
                                        {"MouselookState", "C70010", "True"},
                                        {"WalkState", "30007254", "1"},
                                        {"AoeState", "C70000", "False"}};
  EXPECT_EQ(page.DebugItems(), expected);
  ASSERT_EQ(page.ListDebug().Rows().size(), 6u);
  EXPECT_EQ(page.ListDebug().Rows()[0], (std::vector<std::string>{"PlayerBase", "1A2B3C0", "15230/20000"}));
  EXPECT_EQ(MessageBox::OpenCount(), 0u);
  EXPECT_EQ(fake_.reads, 6);  // the health once, then one read per state row

  // Each refresh replaces the rows.
  fake_.health = {{1, 2}};
  Refresh(page);
  // The count stays at six after the second refresh, so the old rows were replaced and not added
  // to.
  EXPECT_EQ(page.DebugItems()[0].Value, "1/2");
  EXPECT_EQ(page.DebugItems().size(), 6u);
}

TEST_F(SettingsMemoryPage, FailedRefreshAsksOrTellsAndKeepsTheRowsBuiltBefore) {
  const std::string notAttached =
      "MemoryReadError: The player's health could not be read: the memory reader is not attached to the game, or the "
      "game's memory could not be read.";
  // One state of the reader, the answer to give, and what must be left afterwards. An empty answer
  // or description means that the box in question must not appear.
  struct Case {
    const char* what;
    bool running;
    bool attached;                        // the health reads
    std::optional<MessageBoxResult> answer;  // to the question; none: no question
    std::optional<std::string> description;  // the error box's text; none: no error box
    size_t rows;
  };
  const Case cases[] = {
      {"not running, No", false, false, MessageBoxResult::No, std::nullopt, 0},
      {"not running, Yes", false, false, MessageBoxResult::Yes, notAttached, 0},
      {"running, detached", true, false, std::nullopt, notAttached, 0},
      {"running, a state unreadable", true, true, std::nullopt,
       "MemoryReadError: MouselookState could not be read from the game.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigned in place, so the page left from the round before still refers to a live reader. It
    // also clears the health, which makes the read fail in the rounds that are not attached.
    fake_ = {};
    fake_.running = c.running;
    if (c.attached) fake_.health = {{10, 20}};
    // Set in every round but reached only in the last, as the others stop at the health or at the
    // question. There PlayerBase, GameState and LoggedState are built before the failure, which
    // gives the 3 rows.
    fake_.mouselook = Reading::Unknown;
    auto& page = Page();
    Refresh(page);
    // The question comes before any reading. No ends the refresh there; Yes goes on, and the read
    // then fails like that of a detached reader.
    if (c.answer) {
      ASSERT_EQ(MessageBox::OpenCount(), 1u);
      EXPECT_EQ(Box(0)->MessageText().Text.Get(), SettingsMemoryReading::kNotRunningQuestion);
      EXPECT_EQ(Box(0)->Title.Get(), "Error");
      EXPECT_TRUE(Box(0)->YesButton().IsVisible.Get());
      EXPECT_TRUE(Box(0)->NoButton().IsVisible.Get());
      EXPECT_TRUE(page.ListDebug().Rows().empty());
      if (*c.answer == MessageBoxResult::Yes)
        Box(0)->OnYesClick();
      else
        Box(0)->OnNoClick();
      platform.RunUntilIdle();
    }
    if (c.description) {
      // After a Yes the question has closed, so the error box is the only one open and stands at
      // index 0. Both boxes have the title "Error"; the hidden Yes button tells them apart.
      ASSERT_EQ(MessageBox::OpenCount(), 1u);
      EXPECT_EQ(Box(0)->MessageText().Text.Get(), *c.description);
      EXPECT_EQ(Box(0)->Title.Get(), "Error");
      EXPECT_TRUE(Box(0)->OkButton().IsVisible.Get());
      EXPECT_FALSE(Box(0)->YesButton().IsVisible.Get());
      EXPECT_TRUE(page.ListDebug().Rows().empty());  // the rows come after the box
      Box(0)->OnOkClick();
      platform.RunUntilIdle();
    }
    // Only now, with the last box closed, must the grid show the rows built before the failure, in
    // step with the page's own list.
    EXPECT_EQ(MessageBox::OpenCount(), 0u);
    EXPECT_EQ(page.DebugItems().size(), c.rows);
    EXPECT_EQ(page.ListDebug().Rows().size(), c.rows);
  }
}

TEST_F(SettingsMemoryPage, RealReaderRowsFollowThePointerChainsOneReadLate) {
  Korvalin::Testing::ResetGameWorld();
  using Korvalin::Testing::GameImage;
  GameImage game;
  game.SetHealth(15230, 20000);
  game.SetGameState(1);
  game.SetLogged(1);
  game.SetWalk(1);
  WoWInfoReader::WoWReader::Open(Native::OpenProcessById(game.pid));
  ASSERT_TRUE(WoWInfoReader::WoWReader::IsAttached());
  auto& page = Page(LiveGameMemory());
  Refresh(page);
  ASSERT_EQ(page.DebugItems().size(), 6u);
  EXPECT_EQ(page.DebugItems()[0], (DebugItem{"PlayerBase", FormatDebugAddress(GameImage::Player), "15230/20000"}));
  EXPECT_EQ(page.DebugItems()[1], (DebugItem{"GameState", FormatDebugAddress(GameImage::GameStateVar), "True"}));
  EXPECT_EQ(page.DebugItems()[4].Value, "1");
  // The login and walk addresses before the chains move, kept for comparison with the next two
  // refreshes.
  const std::string oldLogin = FormatDebugAddress(GameImage::LoginVar);
  const std::string oldWalk = FormatDebugAddress(GameImage::WalkVar);
  EXPECT_EQ(page.DebugItems()[2].Address, oldLogin);
  EXPECT_EQ(page.DebugItems()[4].Address, oldWalk);

  // The ends of the three chains move.
  constexpr uint32_t kNode5 = GameImage::Heap + 0xB000, kWalk5 = GameImage::Heap + 0xC000,
                     kLogin1 = GameImage::Heap + 0xA000;
  // Rewrites the last pointer of each chain: health through the fourth node, walk through its
  // fourth link, login straight from the module base. The old targets keep their contents, so an
  // address that lags behind still points at readable memory.
  Sim::WriteU32(game.pid, GameImage::Node4 + 0x3E8, kNode5);
  Sim::WriteU32(game.pid, GameImage::Walk4 + 0x4, kWalk5);
  Sim::WriteU32(game.pid, GameImage::Base + 0x879CE0, kLogin1);
  // Health lies 0x6EC into the new node, and the maximum 0xA28 after it, which gives "100/200".
  Sim::WriteI32(game.pid, kNode5 + 0x6EC, 100);
  Sim::WriteI32(game.pid, kNode5 + 0x6EC + 0xA28, 200);
  Sim::WriteByte(game.pid, kLogin1 + 0x2F3C, 1);
  Refresh(page);
  ASSERT_EQ(page.DebugItems().size(), 6u);
  // The health row is up to date after one refresh, in address and in value. The login and walk
  // rows still show the old addresses, and catch up only with the second refresh below.
  EXPECT_EQ(page.DebugItems()[0], (DebugItem{"PlayerBase", FormatDebugAddress(kNode5 + 0x6EC), "100/200"}));
  EXPECT_EQ(page.DebugItems()[2].Address, oldLogin);
  EXPECT_EQ(page.DebugItems()[4].Address, oldWalk);
  Refresh(page);
  EXPECT_EQ(page.DebugItems()[2].Address, FormatDebugAddress(kLogin1 + 0x2F3C));
  EXPECT_EQ(page.DebugItems()[4].Address, FormatDebugAddress(kWalk5 + 0x254));
}

TEST_F(SettingsMemoryPage, RefreshAfterThePageIsGoneDoesNothing) {
  fake_.health = {{1, 2}};
  auto& page = Page();
  page.ButtonRefreshValues().PerformClick();
  // Destroys the page while its refresh is still waiting in the queue. The posted step must notice
  // this and neither touch the page nor read the game; page is a dead reference from here on.
  window_.reset();
  platform.RunUntilIdle();
  EXPECT_EQ(fake_.reads, 0);
}

// --- The help link

TEST_F(SettingsMemoryPage, LinkOpensTheHelpPageAndLogsWhenTheShellCannot) {
  AppSettings::Default().SetEnableMemoryReading(false);  // the link is in the warning
  auto& page = Page();
  const TextBlock& link = page.MoreInfoLink();
  EXPECT_TRUE(link.Underline.Get());
  EXPECT_EQ(link.Foreground.Get(), Color::FromRgb(0x6495ED));
  const Rect r = link.Bounds();
  // A real click on the middle of the link, so the link must be visible and laid out where its
  // bounds say. The failing case further down calls the handler directly.
  platform.Click(*window_, {r.X + r.Width / 2, r.Y + r.Height / 2});
  platform.RunUntilIdle();
  EXPECT_EQ(Sim::OpenedWebAddresses(), (std::vector<std::string>{SettingsMemoryReading::kHelpPage}));

  Sim::SetOpenWebAddressFails(true);
  page.OnMoreInfoClick();
  EXPECT_NE(Sim::TakeConsoleOutput().find("could not be opened"), std::string::npos);
}

TEST_F(SettingsMemoryPage, TextsTakeTheThemeColours) {
  for (BaseTheme base : {BaseTheme::Light, BaseTheme::Dark}) {
    Style::Apply(base, Style::AccentColor());
    auto& page = Page();
    EXPECT_EQ(page.DelayText().Foreground.Get(), ThemeColorsOf(base).Body);
    // Changes the theme while the page is open, so a colour merely copied at build time would fail
    // the next check. The link keeps its own colour under both themes.
    Style::Apply(base == BaseTheme::Dark ? BaseTheme::Light : BaseTheme::Dark, Style::AccentColor());
    EXPECT_NE(page.DelayText().Foreground.Get(), ThemeColorsOf(base).Body);
    EXPECT_EQ(page.MoreInfoLink().Foreground.Get(), Color::FromRgb(0x6495ED));
  }
  // The last round ends with the light theme applied, and the style is shared by the process, so
  // the dark theme is put back for the tests that follow.
  Style::Apply(BaseTheme::Dark, Style::AccentColor());
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
