#pragma once
// Events are lists of callbacks. Adding and removing replace the list atomically (a
// compare-and-exchange loop), raising is synchronous on the raising thread, in the order the
// handlers were added. A raise works on the list as it stood when the raise began.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Korvalin {

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = std::uint64_t;

  Event() : handlers_(std::make_shared<const List>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Returns a token that Remove takes.
  Token Add(Handler handler) {
    const Token token = nextToken_.fetch_add(1, std::memory_order_relaxed) + 1;
    auto current = handlers_.load();
    for (;;) {
      auto next = std::make_shared<List>(*current);
      next->push_back({token, handler});
      std::shared_ptr<const List> replacement = std::move(next);
      if (handlers_.compare_exchange_weak(current, replacement)) return token;
    }
  }

  void Remove(Token token) {
    auto current = handlers_.load();
    for (;;) {
      auto next = std::make_shared<List>();
      for (const auto& entry : *current)
        if (entry.first != token) next->push_back(entry);
      if (next->size() == current->size()) return;
      std::shared_ptr<const List> replacement = std::move(next);
      if (handlers_.compare_exchange_weak(current, replacement)) return;
    }
  }

  bool HasHandlers() const { return !handlers_.load()->empty(); }

  void Raise(Args... args) const {
    const auto list = handlers_.load();
    for (const auto& entry : *list) entry.second(args...);
  }

 private:
  using List = std::vector<std::pair<Token, Handler>>;
  std::atomic<std::shared_ptr<const List>> handlers_;
  std::atomic<Token> nextToken_{0};
};

}  // namespace Korvalin
