#pragma once
// Environment readers with fallbacks. They never fail: any problem gives the fallback.
#include <string>
#include <string_view>

#include "core/duration.hpp"

namespace tes::core {

// The variable's value when it is set and not empty, else the fallback.
std::string GetEnvAsString(std::string_view name, std::string_view fallback);
// The fallback when the variable is unset or empty; else true exactly when the value,
// lower-cased, is a contiguous piece of "1onyestrue" (so 1, on, yes, true in any letter
// case; 0, no, off, false are false).
bool GetEnvAsBool(std::string_view name, bool fallback);
// ParseDuration of the value (10s, PT10S, 1h30m); the fallback when the variable is
// unset, empty or does not parse.
Duration GetEnvAsDuration(std::string_view name, Duration fallback);

}  // namespace tes::core
