#pragma once
// Small JSON documents the sandbox answers with, and the identifiers it makes.
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tes::tools {

// The service's error document: {"http_status", "id", "error", "what", "value"}; empty
// "what" and "value" are left out.
std::string ErrorDocument(int status, std::string_view id, std::string_view message,
                          std::string_view what = {}, std::string_view value = {});

// A new random (version 4) UUID in canonical lower-case text.
std::string NewUUID();
// A new random bearer token: 64 lower-case hexadecimal digits.
std::string NewToken();

// The object's members in document order, with the member named key (matched exactly)
// given the verbatim JSON value; the member is appended when the object lacks it.
std::string WithMember(const core::JsonValue& object, std::string_view key, std::string_view raw_value);

// The decoded text of a string member looked up like the records do (exact key first, then
// without regard to letter case); empty when absent or not a string.
std::string StringMember(const core::JsonValue& object, std::string_view key);

// True for the all-zero UUID text and the empty text.
bool IsZeroID(std::string_view id);

// Lower-cases ASCII letters.
std::string Lower(std::string_view s);

}  // namespace tes::tools

namespace tes::tools {
// Standard Base64 (RFC 4648) with its trailing "=" fill.
std::string Base64(std::string_view data);
}  // namespace tes::tools
