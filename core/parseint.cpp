/*
 * Converts base-10 text to an int64_t. The text may start with one sign and must then hold one or
 * more ASCII digits, and it is checked in full before any value is built. Each failure is an error
 * of kind strconv.NumError that quotes the whole original text.
 */
#include "core/parseint.hpp"

#include <string>

#include "core/format.hpp"

namespace tes::core {

namespace {

Err NumError(std::string_view text, const char* why) {
  std::string msg = "strconv.ParseInt: parsing ";
  AppendQuoted(msg, text);
  msg += ": ";
  msg += why;
  return MakeError("strconv.NumError", std::move(msg));
}

}  // namespace

Result<int64_t> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumError(text, "invalid syntax");
  for (char c : s) {
    if (c < '0' || c > '9') return NumError(text, "invalid syntax");
  }
  // Accumulate as a magnitude; the negative side reaches one further than the positive.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : s) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // This rejects the digit before the multiply can pass limit. For a positive value with
    // v=922337203685477580 and d=8, (limit-8)/10 is 922337203685477579, so the text is out of
    // range. With d=7 it passes and gives INT64_MAX.
    if (v > (limit - d) / 10) return NumError(text, "value out of range");
    v = v * 10 + d;
  }
  // Unsigned 0 - v wraps to the two's-complement pattern, so a magnitude of 2^63 converts to
  // INT64_MIN with no signed overflow.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace tes::core
