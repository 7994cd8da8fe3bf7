#pragma once
// The catalogue: one sentinel record per kind of failure the system reports. Sentinels are
// created before any other code runs and never change; derive records from them with With,
// Wrap and WithStack. (Do not use them from static initialisers of other files.)
#include <cstdint>
#include <vector>

#include "errors/error.hpp"

namespace tes::errors {

// General sentinels.
extern const Error ArgumentMissing;
extern const Error ArgumentExpected;
extern const Error ArgumentInvalid;
extern const Error CreationFailed;
extern const Error Empty;
extern const Error EnvironmentMissing;
extern const Error EnvironmentInvalid;
extern const Error DuplicateFound;
extern const Error Invalid;
extern const Error InvalidType;
extern const Error InvalidURL;
extern const Error JSONMarshalError;
extern const Error JSONUnmarshalError;
extern const Error JSONPropertyMissing;
extern const Error Missing;
extern const Error NotConnected;
extern const Error NotInitialized;
extern const Error NotFound;
extern const Error NotImplemented;
extern const Error IndexOutOfBounds;
extern const Error RuntimeError;
extern const Error TooManyErrors;
extern const Error Unauthorized;
extern const Error Unsupported;
extern const Error UnknownError;

// HTTP sentinels: the reason phrase of their status code.
extern const Error HTTPStatusUseProxy;
extern const Error HTTPBadRequest;
extern const Error HTTPUnauthorized;
extern const Error HTTPStatusPaymentRequired;
extern const Error HTTPForbidden;
extern const Error HTTPNotFound;
extern const Error HTTPMethodNotAllowed;
extern const Error HTTPStatusNotAcceptable;
extern const Error HTTPStatusProxyAuthRequired;
extern const Error HTTPStatusRequestTimeout;
extern const Error HTTPStatusConflict;
extern const Error HTTPStatusGone;
extern const Error HTTPStatusLengthRequired;
extern const Error HTTPStatusPreconditionFailed;
extern const Error HTTPStatusRequestEntityTooLarge;
extern const Error HTTPStatusRequestURITooLong;
extern const Error HTTPStatusUnsupportedMediaType;
extern const Error HTTPStatusRequestedRangeNotSatisfiable;
extern const Error HTTPStatusExpectationFailed;
extern const Error HTTPStatusTeapot;
extern const Error HTTPStatusMisdirectedRequest;
extern const Error HTTPStatusUnprocessableEntity;
extern const Error HTTPStatusLocked;
extern const Error HTTPStatusFailedDependency;
extern const Error HTTPStatusTooEarly;
extern const Error HTTPStatusUpgradeRequired;
extern const Error HTTPStatusPreconditionRequired;
extern const Error HTTPStatusTooManyRequests;
extern const Error HTTPStatusRequestHeaderFieldsTooLarge;
extern const Error HTTPStatusUnavailableForLegalReasons;
extern const Error HTTPInternalServerError;
extern const Error HTTPNotImplemented;
extern const Error HTTPBadGateway;
extern const Error HTTPServiceUnavailable;
extern const Error HTTPStatusGatewayTimeout;
extern const Error HTTPStatusHTTPVersionNotSupported;
extern const Error HTTPStatusVariantAlsoNegotiates;
extern const Error HTTPStatusInsufficientStorage;
extern const Error HTTPStatusLoopDetected;
extern const Error HTTPStatusNotExtended;
extern const Error HTTPStatusNetworkAuthenticationRequired;

// The HTTP sentinels, in ascending code order.
const std::vector<const Error*>& HTTPSentinels();

}  // namespace tes::errors
