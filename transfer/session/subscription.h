#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace transfer {

// The handle of a subscription: the handler stays subscribed while the handle lives and is
// dropped when the handle goes (or on Reset). A handle may outlive the list it came from.
class [[nodiscard]] CSubscription {
 public:
  CSubscription() = default;
  explicit CSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~CSubscription() { Reset(); }
  CSubscription(CSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  CSubscription& operator=(CSubscription&& other) noexcept {
    if (this != &other) {
      Reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  CSubscription(const CSubscription&) = delete;
  CSubscription& operator=(const CSubscription&) = delete;

  // Ends the subscription now.
  void Reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  bool Active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// The handlers of one event, called in the order they subscribed. A handler may drop its own
// or another subscription while the event is delivered: a dropped handler is not called again.
template <class... Args>
class CSubscriberList {
 public:
  using Handler = std::function<void(Args...)>;

  CSubscriberList() = default;
  CSubscriberList(const CSubscriberList&) = delete;
  CSubscriberList& operator=(const CSubscriberList&) = delete;

  CSubscription Subscribe(Handler handler) {
    const size_t id = ++state_->lastId;
    state_->entries.push_back(Entry{id, std::move(handler)});
    std::weak_ptr<State> weak = state_;
    return CSubscription([weak, id] {
      if (auto state = weak.lock()) state->Drop(id);
    });
  }

  void Notify(Args... args) {
    std::shared_ptr<State> state = state_;  // a handler may end the list's owner
    ++state->depth;
    // Handlers added while the event is delivered wait for the next one.
    const size_t count = state->entries.size();
    for (size_t i = 0; i < count && i < state->entries.size(); ++i) {
      // A copy: the handler may drop itself, which empties the entry it runs from.
      if (Handler handler = state->entries[i].handler) handler(args...);
    }
    if (--state->depth == 0) state->Compact();
  }

  bool Empty() const {
    for (const Entry& e : state_->entries) {
      if (e.handler) return false;
    }
    return true;
  }

 private:
  struct Entry {
    size_t id;
    Handler handler;
  };
  struct State {
    std::vector<Entry> entries;
    size_t lastId = 0;
    int depth = 0;
    void Drop(size_t id) {
      for (Entry& e : entries) {
        if (e.id == id) e.handler = nullptr;
      }
      if (depth == 0) Compact();
    }
    void Compact() {
      std::erase_if(entries, [](const Entry& e) { return !e.handler; });
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace transfer
