// The overlay page on the headless backend with fake time, over the real overlay facade with
// a fake overlay window: the overlay started by the build when switched on, the handler order
// around the binding, the toast corner, the test toast, out-of-range stored corners, and the
// Wine path (switched off and disabled, the notice opening the help page).
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "ControllerTestSupport.h"
#include "Overlay/TallyrigOverlay.h"
#include "SettingsPanels/SettingsOverlay.h"
#include "UiKitTestSupport.h"
#include "settings/AppSettings.h"
#include "native/sim/SimEnvironment.h"

namespace Korvalin::Ui {
namespace {

using namespace std::chrono_literals;
using Overlay::HorizontalAlignment;
using Overlay::VerticalAlignment;

// What the facade asked of the overlay window.
struct ViewRecord {
  // Counted in the constructor of FakeView, so it tells how often the factory was used, which is
  // once per start of the overlay.
  int Created = 0;
  int Closed = 0;
  // In the order of the calls, horizontal first in each pair.
  std::vector<std::pair<HorizontalAlignment, VerticalAlignment>> Alignments;
  std::vector<Overlay::OverlayNotification> Toasts;
};

// Writes into a record that it does not own, so the counts can still be read after the facade has
// let go of the view.
class FakeView final : public Overlay::OverlayView {
 public:
  explicit FakeView(ViewRecord& record) : record_(record) { ++record_.Created; }
  void PopupNotification(const Overlay::OverlayNotification& n) override { record_.Toasts.push_back(n); }
  void SetCrosshairState(bool, int, int) override {}
  bool CrosshairVisible() const override { return false; }
  void SetAlignment(HorizontalAlignment h, VerticalAlignment v) override { record_.Alignments.emplace_back(h, v); }
  // Counts the request and nothing more; the object itself lives until its last shared pointer is
  // gone.
  void CloseOverlay() override { ++record_.Closed; }

 private:
  ViewRecord& record_;
};

// Runs the page against the one overlay facade of the process. Whatever a test does to the facade
// or the settings must be undone here, or it would reach the next test.
class SettingsOverlayTest : public Korvalin::Testing::WorkingFolderTest {
 protected:
  void SetUp() override {
    WorkingFolderTest::SetUp();
    AppSettings::Default().Reset();
    // The factory holds a pointer to this fixture while the facade outlives it, so TearDown has to
    // replace it.
    overlay().SetWindowFactory([this] { return std::make_shared<FakeView>(view); });
  }
  void TearDown() override {
    // Stops the overlay while the record that its view writes to still exists, and only then takes
    // the factory away.
    overlay().Stop();
    overlay().SetWindowFactory({});
    // The window owns the page, so the pointer is cleared before the window goes. The settings are
    // reset after that, with no page left to react.
    page = nullptr;
    window.reset();
    AppSettings::Default().Reset();
    WorkingFolderTest::TearDown();
  }
  static Overlay::TallyrigOverlay& overlay() { return Overlay::TallyrigOverlay::Instance(); }
  // Set the settings a test depends on before calling this, as the build already acts on them. The
  // page belongs to the window, so page is valid only until the window is reset or Open runs
  // again.
  void Open() {
    window = std::make_unique<Window>(platform);
    window->Width.Set(313);
    window->Height.Set(500);
    page = &window->SetContent(std::make_unique<SettingsOverlay>());
    window->Show();
    platform.RunUntilIdle();
  }
  void Choose(ComboBox& combo, int index) {
    combo.SelectedIndex.Set(index);
    platform.RunUntilIdle();
  }

