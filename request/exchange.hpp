#pragma once
// One attempt of a request on libcurl: the request is sent on a new connection, redirects
// are followed by our own rules, and the final response is given back with its body in
// memory or copied into the caller's byte sink. Internal to Send.
#include <functional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/duration.hpp"
#include "core/err.hpp"
#include "request/bytes.hpp"
#include "request/cookie.hpp"
#include "request/header.hpp"
#include "request/io.hpp"
#include "request/options.hpp"
#include "request/url.hpp"

namespace tes::request::detail {

// A request as built: method, target, headers (in their traced form), body.
struct Outgoing {
  std::string method;
  request::URL url;
  Header header;
  Bytes body;
};

struct Incoming {
  int status = 0;
  std::string statusLine;  // "200 OK"
  Header header;
  Cookies cookies;
  std::string body;         // the body read into memory (not when it went to the sink)
  bool toSink = false;      // the body was copied into the sink
  int64_t sinkBytes = 0;    // bytes copied into the sink
  core::Err readErr;        // reading the body failed after the headers had arrived
  core::Err sinkErr;        // the sink refused the bytes
};

struct ExchangeSetup {
  const Transport* transport = nullptr;
  core::ContextPtr context;
  core::Duration timeout;  // of the whole attempt; negative: none
  Writer* sink = nullptr;  // receives the body of a response below 400
  // Called before each redirect is followed, with the new URL and every URL requested so far.
  std::function<void(const request::URL& next, const std::vector<request::URL>& via)> onRedirect;
};

// Sends one attempt. A failure without response comes back as the error of the result: a
// URLError for transport failures, or another failure for requests that cannot be made.
core::Result<Incoming> Exchange(const Outgoing& request, const ExchangeSetup& setup);

}  // namespace tes::request::detail
