/*
 * Creates the process-wide settings record on first use and generates a setter for each property
 * in the list. Reset goes through those setters, so it raises events only for values that really
 * change.
 */
#include "settings/AppSettings.h"

#include <mutex>

namespace Korvalin {

namespace {
std::once_flag g_defaultOnce;
std::unique_ptr<AppSettings> g_default;
std::atomic<bool> g_defaultExists{false};
thread_local bool t_loading = false;
}  // namespace

// StringListRef compares by pointer, so returning the same object lets Reset see an untouched list
// as equal.
StringListRef AppSettings::BuiltInGameProcessNames() {
  // One list object shared by every record built from the defaults.
  static const StringListRef names = std::make_shared<const StringList>(
      StringList{"wow", "wow-64", "wowt", "wowt-64", "wowb", "wowb-64", "ascension"});
  return names;
}

AppSettings::AppSettings() { Reset(); }

AppSettings& AppSettings::Default() {
  std::call_once(g_defaultOnce, [] {
    // Load may log, and the log asks for EnableLogging; without this flag it would call Default
    // again and re-enter call_once on the same thread. Done clears the flag even if Load throws.
    t_loading = true;
    struct Done {
      ~Done() { t_loading = false; }
    } done;
    g_default = Load();
    g_defaultExists.store(true, std::memory_order_release);
  });
  return *g_default;
}

bool AppSettings::LoadingOnThisThread() { return t_loading; }

bool AppSettings::DefaultExists() { return g_defaultExists.load(std::memory_order_acquire); }

#define KORVALIN_DEFINE_SETTER(type, name, def)                                \
  void AppSettings::Set##name(type value) {                                     \
    if (name##_.Get() == value) return;                                         \
    SettingChanging.Raise(*this, SettingChangingEventArgs{#name, value});       \
    name##_.Set(std::move(value));                                              \
    PropertyChanged.Raise(*this, std::string(#name));                           \
  }
KORVALIN_SETTINGS(KORVALIN_DEFINE_SETTER)
#undef KORVALIN_DEFINE_SETTER

void AppSettings::Reset() {
#define KORVALIN_RESET_SETTING(type, name, def) Set##name(def);
  KORVALIN_SETTINGS(KORVALIN_RESET_SETTING)
#undef KORVALIN_RESET_SETTING
}

}  // namespace Korvalin
