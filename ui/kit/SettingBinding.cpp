#include "ui/kit/SettingBinding.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#include "settings/Log.h"
#include "ui/kit/Dispatcher.h"

namespace Korvalin::Ui {

namespace {

enum class Kind { Bool, Int32, Byte, Other };

template <typename T>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<T, bool>) return Kind::Bool;
  if constexpr (std::is_same_v<T, int32_t>) return Kind::Int32;
  if constexpr (std::is_same_v<T, uint8_t>) return Kind::Byte;
  return Kind::Other;
}

template <typename T>
constexpr bool kIsNumber = std::is_same_v<T, int32_t> || std::is_same_v<T, uint8_t>;

// The table takes the address of this function for settings of every type, so the body must
// compile for numbers too; for those it is a stub that returns false.
template <typename T, auto Get>
bool GetBool(const AppSettings& s) {
  if constexpr (std::is_same_v<T, bool>) return (s.*Get)();
  return false;
}
template <typename T, auto Set>
void SetBool(AppSettings& s, bool v) {
  if constexpr (std::is_same_v<T, bool>) (s.*Set)(v);
}
template <typename T, auto Get>
int64_t GetNumber(const AppSettings& s) {
  if constexpr (kIsNumber<T>) return static_cast<int64_t>((s.*Get)());
  return 0;
}
template <typename T, auto Set>
void SetNumber(AppSettings& s, int64_t v) {
  // Clamps to the setting's own type before narrowing: 300 for a uint8_t is stored as 255, where a
  // plain cast would give 44.
  if constexpr (kIsNumber<T>)
    (s.*Set)(static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())));
}

// One row per setting. All four functions are set in each row, but only the pair matching Type
// reaches the setting, so rows are picked through Find, which checks the type.
struct Accessor {
  std::string_view Name;
  Kind Type;
  bool (*ReadBool)(const AppSettings&);
  void (*WriteBool)(AppSettings&, bool);
  int64_t (*ReadNumber)(const AppSettings&);
  void (*WriteNumber)(AppSettings&, int64_t);
};

// For a setting Foo this yields the name "Foo", the getter AppSettings::Foo and the setter
// AppSettings::SetFoo; def is not used here.
#define KORVALIN_SETTING_ACCESSOR(type, name, def)                                                \
  Accessor{#name, KindOf<type>(), &GetBool<type, &AppSettings::name>,                             \
           &SetBool<type, &AppSettings::Set##name>, &GetNumber<type, &AppSettings::name>,         \
           &SetNumber<type, &AppSettings::Set##name>},
const Accessor kAccessors[] = {KORVALIN_SETTINGS(KORVALIN_SETTING_ACCESSOR)};
#undef KORVALIN_SETTING_ACCESSOR

const Accessor* Find(std::string_view name, bool number) {
  for (const Accessor& a : kAccessors)
    if (a.Name == name) {
      const bool fits = number ? (a.Type == Kind::Int32 || a.Type == Kind::Byte) : a.Type == Kind::Bool;
      if (fits) return &a;
      Log::WriteLine("A control cannot be bound to the setting {0}: it holds another type", {std::string(name)});
      return nullptr;
    }
  Log::WriteLine("A control was bound to an unknown setting {0}", {std::string(name)});
  return nullptr;
}

// Lets the caller compare what would really be stored: 300 for a byte setting that holds 255 gives
// 255, hence no write.
int64_t NumberRange(const Accessor& a, int64_t v) {
  return a.Type == Kind::Byte ? std::clamp<int64_t>(v, 0, 255)
                              : std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max());
}

}  // namespace

struct SettingBinding::State {
  AppSettings* Settings = nullptr;
  const Accessor* Access = nullptr;
  std::function<void()> ToTarget;       // shows the stored value; UI thread
  std::function<void()> RemoveTarget;   // detaches from the property
  Event<const AppSettings&, const std::string&>::Token SettingsToken = 0;
  bool Applying = false;  // the binding itself sets the property
  bool Storing = false;   // the binding itself stores the setting

  void Apply() {
    if (Storing) return;  // the echo of our own store
    Applying = true;
    // The property's handlers run inside this call. Applying makes Store ignore them, so a stored
    // 150 that a coercion shows as 100 stays 150 in the setting.
    ToTarget();
    Applying = false;
  }
  // The target's change, stored unless the binding made it.
  template <typename Write>
  void Store(BindingMode mode, Write store) {
    if (Applying || mode == BindingMode::OneWay) return;
    Storing = true;
    store();
    Storing = false;
  }
};

