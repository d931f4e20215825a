#pragma once
// The settings record: 49 typed properties with built-in defaults, one process-wide instance,
// and two change events. Every property is read and written as a whole value, so a reader on
// another thread sees the old or the new value, never a mix.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/Gamepad.h"
#include "base/DateTime.h"
#include "base/Event.h"

namespace Korvalin {

using StringList = std::vector<std::string>;
// The list is held by reference: assigning another list object counts as a change even when
// it holds the same names.
using StringListRef = std::shared_ptr<const StringList>;

// X(type, name, default) in declaration order: the order of the keys in "settings.json".
#define KORVALIN_SETTINGS(X)                                                              \
  X(bool, DisableDonationButton, false)                                                   \
  X(bool, RunInBackground, false)                                                         \
  X(bool, AutoUpdate, false)                                                              \
  X(std::string, SettingsVersion, std::string("0.0.0.0"))                                 \
  X(std::string, AppTheme, std::string("Dark"))                                           \
  X(std::string, AppAccent, std::string("DeepPurple"))                                    \
  X(bool, ExportBindings, true)                                                           \
  X(int32_t, ModifierStyle, 0)                                                            \
  X(bool, CustomBindings, false)                                                          \
  X(int32_t, WalkThreshold, 70)                                                           \
  X(bool, HideAtStartup, false)                                                           \
  X(uint8_t, TriggerThresholdLeft, 80)                                                    \
  X(uint8_t, TriggerThresholdRight, 80)                                                   \
  X(int32_t, CursorDeadzone, 20)                                                          \
  X(int32_t, CursorSpeed, 16)                                                             \
  X(int32_t, CursorCurve, 4)                                                              \
  X(bool, EnableMemoryReading, false)                                                     \
  X(bool, SwapSticks, false)                                                              \
  X(int32_t, MovementThreshold, 40)                                                       \
  X(bool, InputDirectKeyboard, true)                                                      \
  X(bool, InputHardwareMouse, false)                                                      \
  X(bool, MemoryOverrideMenu, true)                                                       \
  X(bool, MemoryOverrideAoeCast, true)                                                    \
  X(bool, MemoryAutoWalk, true)                                                           \
  X(bool, MemoryAutoCenter, true)                                                         \
  X(bool, MemoryAutoCancel, true)                                                         \
  X(bool, MemoryVibrationDamage, true)                                                    \
  X(bool, MemoryLightbar, true)                                                           \
  X(int32_t, ButtonStyle, 0)                                                              \
  X(bool, EnableLogging, true)                                                            \
  X(int32_t, MemoryAutoCenterDelay, 1000)                                                 \
  X(bool, MemoryVibrationHealing, true)                                                   \
  X(DateTime, BindingsModified, (DateTime{DateTime::UnixEpochTicks, DateTimeKind::Unspecified})) \
  X(bool, EnableOverlay, false)                                                           \
  X(bool, EnableOverlayCrosshair, true)                                                   \
  X(bool, EnableOverlayConnection, true)                                                  \
  X(bool, EnableOverlayBattery, true)                                                     \
  X(int32_t, NotificationH, 2)                                                            \
  X(int32_t, NotificationV, 2)                                                            \
  X(bool, EnableTouchpad, true)                                                           \
  X(bool, MemoryTouchpadCursorOnly, false)                                                \
  X(int32_t, TouchpadMode, 0)                                                             \
  X(Controllers::GamepadButton, MemoryAoeConfirm, Controllers::GamepadButton::RFaceDown)  \
  X(Controllers::GamepadButton, MemoryAoeCancel, Controllers::GamepadButton::RFaceRight)  \
  X(bool, XinputOverride, false)                                                          \
  X(int32_t, XinputDll, 0)                                                                \
  X(bool, MemoryInvertTurn, false)                                                        \
  X(bool, MemoryOverrideLogin, true)                                                      \
  X(StringListRef, GameProcessNames, AppSettings::BuiltInGameProcessNames())

// Holds one property value so that it is always read and written whole.
template <typename T>
class SettingCell {
 public:
  explicit SettingCell(T value) : value_(std::move(value)) {}
  T Get() const {
    if constexpr (kLockFree) {
      return value_.load(std::memory_order_acquire);
    } else {
      std::lock_guard lock(mutex_);
      return value_;
    }
  }
  void Set(T value) {
    if constexpr (kLockFree) {
      value_.store(value, std::memory_order_release);
    } else {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
  }

 private:
  static constexpr bool kLockFree = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*);
  struct Empty {};
  std::conditional_t<kLockFree, std::atomic<T>, T> value_;
  [[no_unique_address]] mutable std::conditional_t<kLockFree, Empty, std::mutex> mutex_;
};

// The value a SettingChanging event carries: one of the property types.
using SettingValue = std::variant<bool, int32_t, uint8_t, std::string, DateTime,
                                  Controllers::GamepadButton, StringListRef>;

struct SettingChangingEventArgs {
  std::string SettingName;
  SettingValue NewValue;
};

class AppSettings {
 public:
  AppSettings();  // every built-in default (through Reset)
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // The process-wide instance, created (and loaded from "settings.json") at first use.
  static AppSettings& Default();
  // False until the process-wide instance has been created and loaded.
  static bool DefaultExists();
  // True on the thread that is loading the process-wide instance, while it loads (the log
  // then counts EnableLogging as its built-in default).
  static bool LoadingOnThisThread();

  static constexpr std::string_view FileName = "settings.json";

  static StringListRef BuiltInGameProcessNames();

#define KORVALIN_DECLARE_SETTING(type, name, def) \
  type name() const { return name##_.Get(); }     \
  void Set##name(type value);
  KORVALIN_SETTINGS(KORVALIN_DECLARE_SETTING)
#undef KORVALIN_DECLARE_SETTING

  // Every property back to its default, through the setters, in declaration order.
  void Reset();

  // Loading and saving "settings.json". Load never fails: every failure is logged and ends
  // in the built-in defaults. Save writes atomically to the working directory, or to the
  // fallback folder when access there is denied; failures are logged.
  static std::unique_ptr<AppSettings> Load();
  void Save();

  // The document as Save writes it: keys in declaration order, two-space indent, CRLF. A key
  // is left out only when its value equals both its type's default and its built-in default.
  std::string ToJson() const;
  // A record from the document text (any byte-order mark honoured), or null with `error`
  // set when the text breaks a reading rule.
  static std::unique_ptr<AppSettings> FromJson(std::string_view text, std::string& error);

  // Raised with the property's name after a changed value was stored.
  Event<const AppSettings&, const std::string&> PropertyChanged;
  // Raised while the old value is still stored.
  Event<const AppSettings&, const SettingChangingEventArgs&> SettingChanging;

 private:
#define KORVALIN_SETTING_MEMBER(type, name, def) SettingCell<type> name##_{def};
  KORVALIN_SETTINGS(KORVALIN_SETTING_MEMBER)
#undef KORVALIN_SETTING_MEMBER
};

}  // namespace Korvalin
