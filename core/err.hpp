#pragma once
// The error handle shared by every library: a cheap, nullable, shared reference to a
// failure. No error is the null handle. A failure is either an error record (errors/) or a
// foreign failure (system, parse, library) that gives its message and may carry one inner
// failure, so chain matching walks both alike.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tes::core {

class JsonWriter;
struct FmtSpec;

class Failure {
 public:
  virtual ~Failure() = default;
  // The message text of the failure.
  virtual std::string Message() const = 0;
  // The next failure of the chain of first causes, or null.
  virtual std::shared_ptr<const Failure> Inner() const { return nullptr; }
  // The qualified name of the failure's kind, such as "core.SyntaxError".
  virtual std::string_view Kind() const = 0;
  // True for a failure that carries nothing but its message.
  virtual bool IsPlain() const { return false; }
  // Text forms under the printf-style verbs; the default gives the message for s and v,
  // the quoted message for q.
  virtual void Format(std::string& out, const FmtSpec& spec) const;
  // JSON form; the default writes the message as a JSON string.
  virtual void WriteJSON(JsonWriter& w) const;
};

class Err {
 public:
  Err() = default;
  Err(std::nullptr_t) {}
  explicit Err(std::shared_ptr<const Failure> f) : f_(std::move(f)) {}

  explicit operator bool() const { return f_ != nullptr; }
  bool operator!() const { return f_ == nullptr; }
  const Failure* get() const { return f_.get(); }
  const Failure* operator->() const { return f_.get(); }
  const std::shared_ptr<const Failure>& ptr() const { return f_; }

  // The message text; empty text for no error.
  std::string Message() const { return f_ ? f_->Message() : std::string(); }
  // The inner failure (first cause); no error when there is none.
  Err Inner() const { return f_ ? Err(f_->Inner()) : Err(); }

  // Identity: the same failure object.
  friend bool operator==(const Err& a, const Err& b) { return a.f_ == b.f_; }
  friend bool operator==(const Err& a, std::nullptr_t) { return a.f_ == nullptr; }

  void Format(std::string& out, const FmtSpec& spec) const;

 private:
  std::shared_ptr<const Failure> f_;
};

// A foreign failure of the given kind, with its message and an optional inner failure.
Err MakeError(std::string_view kind, std::string message, Err inner = Err());
// A plain message failure ("core.plainError"): it carries nothing but its message.
Err PlainError(std::string message);

// The end-of-stream marker; readers return this very object, matched by identity.
const Err& EndOfStream();

// Result<T>: a value or an error. When err is set, value holds its default.
template <class T>
class Result {
 public:
  Result(T v) : value_(std::move(v)) {}
  Result(Err e) : err_(std::move(e)) {}
  Result(T v, Err e) : value_(std::move(v)), err_(std::move(e)) {}

  bool ok() const { return !err_; }
  explicit operator bool() const { return !err_; }
  const Err& err() const { return err_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_{};
  Err err_;
};

}  // namespace tes::core