SettingBinding MakeBinding(std::shared_ptr<SettingBinding::State> state) {
  SettingBinding::State& s = *state;
  std::weak_ptr<SettingBinding::State> weak = state;
  const std::string_view name = s.Access->Name;
  // The handler holds a weak pointer, so a step still queued after Unbind finds nothing to apply.
  // The name views a string literal from the table, so the captured view stays valid.
  s.SettingsToken = s.Settings->PropertyChanged.Add([weak, name](const AppSettings&, const std::string& changed) {
    if (changed != name) return;
    Dispatcher* d = Dispatcher::Current();
    // With no dispatcher the value is applied directly on the calling thread.
    if (d && !d->IsUiThread()) {
      // Controls are touched on the UI thread only; the value is read when the step runs.
      d->Post([weak] {
        if (auto s = weak.lock()) s->Apply();
      });
      return;
    }
    if (auto s = weak.lock()) s->Apply();
  });
  s.Apply();
  return SettingBinding(std::move(state));
}

SettingBinding::~SettingBinding() { Unbind(); }

SettingBinding& SettingBinding::operator=(SettingBinding&& other) noexcept {
  if (this != &other) {
    // Dropping the old state without this would leave its handler on the property with a pointer
    // to freed memory.
    Unbind();
    state_ = std::move(other.state_);
  }
  return *this;
}

void SettingBinding::Refresh() {
  if (state_) state_->Apply();
}

void SettingBinding::Unbind() {
  if (!state_) return;
  state_->Settings->PropertyChanged.Remove(state_->SettingsToken);
  // Must come before the reset, because the property's handler holds a raw pointer to the state.
  if (state_->RemoveTarget) state_->RemoveTarget();
  state_.reset();
}

namespace {

// The recipe of every BindSetting: `show(state, target)` shows the stored value in the
// target, `store(state, value)` stores a change of the target (it may leave the setting as it
// is). A name of an unknown setting or of another type gives an empty binding.
template <typename T, typename Show, typename Store>
SettingBinding Bind(Property<T>& target, AppSettings& settings, std::string_view name, bool number, BindingMode mode,
                    Show show, Store store) {
  const Accessor* access = Find(name, number);
  if (!access) return {};
  auto state = std::make_shared<SettingBinding::State>();
  state->Settings = &settings;
  state->Access = access;
  SettingBinding::State* s = state.get();
  // The pointer is raw because a shared one stored inside the state would keep the state alive for
  // ever. The target is held by reference and touched again by RemoveTarget, so it must outlive
  // the binding.
  state->ToTarget = [s, &target, show] { show(*s, target); };
  const auto token = target.BindingChanged.Add([s, mode, store](const T& v) {
    s->Store(mode, [&] { store(*s, v); });
  });
  state->RemoveTarget = [&target, token] { target.BindingChanged.Remove(token); };
  return MakeBinding(std::move(state));
}

}  // namespace

SettingBinding BindSetting(Property<bool>& target, AppSettings& settings, std::string_view name, BindingMode mode) {
  return Bind(
      target, settings, name, false, mode,
      [](SettingBinding::State& s, Property<bool>& t) { t.Set(s.Access->ReadBool(*s.Settings)); },
      [](SettingBinding::State& s, bool v) { s.Access->WriteBool(*s.Settings, v); });
}

SettingBinding BindSetting(Property<double>& target, AppSettings& settings, std::string_view name, BindingMode mode) {
  return Bind(
      target, settings, name, true, mode,
      [](SettingBinding::State& s, Property<double>& t) {
        const int64_t stored = s.Access->ReadNumber(*s.Settings);
        // A thumb between two whole numbers that rounds to the stored one stays where it is.
        if (std::isfinite(t.Get()) && std::llround(t.Get()) == stored) return;
        t.Set(static_cast<double>(stored));
      },
      [](SettingBinding::State& s, double v) {
        // NaN and infinities have no whole number to round to, so the setting keeps its value.
        if (!std::isfinite(v)) return;
        // With 4 stored, a drag to 4.4 rounds to 4 and writes nothing; 4.6 writes 5, and 4.8 after
        // that writes nothing more.
        const int64_t whole = NumberRange(*s.Access, std::llround(v));
        if (whole != s.Access->ReadNumber(*s.Settings)) s.Access->WriteNumber(*s.Settings, whole);
      });
}

SettingBinding BindSetting(Property<int>& target, AppSettings& settings, std::string_view name, BindingMode mode) {
  return Bind(
      target, settings, name, true, mode,
      [](SettingBinding::State& s, Property<int>& t) {
        const int64_t stored = s.Access->ReadNumber(*s.Settings);
        t.Set(static_cast<int>(
            std::clamp<int64_t>(stored, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
      },
      [](SettingBinding::State& s, int v) {
        // No selection (a list being refilled) carries no value: the setting keeps its own.
        if (v < 0) return;
        if (v != s.Access->ReadNumber(*s.Settings)) s.Access->WriteNumber(*s.Settings, NumberRange(*s.Access, v));
      });
}

}  // namespace Korvalin::Ui
