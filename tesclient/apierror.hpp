#pragma once
// APIError: the error document a Tessaro service answers with when it refuses a request,
// {"http_status", "id", "error", "what", "value", "stack", "cause"}. The client only reads
// it; it reaches callers as an error value (AsError) and is found again with AsAPIError.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/format.hpp"
#include "errors/error.hpp"
#include "request/content.hpp"

namespace tes::core {
class JsonValue;
}

namespace tes::tesclient {

class APIError {
 public:
  int64_t Code = 0;                // "http_status": a JSON number or a string of digits
  std::string ID;                  // "id"
  std::string Message;             // "error"
  std::string What;                // "what"
  std::string Value;               // "value"
  std::vector<std::string> Stack;  // "stack"
  std::string Cause;               // "cause"

  // The text: Message, then " (<code> <id>)" with the parts that are set (a code only
  // when greater than 0).
  std::string Error() const;
  // s: the text; q: the text quoted; v: the text and, when set, ", \nCause: <cause>"; +v: as
  // v, then, when there is a stack, ", \nStack: \n" and "  <line>\n" per line; other verbs
  // print nothing.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "*tesclient.APIError"; }
  // True when target is an APIError with the same Code, ID and Message; or Code is 401 and
  // target matches Unauthorized or HTTPUnauthorized; or Code is 404 or 405 and target
  // matches NotFound or HTTPNotFound.
  bool Is(const core::Err& target) const;
  bool Is(const errors::Error& target) const;

  // Reads the document; a failure is JSONUnmarshalError wrapping the decoder's failure and
  // leaves the record unchanged.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // This document as an error value. Chain matching (errors::Is) sees the catalogue records
  // that Is accepts as its inner failures, so errors::Is(err, errors::HTTPNotFound) holds
  // for a document of status 404 or 405, and errors::Is(err, errors::Unauthorized) for one
  // of status 401.
  core::Err AsError() const;

  friend bool operator==(const APIError&, const APIError&) = default;
};

// The service's error document in the chain of first causes of err; nullptr when none.
const APIError* AsAPIError(const core::Err& err);

// The error of a failed request (used by every operation of the client): no error when err
// is none; err itself when there is no response content, or when the content's body is not
// a JSON object that reads as an error document (not JSON, another shape such as a list,
// or the literal null); otherwise that document, and err is dropped.
core::Err errorFromResponse(const core::Err& err, const std::optional<request::Content>& content);

}  // namespace tes::tesclient
