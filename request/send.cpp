/*
 * Sends one HTTP request described by the caller's Options and turns the reply into a Content, an
 * error, or both, retrying up to a bounded number of attempts. Send first normalizes the Options
 * in place, so the caller sees the defaults it filled in, then builds the outgoing request. It
 * then loops: each attempt stamps X-Attempt and runs detail::Exchange. Retryable transport
 * failures and listed status codes pause and rebuild the request; any other response goes to
 * Succeed (status below 400) or Fail. The logger `current` is shared by reference with the
 * redirect callback, so redirect traces carry the latest attempt's fields.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "core/format.hpp"
#include "core/uuid.hpp"
#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "request/exchange.hpp"
#include "request/mime_types.hpp"
#include "request/request.hpp"
#include "request/transport_error.hpp"

namespace tes::request {

// Appears in the default User-Agent, giving "Request 0.7.9".
const std::string VERSION = "0.7.9";

// Normalize installs this only when the caller gave no transport; a caller-supplied transport is
// used as is, and its Proxy is overwritten when Options.Proxy is set.
std::shared_ptr<Transport> DefaultTransport() { return std::make_shared<Transport>(); }

namespace {

using Clock = std::chrono::steady_clock;

// Accepts only HTTP token characters: letters, digits and the listed symbols. For example, "GET"
// passes, while "GE T" fails on the space and "" fails outright.
bool ValidMethod(std::string_view m) {
  if (m.empty()) return false;
  for (unsigned char c : m) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The header map as traced: secrets shown as "REDACTED".
Header Redacted(const Header& h) {
  // Works on a copy, so the outgoing request keeps real values; every value under each listed name
  // is replaced.
  Header out = h;
  for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
    if (auto it = out.map().find(name); it != out.map().end()) {
      for (auto& v : it->second) v = "REDACTED";
    }
  }
  return out;
}

// Yields 0 for a missing, non-numeric, partly numeric or negative value: "12" gives 12, while
// "12abc" and "-5" both give 0. So 0 covers both an empty body and an unknown length.
uint64_t ContentLengthOf(const Header& h) {
  std::string v = h.Get("Content-Length");
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 0) return 0;
  return static_cast<uint64_t>(n);
}

// A stream over a body read into memory that ends with the failure met while reading it.
class ReceivedBody : public Reader {
 public:
  ReceivedBody(std::string body, core::Err failure) : r_(Bytes(std::move(body))), failure_(std::move(failure)) {}
  // Passes reads through until the buffered bytes run out. At that point, if a failure was
  // recorded, it returns 0 bytes with that failure instead of EndOfStream, so a consumer sees
  // every received byte before the error.
  core::Result<size_t> Read(char* p, size_t n) override {
    auto got = r_.Read(p, n);
    if (got.err() == core::EndOfStream() && failure_) return core::Result<size_t>(size_t{0}, failure_);
    return got;
  }

 private:
  BytesReader r_;
  core::Err failure_;
};

// The response body as a Content: what ContentFromReader gives for a stream over the
// received bytes that ends with the failure met while receiving them (if any).
core::Result<Content> Received(detail::Incoming& in, const std::string& type, std::optional<uint64_t> length,
                               const logger::LoggerPtr& log) {
  // Header, cookies and body are moved out of `in`, so Received must run at most once per
  // response; Succeed and Fail each call it once.
  ContentOptions options;
  options.type = type;
  options.length = length;
  options.headers = std::move(in.header);
  options.cookies = std::move(in.cookies);
  options.logger = log;
  // The stream path is taken only when reading failed; a complete body is wrapped directly.
  if (in.readErr) {
    ReceivedBody body(std::move(in.body), in.readErr);
    return ContentFromReaderWithOptions(body, std::move(options));
  }
  return ContentWithOptions(Bytes(std::move(in.body)), std::move(options));
}

// Uses the transport's Sleep hook when one is set; otherwise it blocks the calling thread for the
// whole delay.
void Pause(const Options& o) {
  if (o.Transport && o.Transport->Sleep) {
    o.Transport->Sleep(o.InterAttemptDelay);
  } else {
    std::this_thread::sleep_for(std::chrono::nanoseconds(o.InterAttemptDelay.ns));
  }
}

// Fails only on a missing URL or, when retrying, a non-seekable payload or attachment stream.
// Otherwise it fills defaults: log sizes of 0 become 2048 and negative ones become 0; a zero
// timeout becomes 2s; non-positive attempts become 5; a delay under 1s is raised to 1s, so 200ms
// becomes 1s.
core::Err Normalize(Options& o, const Results& results) {
  if (!o.URL) return errors::ArgumentMissing.With("URL");
  if (!o.Context) o.Context = core::Context::Background();
  if (!o.Logger) {
    auto carried = logger::FromContext(o.Context);
    o.Logger = carried.err() || !*carried ? logger::Create("request") : *carried;
  }
  if (o.RequestBodyLogSize == 0) {
    o.RequestBodyLogSize = 2048;
  } else if (o.RequestBodyLogSize < 0) {
    o.RequestBodyLogSize = 0;
  }
  if (o.ResponseBodyLogSize == 0) {
    o.ResponseBodyLogSize = 2048;
  } else if (o.ResponseBodyLogSize < 0) {
    o.ResponseBodyLogSize = 0;
  }
  if (o.RequestID.empty()) o.RequestID = core::UUID::New().String();
  if (o.UserAgent.empty()) o.UserAgent = "Request " + VERSION;
  if (o.Accept.empty()) o.Accept = results.kind() == Results::Kind::Record ? "application/json" : "*";
  if (o.Timeout.ns == 0) o.Timeout = core::Duration::Seconds(2);
  if (o.Attempts <= 0) o.Attempts = 5;
  if (o.InterAttemptDelay < core::Duration::Seconds(1)) o.InterAttemptDelay = core::Duration::Seconds(1);
  // The merged query is written back into o.URL itself, so the parameters stay part of the
  // caller's URL after the call.
  if (!o.Parameters.empty()) {
    core::Values query = o.URL->Query();
    for (const auto& [k, v] : o.Parameters) query.Add(k, v);
    o.URL->RawQuery = query.Encode();
  }
  if (!o.Transport) o.Transport = DefaultTransport();
  if (o.Proxy) o.Transport->Proxy = o.Proxy;
  // Every retry rebuilds the body from the same payload or attachment object, which is why a
  // single attempt is exempt from the seekable check.
  if (o.Attempts > 1) {
    if (o.Payload.kind() == Payload::Kind::Stream && AsSeeker(o.Payload.stream().get()) == nullptr) {
      return errors::Wrap(errors::ArgumentInvalid.With("payload"),
                          "Payload must be a seekable stream (io.ReadSeeker) when more than one attempt is allowed");
    }
    if (o.Attachment && AsSeeker(o.Attachment.get()) == nullptr) {
      return errors::Wrap(errors::ArgumentInvalid.With("attachment"),
                          "Attachment must be a seekable stream (io.ReadSeeker) when more than one attempt is allowed");
    }
  }
  return core::Err();
}

// Runs once per attempt. An inferred method is stored in o.Method, so later rebuilds reuse it.
// o.Headers are applied after the defaults, so a caller entry replaces a default of the same name,
// including Content-Type or Authorization.
core::Result<detail::Outgoing> BuildRequest(Options& o, const logger::LoggerPtr& log) {
  auto body = BuildBody(o, log);
  if (body.err()) return body.err();
  if (o.Method.empty()) {
    o.Method = body->Length > 0 ? "POST" : "GET";
    log->Tracef("Computed HTTP method: %s", o.Method);
  }
  if (!ValidMethod(o.Method)) return errors::WithStack(core::PlainError(core::Sprintf("net/http: invalid method %q", o.Method)));
  auto url = request::URL::Parse(o.URL->String());
  if (url.err()) return errors::WithStack(url.err());

  detail::Outgoing out;
  out.method = o.Method;
  out.url = std::move(*url);
  out.body = body->Data;
  Header& h = out.header;
  h.Set("User-Agent", o.UserAgent);
  h.Set("Accept", o.Accept);
  h.Set("Accept-Encoding", "gzip");
  h.Add("Accept-Encoding", "deflate");
  h.Set("Connection", "keep-alive");
  h.Set("X-Request-Id", o.RequestID);
  if (!o.Authorization.empty()) h.Set("Authorization", o.Authorization);
  if (!body->Type.empty()) h.Set("Content-Type", body->Type);
  // A zero-length body gets no Content-Length header at all.
  if (body->Length > 0) h.Set("Content-Length", core::Sprintf("%d", body->Length));
  for (const auto& [k, v] : o.Headers) h.Set(k, v);
  // Cookies extend any Cookie header already set through o.Headers: "a=1" plus cookies b=2 and c=3
  // gives "a=1; b=2; c=3".
  if (!o.Cookies.empty()) {
    std::string cookie = h.Get("Cookie");
    for (const auto& c : o.Cookies) {
      if (!cookie.empty()) cookie.append("; ");
      cookie.append(c.RequestForm());
    }
    h.Set("Cookie", cookie);
  }
  return out;
}

// Only failures wrapped in URLError can be retried: the inner error is a timeout, a temporary
// error or EndOfStream, or the chain matches a context deadline.
bool IsRetryableFailure(const core::Err& err) {
  const auto* u = dynamic_cast<const URLError*>(err.get());
  if (u == nullptr) return false;
  const core::Err& inner = u->Err();
  if (IsTimeout(inner) || IsTemporary(inner) || inner == core::EndOfStream()) return true;
  return errors::Is(err, core::Context::DeadlineExceeded());
}

// "image/jpg" is first normalized to "image/jpeg". A missing or octet-stream type is then guessed.
// With Accept "*" or empty, it comes from the URL path's extension (a path ending ".png" gets
// whatever is registered for it, otherwise stays as is). With any other Accept, it becomes Accept
// itself.
std::string ResponseType(const detail::Incoming& in, const Options& o) {
  std::string type = in.header.Get("Content-Type");
  if (type == "image/jpg") type = "image/jpeg";
  if (type.empty() || type == "application/octet-stream") {
    if (o.Accept.empty() || o.Accept == "*") {
      std::string registered = TypeByExtension(PathExtension(o.URL->Path));
      if (!registered.empty()) type = registered;
    } else {
      type = o.Accept;
    }
  }
  return type;
}

SendResult Succeed(detail::Incoming& in, Options& o, const Results& results, const logger::LoggerPtr& log) {
  std::string type = ResponseType(in, o);
  log->Tracef("Computed Response Content-Type: %s", type);
  switch (results.kind()) {
    // The body was already streamed to the sink, so the Content carries no data, only the count
    // written. A sink error is reported ahead of a read error.
    case Results::Kind::Sink: {
      if (in.sinkErr) return {std::nullopt, errors::WithStack(in.sinkErr)};
      if (in.readErr) return {std::nullopt, errors::WithStack(in.readErr)};
      if (!in.toSink && !in.body.empty()) {
        // A body that arrived before it could be routed (never for a success) still reaches the sink.
        auto w = results.sink()->Write(in.body.data(), in.body.size());
        if (w.err()) return {std::nullopt, errors::WithStack(w.err())};
        in.sinkBytes += static_cast<int64_t>(in.body.size());
      }
      log->Tracef("Read %d bytes", in.sinkBytes);
      return {ContentWithData(Bytes(), type, static_cast<uint64_t>(in.sinkBytes), in.header, in.cookies), core::Err()};
    }
    // A decode failure is logged at debug level only; the Content is still returned with no error.
    case Results::Kind::Record: {
      auto content = Received(in, type, std::nullopt, log);
      if (content.err()) return {std::nullopt, errors::WithStack(content.err())};
      if (log->Enabled(logger::Level::TRACE)) log->Tracef("Response body: %s", content->LogString(o.ResponseBodyLogSize));
      if (core::Err err = results.Decode(content->Data.view())) {
        log->Debugf("Failed to unmarshal response body, use the Content, JSON Error: %s", err);
      }
      return {std::move(*content), core::Err()};
    }
    case Results::Kind::None:
    default: {
      // The length comes from the Content-Length header and is 0 when that is absent or invalid.
      auto content = Received(in, type, ContentLengthOf(in.header), log);
      if (content.err()) {
        log->Errorf("Failed to read response body: %v%s", content.err(), "");
        return {std::nullopt, content.err()};
      }
      if (log->Enabled(logger::Level::TRACE)) log->Tracef("Response body: %s", content->LogString(o.ResponseBodyLogSize));
      return {std::move(*content), core::Err()};
    }
  }
}

// Always carries the status-derived error; the body is attached when it can be read and dropped
// otherwise.
SendResult Fail(detail::Incoming& in, Options& o, const logger::LoggerPtr& log) {
  auto content = Received(in, in.header.Get("Content-Type"), ContentLengthOf(in.header), log);
  if (content.err()) return {std::nullopt, errors::FromHTTPStatusCode(in.status)};
  if (log->Enabled(logger::Level::TRACE)) log->Tracef("Response body: %s", content->LogString(o.ResponseBodyLogSize));
  return {std::move(*content), errors::FromHTTPStatusCode(in.status)};
}

}  // namespace

SendResult Send(Options* options, const Results& results) {
  if (options == nullptr) return {std::nullopt, errors::ArgumentMissing.With("options")};
  Options& o = *options;
  const std::string callerMethod = o.Method;
  if (core::Err err = Normalize(o, results)) return {std::nullopt, err};

  logger::LoggerPtr xlog = o.Logger->Child(nullptr, "request", "reqid", o.RequestID, "method", callerMethod);
  xlog->Debugf("HTTP %s %s", callerMethod, o.URL->Redacted());

  auto built = BuildRequest(o, xlog);
  if (built.err()) return {std::nullopt, built.err()};
  xlog = xlog->Record("method", o.Method);

  // The redirect policy logs through the exchange logger as it stands when it runs.
  logger::LoggerPtr current = xlog;
  detail::ExchangeSetup setup;
  setup.transport = o.Transport.get();
  setup.context = o.Context;
  setup.timeout = o.Timeout;
  setup.sink = results.kind() == Results::Kind::Sink ? results.sink() : nullptr;
  // Captures `current` by reference, so it must outlive every Exchange call in the loop below.
  setup.onRedirect = [&current](const request::URL& next, const std::vector<request::URL>& via) {
    current->Tracef("Following WEB Link: %s", next.Redacted());
    for (const auto& v : via) current->Tracef("Via: %s", v.Redacted());
  };

  int64_t attempt = 0;
  while (attempt < o.Attempts) {
    ++attempt;
    current->Tracef("Attempt #%d/%d", attempt, o.Attempts);
    built->header.Set("X-Attempt", core::Sprintf("%d", attempt));
    if (current->Enabled(logger::Level::TRACE)) current->Tracef("Request Headers: %#v", Redacted(built->header));

    const auto start = Clock::now();
    auto incoming = detail::Exchange(*built, setup);
    core::Duration elapsed(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    // Rebuilt from xlog each time, so each attempt carries only its own duration.
    current = xlog->Record("duration", elapsed.Milliseconds());

    if (incoming.err()) {
      const core::Err& failure = incoming.err();
      const auto* u = dynamic_cast<const URLError*>(failure.get());
      // Failures not wrapped in URLError are returned as is, without a stack.
      if (u == nullptr) return {std::nullopt, failure};
      if (!IsRetryableFailure(failure)) {
        current->Errorf("URL Error, temporary=%t, timeout=%t, unwrap=%s", u->Temporary(), u->Timeout(), u->Err(), failure);
        return {std::nullopt, errors::WithStack(failure)};
      }
      // A retryable failure on the last attempt leaves the loop for the give-up error. For
      // example, Attempts=3 with three timeouts ends in "Giving up after 3 attempts".
      if (attempt >= o.Attempts) break;
      current->Warnf("Temporary failed to send request (duration: %s/%s), Error: %s", elapsed, o.Timeout, failure.Message());
      current->Infof("Waiting for %s before trying again", o.InterAttemptDelay);
      Pause(o);
      auto again = BuildRequest(o, current);
      if (again.err()) return {std::nullopt, again.err()};
      built = std::move(again);
      continue;
    }

    detail::Incoming& in = *incoming;
    current->Debugf("Response %s in %s", in.statusLine, elapsed);
    if (current->Enabled(logger::Level::TRACE)) current->Tracef("Response Headers: %#v", Redacted(in.header));
    // Any status below 400 counts as success, including a 3xx that was not followed.
    if (in.status < 400) return Succeed(in, o, results, current);
    bool retryable = std::find(o.RetryableStatusCodes.begin(), o.RetryableStatusCodes.end(), in.status) != o.RetryableStatusCodes.end();
    // A retryable status on the last attempt goes to Fail, so the caller still gets the body. A
    // transport failure on the last attempt gets no body.
    if (retryable && attempt < o.Attempts) {
      current->Warnf("Retryable Response Status: %s", in.statusLine);
      current->Infof("Waiting for %s before trying again", o.InterAttemptDelay);
      Pause(o);
      auto again = BuildRequest(o, current);
      if (again.err()) return {std::nullopt, again.err()};
      built = std::move(again);
      continue;
    }
    return Fail(in, o, current);
  }
  // Reached only after the last attempt ended in a retryable transport failure.
  return {std::nullopt, errors::Wrapf(errors::HTTPStatusRequestTimeout.WithStack(), "Giving up after %d attempts", o.Attempts)};
}

}  // namespace tes::request
