#pragma once
// Cookie: an HTTP cookie as sent in a request's "Cookie" header or received in a
// response's "Set-Cookie" header, with its JSON form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/time.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::request {

enum class SameSiteMode : int { Unset = 0, Default = 1, Lax = 2, Strict = 3, None = 4 };

struct Cookie {
  std::string Name;
  std::string Value;
  std::string Path;
  std::string Domain;
  core::Time Expires;      // zero when absent
  std::string RawExpires;  // the "Expires" attribute as received
  int64_t MaxAge = 0;      // seconds; 0 unset, negative "delete now"
  bool Secure = false;
  bool HttpOnly = false;
  SameSiteMode SameSite = SameSiteMode::Unset;
  std::string Raw;                    // the whole "Set-Cookie" line
  std::vector<std::string> Unparsed;  // attributes not understood

  // The "name=value" pair as sent in a request's "Cookie" header: line breaks in the name
  // become "-", bytes not allowed in a value are dropped, and a value that begins or ends
  // with a space or a comma is quoted.
  std::string RequestForm() const;

  // JSON: "name", "value", "path" and "domain" (when not empty), "expires" (always, RFC
  // 3339), "maxAge" (when not 0), "secure" and "httpOnly" (when true), "sameSite" (when not
  // 0, as its number).
  void WriteJSON(core::JsonWriter& w) const;
  std::string MarshalJSON() const;
  // Reads every field by its name without regard to letter case; "expires" as RFC 3339.
  // Leaves the cookie unchanged on failure.
  core::Err UnmarshalJSON(const core::JsonValue& v);
  core::Err UnmarshalJSON(std::string_view json);

  friend bool operator==(const Cookie& a, const Cookie& b);
};

using Cookies = std::vector<Cookie>;

// Parses the values of the "Set-Cookie" headers of a response; malformed lines are skipped.
Cookies ParseSetCookies(const std::vector<std::string>& lines);

// The value of a request's "Cookie" header holding the cookies, separated by "; ".
std::string CookieHeaderValue(const Cookies& cookies);

}  // namespace tes::request
