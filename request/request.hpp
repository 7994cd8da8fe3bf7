#pragma once
// Send: the one operation through which every HTTP exchange of the system goes.
//
//   request::Options o;
//   o.URL = core::URL::Parse("https://host/api/v1/items").value();
//   o.Logger = log;
//   Items items;
//   auto [content, err] = request::Send(o, items);   // GET, JSON decoded into items
//
// Send completes the options with their defaults, builds the body from the payload, sends
// the request with up to Attempts attempts separated by InterAttemptDelay, follows
// redirects, and gives the response body as a Content. A status of 400 or more comes back
// as the catalogue record of errors::FromHTTPStatusCode together with the body; attempts
// that all failed in the transport come back as "Giving up after %d attempts" caused by
// errors::HTTPStatusRequestTimeout.
#include <optional>
#include <string>

#include "core/err.hpp"
#include "request/content.hpp"
#include "request/options.hpp"

namespace tes::request {

// The version text of the request layer: "0.7.9" followed by the build revision (empty in
// standard builds).
extern const std::string VERSION;

struct SendResult {
  std::optional<Content> content;  // the response body; none for failures without one
  core::Err err;
};

// Sends the request described by options (changed in place: defaults, merged query,
// computed method). results: nothing, a byte sink for the body, or a record into which the
// body is decoded as JSON (a body that does not decode is no failure).
SendResult Send(Options* options, const Results& results = Results());
inline SendResult Send(Options& options, const Results& results = Results()) { return Send(&options, results); }

}  // namespace tes::request
