// Feeds arbitrary bytes to URL's JSON reader: a failure (or empty text) leaves the URL as
// it was; a URL read has a text form that parses again to the same text form, and its
// helpers (query, host, port, resolution) run without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const URL before = *URL::Parse("http://u:p@before.example:81/p?q#f");
  URL u = before;
  if (Err err = u.UnmarshalJSON(input)) {
    if (!(u == before)) __builtin_trap();
    return 0;
  }
  std::string text = u.String();
  Result<URL> again = URL::Parse(text);
  if (!again.ok()) __builtin_trap();
  if (again->String() != text) __builtin_trap();
  (void)u.MarshalJSON();
  (void)u.Redacted();
  (void)u.RequestURI();
  (void)u.Hostname();
  (void)u.Port();
  (void)u.Query().Encode();
  (void)before.ResolveReference(u).String();
  (void)u.ResolveReference(before).String();
  return 0;
}
