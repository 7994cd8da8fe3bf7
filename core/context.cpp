/*
 * Derived contexts form a chain of nodes, each pointing to its parent and adding a key-value pair,
 * a cancellation flag, or a flag with a deadline. Every query walks from the node up to the root.
 * Value returns the nearest match, Deadline the earliest time, and Error the first cancellation
 * found, otherwise a passed deadline.
 */
#include "core/context.hpp"

namespace tes::core {

ContextPtr Context::Background() {
  static const ContextPtr root = std::make_shared<Context>();
  return root;
}

ContextPtr Context::WithValue(const ContextPtr& parent, const ContextKey* key, std::any value) {
  auto c = std::make_shared<Context>();
  c->parent_ = parent ? parent : Background();
  c->key_ = key;
  c->value_ = std::move(value);
  return c;
}

std::pair<ContextPtr, CancelFunc> Context::WithCancel(const ContextPtr& parent) {
  auto c = std::make_shared<Context>();
  c->parent_ = parent ? parent : Background();
  c->cancel_ = std::make_shared<CancelState>();
  std::weak_ptr<CancelState> state = c->cancel_;
  // The function holds only a weak reference, so it does not keep the flag alive and does nothing
  // once the context is gone; calling it twice is harmless.
  return {c, CancelFunc([state] {
            if (auto s = state.lock()) s->cancelled.store(true, std::memory_order_release);
          })};
}

std::pair<ContextPtr, CancelFunc> Context::WithDeadline(const ContextPtr& parent, Clock::time_point deadline) {
  auto [c, cancel] = WithCancel(parent);
  // The node was just built and is held by nobody else yet, so setting its deadline through the
  // cast changes no context that is already in use.
  std::const_pointer_cast<Context>(c)->deadline_ = deadline;
  return {c, cancel};
}

std::pair<ContextPtr, CancelFunc> Context::WithTimeout(const ContextPtr& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

const std::any* Context::Value(const ContextKey* key) const {
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->key_ == key && c->value_.has_value()) return &c->value_;
  }
  return nullptr;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> best;
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    if (c->deadline_ && (!best || *c->deadline_ < *best)) best = c->deadline_;
  }
  return best;
}

Err Context::Error() const {
  bool deadline_passed = false;
  for (const Context* c = this; c != nullptr; c = c->parent_.get()) {
    // A cancellation anywhere on the chain wins over a passed deadline, because the loop returns
    // at once on cancellation while deadlines only set a flag.
    if (c->cancel_ && c->cancel_->cancelled.load(std::memory_order_acquire)) return Canceled();
    if (c->deadline_ && Clock::now() >= *c->deadline_) deadline_passed = true;
  }
  return deadline_passed ? DeadlineExceeded() : Err();
}

const Err& Context::Canceled() {
  static const Err e = MakeError("context.Canceled", "context canceled");
  return e;
}

const Err& Context::DeadlineExceeded() {
  static const Err e = MakeError("context.DeadlineExceeded", "context deadline exceeded");
  return e;
}

}  // namespace tes::core