  // Declared first, so fake time is in force before the platform and dispatcher are built and
  // until after they are gone. The record likewise comes before the window.
  Native::Sim::FakeTimeScope fakeTime;
  Headless::HeadlessPlatform platform;
  Dispatcher dispatcher{platform};
  ViewRecord view;
  std::unique_ptr<Window> window;
  SettingsOverlay* page = nullptr;
};

TEST_F(SettingsOverlayTest, SwitchedOnTheBuildStartsTheOverlayAndTheBoxStopsAndRestartsIt) {
  Korvalin::Testing::LogCapture log;
  AppSettings::Default().SetEnableOverlay(true);
  Open();
  EXPECT_EQ(view.Created, 1);
  EXPECT_TRUE(overlay().IsRunning());
  EXPECT_TRUE(log.Contains("Creating overlay window..."));
  EXPECT_TRUE(page->CheckEnableOverlay().IsChecked.Get());
  EXPECT_TRUE(page->Tabs().IsEnabled.Get());
  // The facade's start aligns from the settings; the page's own handler adds nothing.
  ASSERT_EQ(view.Alignments.size(), 1u);
  // Right and Bottom are the default corner, item 2 in both position boxes.
  EXPECT_EQ(view.Alignments[0], std::pair(HorizontalAlignment::Right, VerticalAlignment::Bottom));

  page->CheckEnableOverlay().Toggle();
  EXPECT_FALSE(AppSettings::Default().EnableOverlay());
  EXPECT_EQ(view.Closed, 1);
  EXPECT_FALSE(overlay().IsRunning());
  EXPECT_TRUE(log.Contains("Closing overlay window..."));
  EXPECT_FALSE(page->Tabs().IsEnabled.Get());
  page->CheckEnableOverlay().Toggle();
  // Each start asks the factory for a new view; the closed one is not used again.
  EXPECT_EQ(view.Created, 2);
  EXPECT_TRUE(overlay().IsRunning());
}

TEST_F(SettingsOverlayTest, SwitchedOffTheBuildRaisesNothingAndTheTabStaysDisabledUntilChecked) {
  Korvalin::Testing::LogCapture log;
  Open();
  EXPECT_EQ(view.Created, 0);
  // This piece of text is in both the creating and the closing line, so the check rules out a stop
  // at build as well as a start.
  EXPECT_FALSE(log.Contains("overlay window"));
  EXPECT_FALSE(page->Tabs().IsEnabled.Get());
  // The button counts as disabled because the tabs around it are, which is why the effective state
  // is asked for.
  EXPECT_FALSE(page->ButtonTestNotification().IsEffectivelyEnabled());
  AppSettings::Default().SetEnableOverlay(true);  // a change made elsewhere moves the box
  platform.RunUntilIdle();
  EXPECT_TRUE(page->CheckEnableOverlay().IsChecked.Get());
  EXPECT_TRUE(page->ButtonTestNotification().IsEffectivelyEnabled());
  EXPECT_EQ(view.Created, 1);
}

TEST_F(SettingsOverlayTest, ThePositionCombosAlignTheRunningOverlayAndAreStored) {
  Korvalin::Testing::LogCapture log;
  AppSettings::Default().SetEnableOverlay(true);
  Open();
  EXPECT_EQ(page->ComboVertical().SelectedIndex.Get(), 2);
  EXPECT_EQ(page->ComboHorizontal().SelectedIndex.Get(), 2);
  // Drops the alignment made by the start, leaving only those that the two choices cause.
  view.Alignments.clear();
  Choose(page->ComboVertical(), 0);
  Choose(page->ComboHorizontal(), 0);
  EXPECT_EQ(AppSettings::Default().NotificationV(), 0);
  EXPECT_EQ(AppSettings::Default().NotificationH(), 0);
  // Each choice sends both values as they stand then. The vertical one goes first and still
  // carries Right; the horizontal one then gives Left with the Top already stored.
  const std::vector<std::pair<HorizontalAlignment, VerticalAlignment>> expected{
      {HorizontalAlignment::Right, VerticalAlignment::Top}, {HorizontalAlignment::Left, VerticalAlignment::Top}};
  EXPECT_EQ(view.Alignments, expected);
  EXPECT_TRUE(log.Text().rfind("Aligning notifications: Left, Top") != std::string::npos);

  // The next start places the stack there too.
  page->CheckEnableOverlay().Toggle();
  // Cleared while the overlay is off, so the single entry found afterwards belongs to the new
  // start.
  view.Alignments.clear();
  page->CheckEnableOverlay().Toggle();
  ASSERT_EQ(view.Alignments.size(), 1u);
  EXPECT_EQ(view.Alignments[0], std::pair(HorizontalAlignment::Left, VerticalAlignment::Top));

  // While the overlay is off a choice is stored and reaches no window.
  page->CheckEnableOverlay().Toggle();
  view.Alignments.clear();
  Choose(page->ComboVertical(), 1);
  EXPECT_EQ(AppSettings::Default().NotificationV(), 1);
  EXPECT_TRUE(view.Alignments.empty());
}

TEST_F(SettingsOverlayTest, StoredCornersOutsideTheItemsShowClampedAndStayStored) {
  struct Case {
    int Stored;
    int Shown;
  };
  // Items run from 0 to 2, and a stored value is shown as the nearest of them: -4 shows 0 and 99
  // shows 2. Showing it must not write the clamped value back.
  for (const Case c : {Case{-4, 0}, Case{-1, 0}, Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{99, 2}}) {
    SCOPED_TRACE(c.Stored);
    AppSettings::Default().SetNotificationV(c.Stored);
    AppSettings::Default().SetNotificationH(c.Stored);
    Open();
    EXPECT_EQ(page->ComboVertical().SelectedIndex.Get(), c.Shown);
    EXPECT_EQ(page->ComboHorizontal().SelectedIndex.Get(), c.Shown);
    EXPECT_EQ(AppSettings::Default().NotificationV(), c.Stored);
    EXPECT_EQ(AppSettings::Default().NotificationH(), c.Stored);
    // The page must be gone before the next round stores new corners, or its bound boxes would
    // follow them.
    window.reset();
  }
}

// A hand-edited corner shows as the nearest item; picking that item with the mouse stores it.
TEST_F(SettingsOverlayTest, PickingTheClampedItemStoresIt) {
  const auto centre = [](const Element& e) {
    const Rect b = e.Bounds();
    return Point{b.X + b.Width / 2, b.Y + b.Height / 2};
  };
  struct Case {
    int Stored;
    int Shown;
  };
  for (const Case c : {Case{-3, 0}, Case{9, 2}}) {
    SCOPED_TRACE(c.Stored);
    AppSettings::Default().SetEnableOverlay(true);
    AppSettings::Default().SetNotificationV(c.Stored);
    AppSettings::Default().SetNotificationH(c.Stored);
    Open();
    for (ComboBox* combo : {&page->ComboVertical(), &page->ComboHorizontal()}) {
      // Bounds are known only after a layout. The list exists only once the box has been clicked
      // open, and needs a layout of its own before its item can be clicked.
      window->UpdateLayout();
      platform.Click(*window, centre(*combo));
      ASSERT_NE(combo->DropDownList(), nullptr);
      window->UpdateLayout();
      platform.Click(*window, centre(*combo->DropDownList()->Item(static_cast<size_t>(c.Shown))));
      platform.RunUntilIdle();
      // For a stored -3 the box already showed 0, so the pick leaves the index as it was. The
      // setting must still go from -3 to 0, which a handler waiting for a changed index would not
      // do.
      EXPECT_EQ(combo->SelectedIndex.Get(), c.Shown);
    }
    EXPECT_EQ(AppSettings::Default().NotificationV(), c.Shown);
    EXPECT_EQ(AppSettings::Default().NotificationH(), c.Shown);
    window.reset();
    // The setting stays on between rounds, so the overlay is stopped here to let the next build
    // start it afresh.
    overlay().Stop();
  }
}

TEST_F(SettingsOverlayTest, TheToastSwitchesAreBoundAndTheTestButtonShowsOneToastPerClick) {
  // Makes the battery switch start off while the connection switch is on, so two swapped bindings
  // would show.
  AppSettings::Default().SetEnableOverlayBattery(false);
  AppSettings::Default().SetEnableOverlay(true);
  Open();
  EXPECT_TRUE(page->CheckConnection().IsChecked.Get());
  EXPECT_FALSE(page->CheckBattery().IsChecked.Get());
  page->CheckConnection().Toggle();
  page->CheckBattery().Toggle();
  EXPECT_FALSE(AppSettings::Default().EnableOverlayConnection());
  EXPECT_TRUE(AppSettings::Default().EnableOverlayBattery());

  // Three clicks in a row with no time passing must give three toasts, neither merged nor held
  // back.
  for (int i = 0; i < 3; ++i) page->ButtonTestNotification().PerformClick();
  ASSERT_EQ(view.Toasts.size(), 3u);
  for (const auto& toast : view.Toasts) {
    EXPECT_EQ(toast.Header, "This is a test");
    EXPECT_EQ(toast.Content,
              "This is a test notification. You clicked a button, and this is the notification that appeared. "
              "That's it.");
    EXPECT_EQ(toast.Duration, 5000);
    EXPECT_EQ(toast.UniqueID, "");
  }
}

TEST_F(SettingsOverlayTest, UnderWineTheBuildStopsTheOverlayDisablesTheBoxAndTheNoticeOpensHelp) {
  Korvalin::Testing::LogCapture log;
  // Must be set before the page is opened, as the build decides by it what to show and whether the
  // overlay may stay on.
  Native::Sim::SetWineVersion("8.0");
  AppSettings::Default().SetEnableOverlay(true);
  Open();
  EXPECT_EQ(view.Created, 1);  // started by the build, then closed again
  EXPECT_EQ(view.Closed, 1);
  EXPECT_FALSE(overlay().IsRunning());
  // The stored switch is turned off too, not just the box, so the setting agrees with the stopped
  // overlay.
  EXPECT_FALSE(AppSettings::Default().EnableOverlay());
  EXPECT_FALSE(page->CheckEnableOverlay().IsChecked.Get());
  EXPECT_FALSE(page->CheckEnableOverlay().IsEnabled.Get());
  EXPECT_FALSE(page->Tabs().IsEnabled.Get());
  EXPECT_EQ(page->FeatureText().Text.Get(), SettingsOverlay::kWineText);
  EXPECT_EQ(page->FeatureText().Foreground.Get(), SettingsOverlay::kLinkColor);
  EXPECT_TRUE(page->FeatureText().Underline.Get());

  // A click on the disabled box changes nothing.
  const Rect box = page->CheckEnableOverlay().Bounds();
  platform.Click(*window, {box.X + 9, box.Y + box.Height / 2});
  platform.RunUntilIdle();
  EXPECT_FALSE(AppSettings::Default().EnableOverlay());

  const Rect text = page->FeatureText().Bounds();
  platform.Click(*window, {text.X + 10, text.Y + 5});
  platform.RunUntilIdle();
  EXPECT_EQ(Native::Sim::OpenedWebAddresses(), std::vector<std::string>{SettingsOverlay::kHelpAddress});

  Native::Sim::SetOpenWebAddressFails(true);
  // The same click with the shell refusing must end in a log line and leave the page standing.
  platform.Click(*window, {text.X + 10, text.Y + 5});
  platform.RunUntilIdle();
  EXPECT_TRUE(log.Contains("Could not open"));
}

TEST_F(SettingsOverlayTest, OutsideWineTheNoticeIsPlainAndOpensNothing) {
  Open();
  EXPECT_EQ(page->FeatureText().Text.Get(), SettingsOverlay::kFeatureText);
  EXPECT_FALSE(page->FeatureText().Underline.Get());
  EXPECT_TRUE(page->CheckEnableOverlay().IsEnabled.Get());
  // The same spot as in the Wine test, so what differs is the notice and not the place clicked.
  const Rect text = page->FeatureText().Bounds();
  platform.Click(*window, {text.X + 10, text.Y + 5});
  platform.RunUntilIdle();
  EXPECT_TRUE(Native::Sim::OpenedWebAddresses().empty());
}

}  // namespace
}  // namespace Korvalin::Ui
