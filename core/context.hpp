#pragma once
// Context: an immutable request context carrying values by private key, a cancellation
// signal and a deadline. Deriving gives a new context; the parent is kept alive by it.
#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/err.hpp"

namespace tes::core {

// A private key: the address of a ContextKey object owned by the component that defines it.
struct ContextKey {
  const char* name;
};

class Context;
using ContextPtr = std::shared_ptr<const Context>;

class CancelFunc {
 public:
  CancelFunc() = default;
  explicit CancelFunc(std::function<void()> f) : f_(std::move(f)) {}
  void operator()() const {
    if (f_) f_();
  }

 private:
  std::function<void()> f_;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;

  // The empty root context: no values, never cancelled, no deadline.
  static ContextPtr Background();

  static ContextPtr WithValue(const ContextPtr& parent, const ContextKey* key, std::any value);
  static std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent);
  static std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent, Clock::time_point deadline);
  static std::pair<ContextPtr, CancelFunc> WithTimeout(const ContextPtr& parent, Clock::duration timeout);

  // The value stored under key by this context or an ancestor; nullptr when absent.
  const std::any* Value(const ContextKey* key) const;
  template <class T>
  const T* ValueAs(const ContextKey* key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // The earliest deadline along the chain.
  std::optional<Clock::time_point> Deadline() const;
  // No error while the context is live; Canceled() once cancelled; DeadlineExceeded() once
  // the deadline has passed.
  Err Error() const;
  bool Done() const { return static_cast<bool>(Error()); }

  static const Err& Canceled();          // "context canceled"
  static const Err& DeadlineExceeded();  // "context deadline exceeded"

  struct CancelState {
    std::atomic<bool> cancelled{false};
  };

  Context() = default;

 private:
  ContextPtr parent_;
  const ContextKey* key_ = nullptr;
  std::any value_;
  std::shared_ptr<CancelState> cancel_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace tes::core
