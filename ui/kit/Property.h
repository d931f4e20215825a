#pragma once
// A value with a changed event, for every element and window property a page reads or binds.
// Set raises Changed only on a real change, whoever sets it (code, a binding, user input),
// so two-way bindings settle after one round and handlers never see a change that was none.
// Floating-point values compare NaN equal to NaN (NaN is "auto" for sizes).
//
// Threads: the UI thread only, like the elements that own the properties.
#include <cmath>
#include <concepts>
#include <type_traits>
#include <utility>

#include "app/Event.h"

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
    if (Same(value_, value)) return false;
    value_ = std::move(value);
    Changed.Raise(value_);
    return true;
  }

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
