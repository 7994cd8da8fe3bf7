#pragma once
// Base64 in the standard alphabet with padding, as the JSON form of bodies uses it.
#include <string>
#include <string_view>

#include "core/err.hpp"

namespace tes::request {

std::string Base64Encode(std::string_view data);
// Fails on a character outside the alphabet or a bad length or padding
// ("illegal base64 data at input byte N").
core::Result<std::string> Base64Decode(std::string_view text);

}  // namespace tes::request
