#pragma once
// FlexInt: a signed 64-bit integer read from a JSON number or from a number in quotes
// ("42", "-7"), as some services write their status codes. Written as a plain JSON number.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "core/format.hpp"

namespace tes::core {

class JsonValue;
class JsonWriter;

struct FlexInt {
  int64_t value = 0;

  constexpr FlexInt() = default;
  constexpr FlexInt(int64_t v) : value(v) {}
  // Compares and computes as the integer it holds.
  constexpr operator int64_t() const { return value; }

  void WriteJSON(JsonWriter& w) const;
  std::string MarshalJSON() const;
  // Reads the raw JSON text with every double quote removed as a base-10 integer with an
  // optional sign. 4.0, null and "" are errors; a failure leaves the value unchanged.
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const JsonValue& v);

  // Formats as the integer it holds.
  void Format(std::string& out, const FmtSpec& spec) const { FormatOne(out, MakeFmtArg(value), spec); }
};

}  // namespace tes::core
