#pragma once
// Events are lists of callbacks. Adding and removing replace the list as a whole (copy on
// write), raising is synchronous on the raising thread, in the order the handlers were added.
// A raise works on the list as it stood when the raise began, so handlers may add or remove
// handlers, and a raise never blocks an add or remove for longer than a pointer copy.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    std::lock_guard guard(lock_);
    auto next = std::make_shared<List>(*handlers_);
    next->push_back({token, std::move(handler)});
    handlers_ = std::move(next);
    return token;
  }

  void Remove(Token token) {
    std::lock_guard guard(lock_);
    auto next = std::make_shared<List>();
    for (const auto& entry : *handlers_)
      if (entry.first != token) next->push_back(entry);
    if (next->size() != handlers_->size()) handlers_ = std::move(next);
  }

  bool HasHandlers() const { return !Snapshot()->empty(); }

  void Raise(Args... args) const {
    const auto list = Snapshot();
    for (const auto& entry : *list) entry.second(args...);
  }

 private:
  using List = std::vector<std::pair<Token, Handler>>;
  std::shared_ptr<const List> Snapshot() const {
    std::lock_guard guard(lock_);
    return handlers_;
  }
  // Guards only the swap of the list pointer; handlers run outside it, on the list as it
  // stood when the raise began.
  mutable std::mutex lock_;
  std::shared_ptr<const List> handlers_;
  std::atomic<Token> nextToken_{0};
};

}  // namespace Korvalin
