// Feeds arbitrary bytes to the tenant reader. A tenant read must write a compact,
// HTML-safe document that reads back; from valid UTF-8 input the second write gives the
// same bytes as the first (verbatim values keep every byte once in the document form), and
// records read from a written document are stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "fuzz/utf8.hpp"
#include "tesclient/tenant.hpp"

namespace {

std::string ReadWrite(const std::string& text) {
  tes::tesclient::Tenant t;
  if (t.UnmarshalJSON(text)) __builtin_trap();
  auto out = t.MarshalJSON();
  if (!out.ok()) __builtin_trap();
  return *out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tes::tesclient::Tenant t;
  if (t.UnmarshalJSON(input)) return 0;
  auto once = t.MarshalJSON();
  if (!once.ok()) __builtin_trap();
  if (tes::core::ValidateJSON(*once)) __builtin_trap();
  for (char c : *once) {
    if (c == '<' || c == '>' || c == '&' || c == '\n') __builtin_trap();
  }
  std::string twice = ReadWrite(*once);
  if (tes::fuzz::ValidUTF8(input) && twice != *once) __builtin_trap();
  if (ReadWrite(twice) != twice) __builtin_trap();
  tes::tesclient::Tenant a, b;
  if (a.UnmarshalJSON(twice) || b.UnmarshalJSON(twice) || !(a == b)) __builtin_trap();
  std::string text = tes::core::Sprintf("%v %#v", t, t);
  (void)text;
  return 0;
}
