#pragma once
// ParseInt: base-10 text to a signed 64-bit integer, the way the number readers of
// Timestamp and FlexInt need it: an optional sign, then digits only.
#include <cstdint>
#include <string_view>

#include "core/err.hpp"

namespace tes::core {

// Fails with "strconv.ParseInt: parsing "<text>": invalid syntax" or "... value out of
// range" (kind "strconv.NumError").
Result<int64_t> ParseInt(std::string_view text);

}  // namespace tes::core
