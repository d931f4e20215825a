#pragma once
// A value with a changed event, for every element and window property a page reads or binds.
// Set raises Changed only on a real change, whoever sets it (code, a binding, user input),
// so two-way bindings settle after one round and handlers never see a change that was none.
// Floating-point values compare NaN equal to NaN (NaN is "auto" for sizes).
//
// A control may give a property a coercion (a slider clamps its value to its range): Set
// stores the coerced value, and a set that coerces to the value held is no change.
// BindingChanged is raised before Changed on every change: bindings store the new value there,
// so every Changed handler, attached before or after the binding, sees it stored.
//
// Threads: the UI thread only, like the elements that own the properties.
#include <cmath>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "base/Event.h"

namespace Korvalin::Ui {

template <typename T>
class Property {
 public:
  Property() = default;
  explicit Property(T initial) : value_(std::move(initial)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  const T& Get() const { return value_; }
  operator const T&() const { return value_; }

  // True when the value changed (and Changed was raised).
  bool Set(T value) {
    if (Coerce) value = Coerce(value);
    if (Same(value_, value)) return false;
    value_ = std::move(value);
    BindingChanged.Raise(value_);
    Changed.Raise(value_);
    return true;
  }
  // Applies the coercion to the value held (after the coercion's limits changed).
  bool Recoerce() { return Set(value_); }

  std::function<T(const T&)> Coerce;
  Event<const T&> BindingChanged;
  Event<const T&> Changed;

 private:
  static bool Same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      return a == b || (std::isnan(a) && std::isnan(b));
    } else {
      return a == b;
    }
  }
  T value_{};
};

}  // namespace Korvalin::Ui
