#pragma once
// Redactor: a compiled regular expression (RE2 syntax) whose matches are masked in message
// texts. Redactors are immutable; copies share the compiled expression.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/err.hpp"

namespace re2 {
class RE2;
}

namespace tes::logger {

class Redactor {
 public:
  // Compiles a pattern; an invalid pattern gives an "error.argument.invalid"-style failure.
  static core::Result<Redactor> New(std::string_view pattern);

  Redactor() = default;

  // Every match replaced by "REDACTED"; the boolean is true even when nothing matched.
  std::pair<std::string, bool> Redact(std::string_view value) const;
  // The same, in place.
  void RedactInPlace(std::string& value) const;

  bool valid() const { return re_ != nullptr; }
  const std::string& pattern() const;

 private:
  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace tes::logger
