#pragma once
// Options: the description of one request given to Send. Send writes its defaults, the
// merged query and the computed method back into it, so build a fresh Options for every
// request.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/context.hpp"
#include "core/duration.hpp"
#include "core/json.hpp"
#include "request/content.hpp"
#include "request/cookie.hpp"
#include "request/io.hpp"
#include "logger/logger.hpp"
#include "request/payload.hpp"
#include "request/url.hpp"

namespace tes::request {

// Connection handling of the requests of one Send call. Every request opens a new
// connection, which is closed after its response.
struct Transport {
  // When set, every request goes through this proxy (http, https, socks4, socks5 schemes).
  std::optional<request::URL> Proxy;
  // Without a fixed proxy: take it from HTTP_PROXY, HTTPS_PROXY and NO_PROXY (or their
  // lower-case forms). Requests to localhost and loopback addresses never use these.
  bool ProxyFromEnvironment = true;
  // Time limit of connecting (also bounded by the attempt's own limit).
  core::Duration ConnectTimeout = core::Duration::Seconds(30);
  // Skip the verification of the server's certificate (tests against self-signed servers).
  bool InsecureSkipVerify = false;
  // Certificate authorities to trust instead of the system's (a PEM file).
  std::string CAFile;
  // Largest response body held in memory; a larger body fails the read. Bodies copied into
  // a byte sink are not limited.
  uint64_t MaxBodySize = uint64_t{1} << 30;
  // How Send waits between attempts; the default sleeps the calling thread for the whole
  // pause.
  std::function<void(core::Duration)> Sleep;
};

// A fresh copy of the default transport.
std::shared_ptr<Transport> DefaultTransport();

struct Options {
  core::ContextPtr Context;                      // default: the background context
  std::string Method;                            // default: POST with a body, else GET
  std::optional<request::URL> URL;               // required
  std::optional<request::URL> Proxy;             // proxy for every request of this call
  std::map<std::string, std::string> Headers;    // further headers, set last
  request::Cookies Cookies;                      // cookies added to the request
  std::map<std::string, std::string> Parameters; // query parameters added to URL
  std::string Accept;                            // default: "*" or "application/json"
  std::string PayloadType;                       // media type of the payload
  request::Payload Payload;                      // the body source
  std::string AttachmentType;                    // media type of the attachment
  std::shared_ptr<Reader> Attachment;            // file of a multipart form, or the body
  std::string Authorization;                     // "Authorization" header, sent unchanged
  std::string RequestID;                         // default: a new random UUID
  std::string UserAgent;                         // default: "Request " + VERSION
  std::shared_ptr<request::Transport> Transport; // default: a fresh default transport
  std::vector<int> RetryableStatusCodes;         // statuses that are retried
  int64_t Attempts = 0;                          // 5 when 0 or less
  core::Duration InterAttemptDelay;              // raised to 1 second when shorter
  core::Duration Timeout;                        // of each attempt; 2 seconds when 0
  int64_t RequestBodyLogSize = 0;                // 2048 when 0, 0 when negative
  int64_t ResponseBodyLogSize = 0;               // 2048 when 0, 0 when negative
  logger::LoggerPtr Logger;                              // default: the context's, else "request"
};

// What the caller wants back: nothing, the response body copied into a byte sink, or the
// response body decoded as JSON into a record.
class Results {
 public:
  enum class Kind { None, Sink, Record };

  Results() = default;
  Results(std::nullptr_t) {}
  Results(Writer& sink) : kind_(Kind::Sink), sink_(&sink) {}
  Results(Writer* sink) : kind_(sink ? Kind::Sink : Kind::None), sink_(sink) {}
  template <class T>
    requires(!std::is_base_of_v<Writer, T> && !std::is_same_v<T, Results> &&
             requires(const core::JsonValue& v, T& t) { core::Decode(v, t); })
  Results(T& record)
      : kind_(Kind::Record), decode_([&record](std::string_view json) { return core::Unmarshal(json, record); }) {}

  Kind kind() const { return kind_; }
  Writer* sink() const { return sink_; }
  core::Err Decode(std::string_view json) const { return decode_ ? decode_(json) : core::Err(); }

 private:
  Kind kind_ = Kind::None;
  Writer* sink_ = nullptr;
  std::function<core::Err(std::string_view)> decode_;
};

// Building the body: turns Payload and Attachment into the one Content sent as the request
// body, writing Payload and PayloadType back into the options where the rules say so.
core::Result<Content> BuildBody(Options& options, const logger::LoggerPtr& log);

// application/x-www-form-urlencoded text of the fields, names in sorted order, one value per
// name (the last given).
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace tes::request
