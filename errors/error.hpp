#pragma once
// The error record: an HTTP-like status code, a dotted identifier naming the kind of
// failure, a printf-style message format with its subject and value, the failures that
// caused it and the call stack where it was raised. Records are values; deriving operations
// return new records and leave the receiver untouched (except WithCause).
//
// Failures are recognised by identifier along the chain of first causes (Is), never by
// message text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/format.hpp"
#include "core/value.hpp"
#include "errors/stack.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

// Keeps a call in a deriving template from becoming a tail call, so that the stack it
// captures still starts at the caller.
#define TES_ERRORS_NO_TAIL_CALL() asm volatile("" ::: "memory")

namespace tes::errors {

using core::Err;

// The subsystem's version text: "0.3.2" followed by the build revision (empty in standard
// builds).
extern const std::string VERSION;

class Error : public core::Failure {
 public:
  int64_t Code = 0;
  std::string ID;
  std::string Text;
  std::string What;
  core::Value Value;
  std::vector<Err> Causes;
  StackTrace Stack;

  Error() = default;
  Error(int64_t code, std::string id, std::string text) : Code(code), ID(std::move(id)), Text(std::move(text)) {}

  // The message text: Text filled with What (and Value when Text has two or more
  // placeholders), followed by "\nCaused by:" and a "\n\t<cause>" line per cause. (The
  // operation the record's users know as Error; C++ keeps that name for the constructor.)
  std::string Message() const override;
  std::shared_ptr<const core::Failure> Inner() const override { return Unwrap().ptr(); }
  std::string_view Kind() const override { return "errors.Error"; }

  const std::string& GetID() const { return ID; }
  Error Clone() const { return *this; }
  bool HasCauses() const { return !Causes.empty(); }
  // The first cause; no error when there are no causes.
  Err Unwrap() const { return Causes.empty() ? Err() : Causes.front(); }

  // A copy with What set, Value set to the first given value (kept when none is given),
  // and a fresh stack.
  template <class... V>
  __attribute__((noinline)) Err With(std::string_view what, const V&... values) const {
    if constexpr (sizeof...(V) == 0) {
      Err e = WithValues(what, nullptr, 1);
      TES_ERRORS_NO_TAIL_CALL();
      return e;
    } else {
      const core::Value first[] = {core::Value(values)...};
      Err e = WithValues(what, &first[0], 1);
      TES_ERRORS_NO_TAIL_CALL();
      return e;
    }
  }
  // No error when err is none; else a copy with err appended to its causes and a fresh stack.
  __attribute__((noinline)) Err Wrap(const Err& err) const;
  // A copy with a fresh stack.
  __attribute__((noinline)) Err WithStack() const;
  // A copy with an empty stack.
  Err WithoutStack() const;
  // Appends every given error that is not none to this record's own causes.
  template <class... E>
  void WithCause(const E&... errs) {
    (AppendCause(errs), ...);
  }
  void AppendCause(const Err& err) {
    if (err) Causes.push_back(err);
  }
  // No error when ID, Text and Causes are all empty; else this record as an error value.
  Err AsError() const;
  // True when target is an error record whose ID is empty or equal to this record's ID.
  bool Is(const Err& target) const;
  bool Is(const Error& target) const { return target.ID.empty() || target.ID == ID; }
  // When slot holds a record with another ID: false, slot unchanged; else slot receives a
  // copy of this record and the result is true.
  bool As(std::optional<Error>& slot) const;

  // s and v: message; q: quoted message; +v: message and stack listing; #v: debug form.
  void Format(std::string& out, const core::FmtSpec& spec) const override;
  const char* TypeName() const { return "*errors.Error"; }
  std::string DebugString() const;

  // JSON form: "type":"error", "code", "id", "text", "what", "value", then "cause" or
  // "causes"; the stack is never written.
  void WriteJSON(core::JsonWriter& w) const override;
  core::Result<std::string> MarshalJSON() const;
  // Replaces every field from JSON; leaves the record unchanged on failure.
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const core::JsonValue& v);

 private:
  __attribute__((noinline)) Err WithValues(std::string_view what, const core::Value* value, int skip) const;
  friend Err FromHTTPStatusCode(int64_t code);
};

// A record with Code, ID and Text set and no stack.
Error NewSentinel(int64_t code, std::string id, std::string message);
// A runtime record (500, "error.runtime") with Text message and a fresh stack.
__attribute__((noinline)) Err New(std::string message);
// A runtime record whose Text is format filled with args, with a fresh stack.
Err NewRuntime(std::string text, int skip);
template <class... Args>
__attribute__((noinline)) Err Errorf(std::string_view format, const Args&... args) {
  Err e = NewRuntime(core::Sprintf(format, args...), 1);
  TES_ERRORS_NO_TAIL_CALL();
  return e;
}
// No error when err is none; else a runtime record with Text message whose only cause is
// err, with a fresh stack.
Err WrapRuntime(const Err& err, std::string message, int skip);
__attribute__((noinline)) Err WithMessage(const Err& err, std::string message);
__attribute__((noinline)) Err Wrap(const Err& err, std::string message);
template <class... Args>
__attribute__((noinline)) Err Wrapf(const Err& err, std::string_view format, const Args&... args) {
  if (!err) return Err();
  Err e = WrapRuntime(err, core::Sprintf(format, args...), 1);
  TES_ERRORS_NO_TAIL_CALL();
  return e;
}
// No error when err is none; else a runtime record without Text whose only cause is err.
__attribute__((noinline)) Err WithStack(const Err& err);

// Chain matching: walks err and its first causes; true when one is the target object
// itself or an error record matching the target's ID.
bool Is(const Err& err, const Err& target);
bool Is(const Err& err, const Error& target);
// Chain extraction: the first record of the chain that the slot accepts.
bool As(const Err& err, std::optional<Error>& slot);
// The record of the chain, if any, as a pointer (nullptr when the chain holds none).
const Error* AsRecord(const Err& err);

// The catalogue record for an HTTP status, with a fresh stack.
__attribute__((noinline)) Err FromHTTPStatusCode(int64_t code);

}  // namespace tes::errors
