#pragma once
// Two-way bindings of control properties to settings of an AppSettings record, by name: a
// check box's or switch's IsChecked to a bool setting, a slider's Value or a combo box's
// SelectedIndex to an int or byte setting.
//
// - Binding shows the stored value at once. The property is the control's own, so its
//   coercion applies: a stored value outside a slider's range or a combo box's items shows
//   clamped, and is not written back.
// - A change of the property (user, code or binding alike) stores the value before any
//   Changed handler runs, whenever it was attached (Property::BindingChanged). A slider's
//   value is rounded to the nearest whole number and stored only when that number differs
//   from the stored one, so a drag stores once per whole step, not at every pixel; the thumb
//   is not snapped.
// - A change of the setting made elsewhere moves the control. PropertyChanged raised on the
//   UI thread applies at once; from any other thread it is posted to the UI thread through
//   the dispatcher, which reads the setting's value then. A slider whose value already rounds
//   to the stored number is left where it is.
// - OneWay bindings only show the setting (an enabled state following a switch).
// - An unknown setting name, or one of another type, is logged and binds nothing.
//
// A SettingBinding ends both directions when destroyed; keep it as long as the control (a
// page keeps its bindings as members, destroyed before its controls). The settings record
// must outlive it. Threads: bind, change and destroy on the UI thread.
#include <memory>
#include <string_view>
#include <vector>

#include "settings/AppSettings.h"
#include "ui/kit/Property.h"

namespace Korvalin::Ui {

enum class BindingMode { TwoWay, OneWay };

class SettingBinding {
 public:
  SettingBinding() = default;
  ~SettingBinding();
  SettingBinding(SettingBinding&& other) noexcept = default;
  SettingBinding& operator=(SettingBinding&& other) noexcept;
  SettingBinding(const SettingBinding&) = delete;
  SettingBinding& operator=(const SettingBinding&) = delete;

  bool IsBound() const { return state_ != nullptr; }
  // Shows the stored value again (after a combo box got its items).
  void Refresh();
  void Unbind();

  struct State;

 private:
  friend SettingBinding MakeBinding(std::shared_ptr<State> state);
  explicit SettingBinding(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

[[nodiscard]] SettingBinding BindSetting(Property<bool>& target, AppSettings& settings,
                                         std::string_view name, BindingMode mode = BindingMode::TwoWay);
// A slider's value: int32 or byte settings.
[[nodiscard]] SettingBinding BindSetting(Property<double>& target, AppSettings& settings,
                                         std::string_view name, BindingMode mode = BindingMode::TwoWay);
// A selected index: int32 or byte settings.
[[nodiscard]] SettingBinding BindSetting(Property<int>& target, AppSettings& settings,
                                         std::string_view name, BindingMode mode = BindingMode::TwoWay);

// The bindings of one page, ended together.
class SettingBindings {
 public:
  void Add(SettingBinding binding) { bindings_.push_back(std::move(binding)); }
  void Clear() { bindings_.clear(); }
  size_t Size() const { return bindings_.size(); }

 private:
  std::vector<SettingBinding> bindings_;
};

}  // namespace Korvalin::Ui
