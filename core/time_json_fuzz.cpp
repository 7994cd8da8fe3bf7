// Feeds arbitrary bytes to Time's JSON reader: a failure leaves the time as it was; a time
// read gives its text forms and day boundaries without fault, and one inside the years
// 0001 to 9999 writes text that reads back to the same second.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/time.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Time before = Time::Unix(1656592496, 5);
  Time t = before;
  if (Err err = t.UnmarshalJSON(input)) {
    if (!(t == before)) __builtin_trap();
    return 0;
  }
  (void)t.String();
  (void)t.BeginOfDay().String();
  (void)t.EndOfDay().RFC3339Nano();
  (void)t.Tomorrow().Yesterday();
  (void)t.AsTime();
  std::string json = t.MarshalJSON();
  auto [year, month, day] = t.UTC().Date();
  (void)month;
  (void)day;
  if (year >= 1 && year <= 9999) {
    Time again;
    if (again.UnmarshalJSON(json)) __builtin_trap();
    if (again.UnixSeconds() != t.UnixSeconds()) __builtin_trap();
  }
  return 0;
}
