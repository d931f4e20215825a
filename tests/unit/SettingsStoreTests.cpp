/*
 * Checks the settings record's defaults and its change notifications. Handlers subscribed to a
 * fresh AppSettings log what a setter raises: SettingChanging before the value is stored,
 * PropertyChanged after it. Setting an equal value raises neither, and Reset follows the same
 * rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/AppSettings.h"

namespace Korvalin {
namespace {

using Controllers::GamepadButton;

// Both handlers read CursorSpeed from the sender while the event runs, whichever setting changed,
// so old= and new= show on which side of the store each event fires. They capture this, so a
// Recorder must stay at its address and outlive later setter calls on s.
struct Recorder {
  std::vector<std::string> events;
  explicit Recorder(AppSettings& s) {
    s.SettingChanging.Add([this](const AppSettings& sender, const SettingChangingEventArgs& e) {
      events.push_back("changing " + e.SettingName + " old=" + std::to_string(sender.CursorSpeed()));
    });
    s.PropertyChanged.Add([this](const AppSettings& sender, const std::string& name) {
      events.push_back("changed " + name + " new=" + std::to_string(sender.CursorSpeed()));
    });
  }
};

TEST(SettingsStore, NewRecordHoldsTheBuiltInDefaults) {
  AppSettings s;
  int count = 0;
// Expands to one ++count per entry of the settings list, so adding or removing a setting means
// changing the 49 below.
#define KORVALIN_COUNT(type, name, def) ++count;
  KORVALIN_SETTINGS(KORVALIN_COUNT)
#undef KORVALIN_COUNT
  EXPECT_EQ(count, 49);
  EXPECT_EQ(s.SettingsVersion(), "0.0.0.0");
  EXPECT_EQ(s.AppAccent(), "DeepPurple");
  EXPECT_EQ(s.TriggerThresholdLeft(), 80);
  EXPECT_EQ(s.MemoryAutoCenterDelay(), 1000);
  EXPECT_EQ(s.BindingsModified().ticks, DateTime::UnixEpochTicks);
  EXPECT_EQ(s.BindingsModified().kind, DateTimeKind::Unspecified);
  EXPECT_EQ(s.MemoryAoeConfirm(), GamepadButton::RFaceDown);
  EXPECT_EQ(s.MemoryAoeCancel(), GamepadButton::RFaceRight);
  EXPECT_EQ(*s.GameProcessNames(),
            (StringList{"wow", "wow-64", "wowt", "wowt-64", "wowb", "wowb-64", "ascension"}));
  // Every record built from the defaults shares the one list object.
  EXPECT_EQ(s.GameProcessNames(), AppSettings().GameProcessNames());
}

TEST(SettingsStore, ChangingRaisesBothEventsAroundTheStore) {
  AppSettings s;
  Recorder r(s);
  s.SetCursorSpeed(30);
  EXPECT_EQ(r.events, (std::vector<std::string>{"changing CursorSpeed old=16", "changed CursorSpeed new=30"}));
}

TEST(SettingsStore, SameValueRaisesNothing) {
  AppSettings s;
  Recorder r(s);
  s.SetCursorSpeed(16);
  s.SetAppTheme("Dark");
  // With every setting still at its default, each value Reset writes equals the stored one, so it
  // stays silent.
  s.Reset();
  // Same instant, another kind: equal.
  s.SetBindingsModified(DateTime{DateTime::UnixEpochTicks, DateTimeKind::Local});
  EXPECT_TRUE(r.events.empty());
}

TEST(SettingsStore, AnotherListObjectWithTheSameNamesIsAChange) {
  AppSettings s;
  Recorder r(s);
  // Copies the names into a new list object: equality here is by pointer, not contents, so both
  // events fire.
  s.SetGameProcessNames(std::make_shared<const StringList>(*AppSettings::BuiltInGameProcessNames()));
  EXPECT_EQ(r.events.size(), 2u);
}

TEST(SettingsStore, ChangingEventCarriesTheNameAndTheNewValue) {
  AppSettings s;
  std::vector<std::pair<std::string, SettingValue>> seen;
  s.SettingChanging.Add([&](const AppSettings&, const SettingChangingEventArgs& e) { seen.emplace_back(e.SettingName, e.NewValue); });
  s.SetTriggerThresholdLeft(200);
  s.SetMemoryAoeCancel(GamepadButton::LFaceUp);
  // Stops the test here if an event is absent, before seen is indexed.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "TriggerThresholdLeft");
  EXPECT_EQ(std::get<uint8_t>(seen[0].second), 200);
  EXPECT_EQ(std::get<GamepadButton>(seen[1].second), GamepadButton::LFaceUp);
}

TEST(SettingsStore, ResetRestoresEveryDefaultThroughTheSetters) {
  AppSettings s;
  s.SetEnableLogging(false);
  s.SetAppTheme("Light");
  std::vector<std::string> changed;
  // Subscribed after the two setters, so only Reset's events are logged.
  s.PropertyChanged.Add([&](const AppSettings&, const std::string& name) { changed.push_back(name); });
  s.Reset();
  // The order is Reset's own: EnableLogging was changed first, yet AppTheme is reported first.
  EXPECT_EQ(changed, (std::vector<std::string>{"AppTheme", "EnableLogging"}));
  EXPECT_TRUE(s.EnableLogging());
}

}  // namespace
}  // namespace Korvalin
