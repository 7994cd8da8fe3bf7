// Feeds arbitrary bytes to Content's JSON reader: a failure leaves the record as it was; a
// record read writes JSON that reads back and writes again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "request/content.hpp"

using namespace tes::request;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Content c = ContentWithData(Bytes("before"), "text/plain");
  const Content before = c;
  if (c.UnmarshalJSON(input)) {
    if (!(c == before)) __builtin_trap();
    return 0;
  }
  auto json = c.MarshalJSON();
  if (json.err()) __builtin_trap();
  Content again;
  if (again.UnmarshalJSON(*json)) __builtin_trap();
  // Texts that are not valid UTF-8 are written with U+FFFD, so the second writing is the
  // one that must be stable.
  auto twice = again.MarshalJSON();
  if (twice.err() || *twice != *json) __builtin_trap();
  (void)c.LogString(64);
  return 0;
}
