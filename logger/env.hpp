#pragma once
// Environment readers of the logger, with fallbacks; they never fail.
#include <string>
#include <string_view>

#include "core/duration.hpp"

namespace tes::logger::env {

// The variable's value when set and not empty, else the fallback.
std::string GetString(const char* name, std::string_view fallback);
// The fallback when unset or empty; else true exactly when the lower-cased value is a piece
// of the text "1onyestrue".
bool GetBool(const char* name, bool fallback);
// The fallback when unset, empty or unparsable; else the parsed duration.
core::Duration GetDuration(const char* name, core::Duration fallback);

}  // namespace tes::logger::env
