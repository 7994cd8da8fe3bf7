// Feeds arbitrary bytes to Timestamp's JSON reader: a failure leaves the value as it was;
// a value read writes the same milliseconds it was read from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/time.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Timestamp before(Time::Unix(42, 7));
  Timestamp ts = before;
  if (Err err = ts.UnmarshalJSON(input)) {
    if (!(ts == before)) __builtin_trap();
    return 0;
  }
  std::string json = ts.MarshalJSON();
  Timestamp again;
  if (again.UnmarshalJSON(json)) __builtin_trap();
  if (again.JSEpoch() != ts.JSEpoch()) __builtin_trap();
  (void)ts.String();
  return 0;
}
