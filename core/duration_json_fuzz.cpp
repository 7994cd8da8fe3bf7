// Feeds arbitrary bytes to Duration's JSON reader: a failure leaves the duration as it was;
// a duration read writes as whole milliseconds that read back to the same count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/duration.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr int64_t kBefore = 123456789;
  Duration d(kBefore);
  if (Err err = d.UnmarshalJSON(input)) {
    if (d.ns != kBefore) __builtin_trap();
    return 0;
  }
  std::string json = d.MarshalJSON();
  Duration again;
  if (again.UnmarshalJSON(json)) __builtin_trap();
  if (again.ns != d.ns / Duration::Millisecond * Duration::Millisecond) __builtin_trap();
  (void)d.String();
  return 0;
}
