// Bindings of controls to settings: both directions, the order against other handlers, whole
// numbers from sliders, values outside a control's range, changes from other threads.
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/UiKitTestSupport.h"
#include "ui/kit/Inputs.h"
#include "ui/kit/Lists.h"
#include "ui/kit/SettingBinding.h"

namespace Korvalin::Ui::Testing {
namespace {

// Records the name of each changed setting, so tests can count stores and not just compare final
// values. A test clears the list after its own preparation, so that only changes made through or
// after the binding remain.
class UiKitBinding : public UiKitTest {
 protected:
  UiKitBinding() {
    settings.PropertyChanged.Add([this](const AppSettings&, const std::string& name) { stored.push_back(name); });
  }
  AppSettings settings;
  std::vector<std::string> stored;  // the names of the settings changed, in order
};

TEST_F(UiKitBinding, ACheckBoxShowsAndStoresItsSettingAndEveryHandlerSeesTheStoredValue) {
  CheckBox box;
  std::vector<bool> seen;
  // Attached before the binding, it still runs after the store.
  box.Checked.Add([&] { seen.push_back(settings.EnableOverlay()); });
  settings.SetEnableOverlay(true);
  // Drops the entry from the preparation above, so that the checks below see only what the binding
  // causes.
  stored.clear();
  SettingBinding binding = BindSetting(box.IsChecked, settings, "EnableOverlay");
  EXPECT_TRUE(box.IsChecked.Get()) << "the stored value shows at once";
  EXPECT_EQ(seen, std::vector<bool>{true}) << "and raises the control's event";
  EXPECT_TRUE(stored.empty()) << "showing the value writes nothing";
  box.Unchecked.Add([&] { seen.push_back(settings.EnableOverlay()); });

  box.Toggle();
  EXPECT_FALSE(settings.EnableOverlay());
  box.IsChecked.Set(true);
  EXPECT_TRUE(settings.EnableOverlay());
  // The three entries are the first display, the toggle to false and the set back to true. Each
  // equals the control's new state, which proves that the store comes before the handlers run.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  settings.SetEnableOverlay(false);  // from elsewhere: the box follows
  EXPECT_FALSE(box.IsChecked.Get());
  // One entry each for the toggle, the set to true and the change from elsewhere; updating the box
  // after that last one must not store a second time.
  EXPECT_EQ(stored, (std::vector<std::string>{"EnableOverlay", "EnableOverlay", "EnableOverlay"}));

  // Once unbound, the box can change without the setting following.
  binding.Unbind();
  box.IsChecked.Set(true);
  EXPECT_FALSE(settings.EnableOverlay());
  settings.SetEnableOverlay(true);
  box.IsChecked.Set(false);
  EXPECT_FALSE(box.IsChecked.Get());
}

TEST_F(UiKitBinding, AOneWayBindingOnlyShowsTheSetting) {
  Element tab;
  SettingBinding binding = BindSetting(tab.IsEnabled, settings, "EnableMemoryReading", BindingMode::OneWay);
  EXPECT_FALSE(tab.IsEnabled.Get());
  settings.SetEnableMemoryReading(true);
  EXPECT_TRUE(tab.IsEnabled.Get());
  // Changing the control leaves the setting at true, because a one-way binding carries values only
  // from the setting to the control.
  tab.IsEnabled.Set(false);
  EXPECT_TRUE(settings.EnableMemoryReading());
}

TEST_F(UiKitBinding, UnknownNamesAndOtherTypesBindNothing) {
  CheckBox box;
  Slider slider;
  // A binding needs an existing name and a setting of the control's value type; otherwise the
  // result is an unbound object and not an error.
  for (const char* name : {"NoSuchSetting", "CursorSpeed", "AppTheme"}) {
    SettingBinding binding = BindSetting(box.IsChecked, settings, name);
    EXPECT_FALSE(binding.IsBound()) << name;
  }
  SettingBinding wrong = BindSetting(slider.Value, settings, "SwapSticks");
  EXPECT_FALSE(wrong.IsBound());
  // Changes both controls after the failed attempts to show that no hidden connection writes to
  // the settings.
  box.IsChecked.Set(true);
  slider.Value.Set(5);
  EXPECT_TRUE(stored.empty());
}

class UiKitSliderBinding : public UiKitBinding {
 protected:
  // The range is set before any test binds, because a bound value is clamped to the range in
  // force.
  void SetUp() override {
    slider.Minimum.Set(1);
    slider.Maximum.Set(100);
  }
  Slider slider;
};

TEST_F(UiKitSliderBinding, TheValueIsStoredRoundedAndOnlyWhenTheWholeNumberChanges) {
  SettingBinding binding = BindSetting(slider.Value, settings, "CursorDeadzone");
  EXPECT_EQ(slider.Value.Get(), 20);
  // A drag in steps smaller than one: a store per whole number crossed, none in between.
  struct Step {
    // Halves round up, so 20.5 stores 21. The stored numbers run 20, 20, 21, 21, 21, 23, 1, 100,
    // which makes four stores for eight moves.
    double Value;
    int32_t Stored;
  } steps[] = {{20.2, 20}, {20.49, 20}, {20.5, 21}, {20.9, 21}, {21.3, 21}, {22.6, 23}, {1.4, 1}, {100, 100}};
  size_t stores = 0;
  int32_t last = 20;
  for (const auto& s : steps) {
    slider.Value.Set(s.Value);
    EXPECT_EQ(settings.CursorDeadzone(), s.Stored) << s.Value;
    if (s.Stored != last) ++stores;
    last = s.Stored;
    EXPECT_EQ(slider.Value.Get(), s.Value) << "the thumb is not snapped";
  }
  EXPECT_EQ(stored.size(), stores);

  // From elsewhere the slider moves, unless its value already rounds to the stored number.
  settings.SetCursorDeadzone(42);
  EXPECT_EQ(slider.Value.Get(), 42);
  // 41.7 rounds to the 42 already stored, so the slider may rest there without a write.
  slider.Value.Set(41.7);
  EXPECT_EQ(settings.CursorDeadzone(), 42);
  // A reset reaches the control like any other change and brings back the default of 20.
  settings.Reset();
  EXPECT_EQ(slider.Value.Get(), 20);
}

TEST_F(UiKitSliderBinding, StoredValuesOutsideTheRangeShowClampedAndAreNotWrittenBack) {
  slider.Minimum.Set(20);
  slider.Maximum.Set(250);
  struct Case {
    int Stored;
    double Shown;
  } cases[] = {{5, 20}, {255, 250}, {80, 80}};
  for (const auto& c : cases) {
    settings.SetTriggerThresholdLeft(static_cast<uint8_t>(c.Stored));
    // Has to come after the store above and before the binding, so that an entry can only stem
    // from a write-back.
    stored.clear();
    SettingBinding binding = BindSetting(slider.Value, settings, "TriggerThresholdLeft");
    EXPECT_EQ(slider.Value.Get(), c.Shown) << c.Stored;
    EXPECT_EQ(settings.TriggerThresholdLeft(), c.Stored);
    // If the clamped value were written back, merely showing a stored 5 would turn it into 20.
    EXPECT_TRUE(stored.empty());
  }
  // A byte setting takes the slider's ends.
  settings.SetTriggerThresholdLeft(80);
  SettingBinding binding = BindSetting(slider.Value, settings, "TriggerThresholdLeft");
  slider.Value.Set(250);
  EXPECT_EQ(settings.TriggerThresholdLeft(), 250);
  slider.Value.Set(20);
  EXPECT_EQ(settings.TriggerThresholdLeft(), 20);
}

TEST_F(UiKitSliderBinding, ADragAcrossTheTrackStoresOncePerWholeStep) {
  auto control = std::make_unique<Slider>();
  control->Width.Set(400 + Slider::kThumbSize);  // 0..10: 40 DIPs per whole step
  control->Maximum.Set(10);
  Slider* s = nullptr;
  auto stack = std::make_unique<StackPanel>();
  s = &stack->Add(std::move(control));
  auto window = MakeWindow(std::move(stack), 500, 100);
  settings.SetCursorCurve(4);
  SettingBinding binding = BindSetting(s->Value, settings, "CursorCurve");
  stored.clear();
  const float y = s->Bounds().Y + s->Bounds().Height / 2;
  // The thumb's centre at value 0. Positions along the track are measured from here, so 160 DIPs
  // are 160 / 40 = 4.
  const float left = s->Bounds().X + Slider::kThumbSize / 2;
  platform.Press(*window, {left + 160, y});  // 4: no change
  // The rounded value changes at 180, 220 and 260 DIPs, half way between whole steps. That gives
  // three stores for all these moves.
  for (float x = 160; x <= 280; x += 1) platform.Move(*window, {left + x, y});  // 121 moves up to 7
  platform.Release(*window, {left + 280, y});
  EXPECT_EQ(settings.CursorCurve(), 7);
  EXPECT_EQ(stored.size(), 3u) << "5, 6 and 7";
}

TEST_F(UiKitBinding, AComboBoxIndexIsClampedForShowAndNoSelectionStoresNothing) {
  ComboBox combo;
  combo.SetItems({"Top", "Middle", "Bottom"});
  settings.SetNotificationV(7);
  stored.clear();
  SettingBinding binding = BindSetting(combo.SelectedIndex, settings, "NotificationV");
  // Index 7 lies beyond the three items, so the last one is shown while the setting keeps its 7.
  EXPECT_EQ(combo.SelectedIndex.Get(), 2);
  EXPECT_EQ(settings.NotificationV(), 7);
  combo.SelectedIndex.Set(0);
  EXPECT_EQ(settings.NotificationV(), 0);
  // Emptying the list sets the index to -1. Storing that would lose the user's choice during a
  // refill, so the setting stays at 0.
  combo.SetItems({});  // refilled: no selection for a while
  EXPECT_EQ(combo.SelectedIndex.Get(), -1);
  EXPECT_EQ(settings.NotificationV(), 0);
  combo.SetItems({"Top", "Middle", "Bottom"});
  // Reads the setting again now that the items exist, which restores the selection without another
  // store.
  binding.Refresh();
  EXPECT_EQ(combo.SelectedIndex.Get(), 0);
  EXPECT_EQ(stored, std::vector<std::string>{"NotificationV"});
}

TEST_F(UiKitBinding, ChangesFromAnotherThreadReachTheControlOnTheUiThread) {
  CheckBox box;
  Slider slider;
  slider.Maximum.Set(10000);
  SettingBinding a = BindSetting(box.IsChecked, settings, "MemoryAutoCenter");
  SettingBinding b = BindSetting(slider.Value, settings, "MemoryAutoCenterDelay");
  std::thread other([&] {
    settings.SetMemoryAutoCenter(false);
    settings.SetMemoryAutoCenterDelay(250);
  });
  // Joining first makes sure that both changes have happened before the checks, so the old values
  // seen below are due to the posted update and not to timing.
  other.join();
  EXPECT_TRUE(box.IsChecked.Get()) << "nothing touched the control off the UI thread";
  EXPECT_EQ(slider.Value.Get(), 1000);
  // Runs the updates posted to the UI thread; until then the controls keep their old state.
  platform.RunUntilIdle();
  EXPECT_FALSE(box.IsChecked.Get());
  EXPECT_EQ(slider.Value.Get(), 250);

  // A binding ended before its posted step runs leaves the control alone.
  std::thread again([&] { settings.SetMemoryAutoCenter(true); });
  again.join();
  // The update is already queued at this point, so it has to notice the ended binding when it
  // runs. The box stays false although the setting is now true.
  a.Unbind();
  platform.RunUntilIdle();
  EXPECT_FALSE(box.IsChecked.Get());
}

}  // namespace
}  // namespace Korvalin::Ui::Testing
