// Feeds arbitrary bytes to FlexInt's JSON reader: a failure leaves the value as it was; a
// value read writes a number that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/flexint.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FlexInt f(-31337);
  if (Err err = f.UnmarshalJSON(input)) {
    if (f.value != -31337) __builtin_trap();
    return 0;
  }
  FlexInt again;
  if (again.UnmarshalJSON(f.MarshalJSON())) __builtin_trap();
  if (again.value != f.value) __builtin_trap();
  return 0;
}
