/*
 * Defines the catalogue of sentinel records, constant records with a status code, an ID and a
 * message format, and the lookup from an HTTP status code to its record. Callers never change
 * sentinels; they derive copies with With, Wrap or WithStack, which fill What and Value and
 * capture a stack. Is recognises a failure by comparing the sentinel's ID with the IDs along a
 * chain, so IDs, not texts or codes, decide what matches. FromHTTPStatusCode only consults the
 * HTTP list returned by HTTPSentinels and builds a generic record for any other code.
 */
#include "errors/sentinels.hpp"

namespace tes::errors {

// The argument records expect the argument's name as What and, where a "(value: %v)" appears, the
// offending value as Value; ArgumentExpected's third placeholder gets no argument from Message.
const Error ArgumentMissing = NewSentinel(400, "error.argument.missing", "Argument %s is missing");
const Error ArgumentExpected = NewSentinel(400, "error.argument.expected", "Argument %s is invalid (value: %v, expected: %v)");
const Error ArgumentInvalid = NewSentinel(400, "error.argument.invalid", "Argument %s is invalid (value: %v)");
const Error CreationFailed = NewSentinel(500, "error.creation.failed", "Failed Creating %s");
// Single-placeholder formats read naturally with a subject name, e.g. Empty.With("payload") gives
// "payload is empty".
const Error Empty = NewSentinel(400, "error.empty", "%s is empty");
const Error EnvironmentMissing = NewSentinel(400, "error.environment.missing", "Environment variable %s is missing");
const Error EnvironmentInvalid = NewSentinel(400, "error.environment.invalid", "Environment variable %s is invalid (value: %v)");
// Two-placeholder formats take What and Value in order: DuplicateFound.With("tenant", "t1") reads
// "tenant t1 Found"; its 302 code is not in the HTTP list, so FromHTTPStatusCode(302) never
// returns it.
const Error DuplicateFound = NewSentinel(302, "error.found", "%s %s Found");
const Error Invalid = NewSentinel(400, "error.invalid", "Invalid %s (value: %v, expected: %v)");
// UnmarshalJSON fills this with the found kind as What and "error" as Value, giving for example
// "Invalid Type warning, expected: error".
const Error InvalidType = NewSentinel(400, "error.type.invalid", "Invalid Type %s, expected: %s");
const Error InvalidURL = NewSentinel(400, "error.url.invalid", "Invalid URL %s");
// Formats without placeholders print unchanged whatever What and Value hold, since Message only
// fills text that contains placeholders.
const Error JSONMarshalError = NewSentinel(400, "error.json.marshal", "JSON failed to marshal data");
// Every JSON read failure of a record is wrapped in this sentinel, so Is(err, JSONUnmarshalError)
// holds for syntax, type and field failures alike.
const Error JSONUnmarshalError = NewSentinel(400, "error.json.unmarshal", "JSON failed to unmarshal data");
const Error JSONPropertyMissing = NewSentinel(400, "error.json.property.missing", "JSON data is missing property %s");
const Error Missing = NewSentinel(400, "error.missing", "%s is missing");
// Shares code 410 with HTTPStatusGone, but only the latter is in the HTTP list, so a 410 status
// maps to Gone.
const Error NotConnected = NewSentinel(410, "error.client.not_connected", "%s Not Connected");
const Error NotInitialized = NewSentinel(400, "error.notinitialized", "%s is not yet initialized");
// NotFound.With("tenant", "abc") reads "tenant abc Not Found"; without arguments the text reads "
// <nil> Not Found".
const Error NotFound = NewSentinel(404, "error.notfound", "%s %s Not Found");
const Error NotImplemented = NewSentinel(501, "error.notimplemented", "Not Implemented");
const Error IndexOutOfBounds = NewSentinel(400, "error.index.outofbounds", "Index %s is out of bounds (value: %v)");
// Its ID is the one all runtime records carry, so Is(New("x"), RuntimeError) holds even though the
// texts differ.
const Error RuntimeError = NewSentinel(500, "error.runtime", "Runtime Error");
const Error TooManyErrors = NewSentinel(500, "error.toomany", "Too Many");
const Error Unauthorized = NewSentinel(401, "error.unauthorized", "Invalid Credentials");
const Error Unsupported = NewSentinel(405, "error.unsupported", "Unsupported %s: %s");
const Error UnknownError = NewSentinel(500, "error.unknown", "Unknown Error: %s");
// The HTTP group below is listed in HTTPSentinels in ascending code order, one record per code;
// most formats have no placeholders, so their message is the status text itself.
const Error HTTPStatusUseProxy = NewSentinel(305, "error.http.proxy.required", "Use Proxy");
// The trailing placeholder lets callers append detail: HTTPBadRequest.With("missing body") reads
// "Bad Request. missing body", and without What the text ends in ". ".
const Error HTTPBadRequest = NewSentinel(400, "error.http.request", "Bad Request. %s");
const Error HTTPUnauthorized = NewSentinel(401, "error.http.unauthorized", "Unauthorized");
const Error HTTPStatusPaymentRequired = NewSentinel(402, "error.http.payment.required", "Payment Required");
const Error HTTPForbidden = NewSentinel(403, "error.http.forbidden", "Forbidden");
const Error HTTPNotFound = NewSentinel(404, "error.http.notfound", "Not Found");
const Error HTTPMethodNotAllowed = NewSentinel(405, "error.http.notallowed", "Method Not Allowed");
const Error HTTPStatusNotAcceptable = NewSentinel(406, "error.http.notacceptable", "Not Acceptable");
const Error HTTPStatusProxyAuthRequired = NewSentinel(407, "error.http.proxy.authentication.required", "Proxy Authentication Required");
const Error HTTPStatusRequestTimeout = NewSentinel(408, "error.http.request.timeout", "Request Timeout");
const Error HTTPStatusConflict = NewSentinel(409, "error.http.conflict", "Conflict");
const Error HTTPStatusGone = NewSentinel(410, "error.http.gone", "Gone");
const Error HTTPStatusLengthRequired = NewSentinel(411, "error.http.length.required", "Length Required");
const Error HTTPStatusPreconditionFailed = NewSentinel(412, "error.http.precondition.failed", "Precondition Failed");
const Error HTTPStatusRequestEntityTooLarge = NewSentinel(413, "error.http.request.entity.toolarge", "Request Entity Too Large");
const Error HTTPStatusRequestURITooLong = NewSentinel(414, "error.http.request.uri.toolong", "Request URI Too Long");
const Error HTTPStatusUnsupportedMediaType = NewSentinel(415, "error.http.mediatype.unsupported", "Unsupported Media Type");
const Error HTTPStatusRequestedRangeNotSatisfiable = NewSentinel(416, "error.http.request.range.notstatisfiable", "Requested Range Not Satisfiable");
const Error HTTPStatusExpectationFailed = NewSentinel(417, "error.http.expectation.failed", "Expectation Failed");
const Error HTTPStatusTeapot = NewSentinel(418, "error.http.teapot", "I'm a teapot");
const Error HTTPStatusMisdirectedRequest = NewSentinel(421, "error.http.misdirect.request", "Misdirected Request");
const Error HTTPStatusUnprocessableEntity = NewSentinel(422, "error.http.entity.unprocessable", "Unprocessable Entity");
const Error HTTPStatusLocked = NewSentinel(423, "error.http.locked", "Locked");
const Error HTTPStatusFailedDependency = NewSentinel(424, "error.http.failed.dependency", "Failed Dependency");
const Error HTTPStatusTooEarly = NewSentinel(425, "error.http.tooearly", "Too Early");
const Error HTTPStatusUpgradeRequired = NewSentinel(426, "error.http.upgrade.required", "Upgrade Required");
const Error HTTPStatusPreconditionRequired = NewSentinel(428, "error.precondition.required", "Precondition Required");
const Error HTTPStatusTooManyRequests = NewSentinel(429, "error.http.request.toomany", "Too Many Requests");
const Error HTTPStatusRequestHeaderFieldsTooLarge = NewSentinel(431, "error.http.request.fields.toolarge", "Request Header Fields Too Large");
// Carries the same ID as HTTPServiceUnavailable, so Is treats a 451 record and the 503 sentinel as
// the same failure, as the tests expect.
const Error HTTPStatusUnavailableForLegalReasons = NewSentinel(451, "error.http.unavailable", "Unavailable For Legal Reasons");
const Error HTTPInternalServerError = NewSentinel(500, "error.http.server", "Internal Server Error");
const Error HTTPNotImplemented = NewSentinel(501, "error.http.notimplemented", "Not Implemented");
const Error HTTPBadGateway = NewSentinel(502, "error.http.gateway", "Bad Gateway");
const Error HTTPServiceUnavailable = NewSentinel(503, "error.http.unavailable", "Service Unavailable");
const Error HTTPStatusGatewayTimeout = NewSentinel(504, "error.http.gateway.timeout", "Gateway Timeout");
const Error HTTPStatusHTTPVersionNotSupported = NewSentinel(505, "error.http.unsupported.version", "HTTP Version Not Supported");
const Error HTTPStatusVariantAlsoNegotiates = NewSentinel(506, "error.http.variant.alsonegotiate", "Variant Also Negotiates");
const Error HTTPStatusInsufficientStorage = NewSentinel(507, "error.http.storage.insufficient", "Insufficient Storage");
const Error HTTPStatusLoopDetected = NewSentinel(508, "error.http.loop.detected", "Loop Detected");
const Error HTTPStatusNotExtended = NewSentinel(510, "error.http.notextended", "Not Extended");
const Error HTTPStatusNetworkAuthenticationRequired = NewSentinel(511, "error.http.network.authentication.required", "Network Authentication Required");

// The list holds addresses only, so building it reads no record; the function-local static is
// built once on first call. Its 41 entries are pinned by a test.
const std::vector<const Error*>& HTTPSentinels() {
  static const std::vector<const Error*> list = {
      &HTTPStatusUseProxy,
      &HTTPBadRequest,
      &HTTPUnauthorized,
      &HTTPStatusPaymentRequired,
      &HTTPForbidden,
      &HTTPNotFound,
      &HTTPMethodNotAllowed,
      &HTTPStatusNotAcceptable,
      &HTTPStatusProxyAuthRequired,
      &HTTPStatusRequestTimeout,
      &HTTPStatusConflict,
      &HTTPStatusGone,
      &HTTPStatusLengthRequired,
      &HTTPStatusPreconditionFailed,
      &HTTPStatusRequestEntityTooLarge,
      &HTTPStatusRequestURITooLong,
      &HTTPStatusUnsupportedMediaType,
      &HTTPStatusRequestedRangeNotSatisfiable,
      &HTTPStatusExpectationFailed,
      &HTTPStatusTeapot,
      &HTTPStatusMisdirectedRequest,
      &HTTPStatusUnprocessableEntity,
      &HTTPStatusLocked,
      &HTTPStatusFailedDependency,
      &HTTPStatusTooEarly,
      &HTTPStatusUpgradeRequired,
      &HTTPStatusPreconditionRequired,
      &HTTPStatusTooManyRequests,
      &HTTPStatusRequestHeaderFieldsTooLarge,
      &HTTPStatusUnavailableForLegalReasons,
      &HTTPInternalServerError,
      &HTTPNotImplemented,
      &HTTPBadGateway,
      &HTTPServiceUnavailable,
      &HTTPStatusGatewayTimeout,
      &HTTPStatusHTTPVersionNotSupported,
      &HTTPStatusVariantAlsoNegotiates,
      &HTTPStatusInsufficientStorage,
      &HTTPStatusLoopDetected,
      &HTTPStatusNotExtended,
      &HTTPStatusNetworkAuthenticationRequired,
  };
  return list;
}

Err FromHTTPStatusCode(int64_t code) {
  // Linear scan in list order; the first entry with the code wins, and codes in the list are
  // unique, so each listed code maps to exactly one record.
  for (const Error* sentinel : HTTPSentinels()) {
    if (sentinel->Code == code) {
      // The sentinel is copied, never shared, so the stack captured below belongs to this call
      // only.
      Error copy = *sentinel;
      // Skips only this function, so frame 0 of the returned record is the code that asked for the
      // status.
      copy.Stack.Initialize(1);
      return Err(std::make_shared<const Error>(std::move(copy)));
    }
  }
  // Codes outside the list get a generated record, e.g. 302 gives ID "error.http.302" and text
  // "HTTP Status 302"; neither contains a placeholder.
  Error e(code, core::Sprintf("error.http.%d", code), core::Sprintf("HTTP Status %d", code));
  e.Stack.Initialize(1);
  return Err(std::make_shared<const Error>(std::move(e)));
}

}  // namespace tes::errors
