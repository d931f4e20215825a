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
// Threads: the UI thread only, like the elements that own the properties: their events are
// lists without a lock.
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Event.h"

namespace Korvalin::Ui {

// An event of the UI thread, for the tree's properties and elements: handlers run in the
// order they were added. A raise calls the handlers present when it began, minus those
// removed meanwhile; handlers may add and remove handlers (themselves too), raise the same
// event again, or destroy the event's owner. Without handlers it is one empty pointer: most
// properties of an element never get one.
template <typename... Args>
class LocalEvent {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = std::uint64_t;

  LocalEvent() = default;
  LocalEvent(const LocalEvent&) = delete;
  LocalEvent& operator=(const LocalEvent&) = delete;

  Token Add(Handler handler) {
    if (!list_) list_ = std::make_shared<List>();
    const Token token = NextToken();
    list_->entries.push_back(std::make_unique<Entry>(Entry{token, std::move(handler)}));
    return token;
  }

  void Remove(Token token) {
    if (!list_ || token == 0) return;
    for (auto& entry : list_->entries)
      if (entry->token == token) entry->token = 0;  // a running handler stays alive
    if (list_->raising == 0) list_->Compact();
  }

  bool HasHandlers() const {
    if (list_)
      for (const auto& entry : list_->entries)
        if (entry->token != 0) return true;
    return false;
  }

  void Raise(Args... args) const {
    // The list outlives a handler that destroys the event with its owner.
    const std::shared_ptr<List> list = list_;
    if (!list) return;
    ++list->raising;
    struct Done {
      List& list;
      ~Done() {
        if (--list.raising == 0) list.Compact();
      }
    } done{*list};
    // Entries are cells of their own: an Add in a handler may grow the vector, never move
    // the handler that runs.
    const size_t count = list->entries.size();
    for (size_t i = 0; i < count; ++i) {
      Entry& entry = *list->entries[i];
      if (entry.token != 0) entry.handler(args...);
    }
  }

 private:
  struct Entry {
    Token token;  // 0: removed
    Handler handler;
  };
  struct List {
    std::vector<std::unique_ptr<Entry>> entries;
    int raising = 0;
    void Compact() {
      std::erase_if(entries, [](const std::unique_ptr<Entry>& e) { return e->token == 0; });
    }
  };
  static Token NextToken() {
    static std::atomic<Token> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::shared_ptr<List> list_;
};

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
    if (hook_) hook_(owner_, value_);
    Changed.Raise(value_);
    return true;
  }

  // The owner's own reaction to a change (an element re-running its layout), run after
  // BindingChanged and before the Changed handlers. A plain function and a pointer: an
  // element's properties all have one, and a handler on Changed would cost a heap list each.
  using OwnerHook = void (*)(void* owner, const T& value);
  void SetOwnerHook(void* owner, OwnerHook hook) {
    owner_ = owner;
    hook_ = hook;
  }
  // Applies the coercion to the value held (after the coercion's limits changed).
  bool Recoerce() { return Set(value_); }

  std::function<T(const T&)> Coerce;
  LocalEvent<const T&> BindingChanged;
  LocalEvent<const T&> Changed;

 private:
  static bool Same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
      return a == b || (std::isnan(a) && std::isnan(b));
    } else {
      return a == b;
    }
  }
  T value_{};
  OwnerHook hook_ = nullptr;
  void* owner_ = nullptr;
};

}  // namespace Korvalin::Ui
