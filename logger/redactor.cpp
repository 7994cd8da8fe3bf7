/*
 * Compiles an RE2 pattern once into a shared, immutable expression and replaces every match in a
 * text with "REDACTED". A default-made Redactor has no expression and leaves texts unchanged.
 */
#include "logger/redactor.hpp"

#include <re2/re2.h>

namespace tes::logger {

core::Result<Redactor> Redactor::New(std::string_view pattern) {
  RE2::Options opts;
  // RE2 does not log the compile error itself; the error is returned in the failure instead.
  opts.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) {
    return core::MakeError("error.argument.invalid",
                           "Argument pattern is invalid (value: " + std::string(pattern) + "): " + re->error());
  }
  Redactor r;
  r.re_ = std::move(re);
  return r;
}

std::pair<std::string, bool> Redactor::Redact(std::string_view value) const {
  std::string out(value);
  RedactInPlace(out);
  return {std::move(out), true};
}

void Redactor::RedactInPlace(std::string& value) const {
  if (re_ == nullptr) return;
  re2::RE2::GlobalReplace(&value, *re_, "REDACTED");
}

const std::string& Redactor::pattern() const {
  static const std::string empty;
  return re_ ? re_->pattern() : empty;
}

}  // namespace tes::logger
