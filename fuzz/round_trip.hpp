#pragma once
// The round-trip property the record fuzz targets share.
#include <optional>
#include <string>
#include <string_view>

namespace tes::fuzz {

// Reads input as a T. When it reads, what it writes must read back and write the same bytes
// from the second write on (from the first when the input was valid UTF-8), and that text
// must read and write unchanged again. Gives that stable text; nothing when the input does
// not read.
template <class T>
std::optional<std::string> CheckRoundTrip(std::string_view input, bool valid) {
  T rec;
  if (rec.UnmarshalJSON(input)) return std::nullopt;
  std::string once = *rec.MarshalJSON();
  T again;
  if (again.UnmarshalJSON(once)) __builtin_trap();
  std::string twice = *again.MarshalJSON();
  if (valid && twice != once) __builtin_trap();
  T third;
  if (third.UnmarshalJSON(twice) || *third.MarshalJSON() != twice) __builtin_trap();
  return twice;
}

}  // namespace tes::fuzz
