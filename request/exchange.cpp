/*
 * Performs one HTTP request with libcurl and follows redirects itself. Each hop reconfigures a
 * single reused easy handle and drives it through a multi handle polled every 20 ms, so the
 * context can cancel between waits. Callbacks collect the status, headers and body into a Hop. The
 * body goes to memory capped at MaxBodySize, to the caller's sink, or is discarded for a redirect.
 * A non-redirect hop becomes the Incoming result, while a redirect rebuilds the method, body and
 * headers for the next URL.
 */
#include "request/exchange.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/format.hpp"
#include "request/mime_types.hpp"
#include "request/proxy_env.hpp"
#include "request/transport_error.hpp"

namespace tes::request::detail {

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  // call_once runs curl_global_init a single time per process, however many threads call Exchange.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free curl handles and header lists on every return path.
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Only these codes are followed, and only when a Location header is present.
bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// What the callbacks of one hop collect.
struct Hop {
  // Stays 0 until a status line is parsed; a 0 still counts as a final response when the blank
  // line arrives.
  int status = 0;
  std::string reason;
  Header header;
  // Set at the blank line that ends a final, non-1xx header block. It tells a failure before the
  // response apart from one during the body.
  bool headersDone = false;
  // Chosen once, at the first body chunk of the hop.
  enum class Dest { Undecided, Memory, Sink, Discard } dest = Dest::Undecided;
  std::string body;
  uint64_t limit = 0;
  // Set when the memory body would pass limit; the write callback then aborts the transfer.
  bool overLimit = false;
  Writer* sink = nullptr;
  // Bytes the sink accepted, including a partial count from a failed write.
  int64_t sinkBytes = 0;
  core::Err sinkErr;
};

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// curl calls this for each header line, including status lines and the blank line. Returning len
// accepts the line.
size_t OnHeader(char* p, size_t size, size_t n, void* userdata) {
  auto* hop = static_cast<Hop*>(userdata);
  const size_t len = size * n;
  std::string_view line(p, len);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Every status line clears the collected state, so after "HTTP/1.1 100 Continue" and then
  // "HTTP/1.1 200 OK", only the final response's headers remain.
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (an interim 1xx answer came before it).
    hop->header = Header();
    hop->headersDone = false;
    hop->reason.clear();
    hop->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int code = 0;
      size_t i = 0;
      while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') code = code * 10 + (rest[i++] - '0');
      hop->status = code;
      if (i < rest.size() && rest[i] == ' ') hop->reason = std::string(rest.substr(i + 1));
    }
    return len;
  }
  if (line.empty()) {
    // A blank line after a 1xx header block does not finish the headers.
    if (hop->status >= 200 || hop->status < 100) hop->headersDone = true;
    return len;
  }
  // The folded text is dropped, not appended to the previous header.
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded continuation of the previous header line.
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  // The name and value are trimmed, and Add keeps repeated headers such as Set-Cookie.
  hop->header.Add(TrimSpace(line.substr(0, colon)), std::string(TrimSpace(line.substr(colon + 1))));
  return len;
}

size_t OnBody(char* p, size_t size, size_t n, void* userdata) {
  auto* hop = static_cast<Hop*>(userdata);
  const size_t len = size * n;
  // A redirect with a Location is discarded unread. Other responses below 400 go to the sink when
  // there is one, and error responses go to memory even when a sink is set.
  if (hop->dest == Hop::Dest::Undecided) {
    if (IsRedirect(hop->status) && !hop->header.Get("Location").empty()) {
      hop->dest = Hop::Dest::Discard;
    } else if (hop->sink != nullptr && hop->status < 400) {
      hop->dest = Hop::Dest::Sink;
    } else {
      hop->dest = Hop::Dest::Memory;
    }
  }
  switch (hop->dest) {
    case Hop::Dest::Discard:
      return len;
    case Hop::Dest::Sink: {
      auto w = hop->sink->Write(p, len);
      if (w.err()) {
        hop->sinkErr = w.err();
        hop->sinkBytes += static_cast<int64_t>(w.value());
        // Returning less than len makes curl abort the transfer with a write error. sinkBytes
        // still adds the partial count the writer reported.
        return 0;
      }
      hop->sinkBytes += static_cast<int64_t>(len);
      return len;
    }
    default:
      // The cap covers the whole body. For example, with limit 10 and 8 bytes stored, a 3-byte
      // chunk aborts the transfer and sets overLimit.
      if (hop->body.size() + len > hop->limit) {
        hop->overLimit = true;
        return 0;
      }
      hop->body.append(p, len);
      return len;
  }
}

// Allows only HTTP token characters: letters, digits and the listed symbols.
bool ValidHeaderName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view s) {
  for (unsigned char c : s) {
    // Control bytes other than tab are rejected, as is DEL. Bytes at 0x80 and above pass.
    if ((c < ' ' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// The failure of a transfer that ended before a response arrived.
core::Err TransportFailure(CURLcode rc, long osErrno, const char* errbuf) {
  // curl's detailed error buffer is preferred over the generic text for the code.
  std::string msg = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  bool timeout = false;
  bool temporary = false;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      timeout = true;
      temporary = true;
      break;
    case CURLE_GOT_NOTHING:
      // The connection ended before a response: the end-of-stream marker itself.
      return core::EndOfStream();
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // For connect, send and receive errors, a timeout is an errno of ETIMEDOUT or EAGAIN.
      // Interruption and running out of file descriptors also count as temporary.
      timeout = osErrno == ETIMEDOUT || osErrno == EAGAIN;
      temporary = timeout || osErrno == EINTR || osErrno == EMFILE || osErrno == ENFILE;
      break;
    default:
      break;
  }
  return MakeNetError(std::move(msg), timeout, temporary);
}

bool IsDomainOrSubdomain(const std::string& sub, const std::string& parent) {
  if (sub == parent) return true;
  // Either an exact match or a suffix that follows a dot: "a.b.c" lies under "b.c", but "xb.c"
  // does not.
  return sub.size() > parent.size() && sub.compare(sub.size() - parent.size(), parent.size(), parent) == 0 &&
         sub[sub.size() - parent.size() - 1] == '.';
}

std::string LowerHost(const request::URL& u) {
  std::string h = u.Hostname();
  for (char& c : h) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return h;
}

bool IsSensitive(const std::string& name) {
  // Names are compared in canonical form only, so they match the keys Header stores.
  return name == "Authorization" || name == "Www-Authenticate" || name == "Cookie" || name == "Cookie2";
}

std::string ProxyFor(const Transport& t, const request::URL& url) {
  // An explicit Proxy takes priority. The environment is consulted only when ProxyFromEnvironment
  // is set, and an empty result means a direct connection.
  if (t.Proxy) {
    request::URL p = *t.Proxy;
    // SOCKS5 proxies resolve host names themselves.
    if (p.Scheme == "socks5") p.Scheme = "socks5h";
    return p.String();
  }
  if (!t.ProxyFromEnvironment) return std::string();
  return EnvironmentProxy(url.Scheme, url.Host).value_or(std::string());
}

// Sets up the easy handle for one hop.
core::Err Configure(CURL* e, Hop& hop, const Transport& t, const std::string& method, const request::URL& url,
                    const Header& header, const Bytes& body, long timeoutMs, curl_slist** headerList, char* errbuf) {
  std::string target = url.String();
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  // Only http and https may be used on this hop.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Every hop opens a new connection and never reuses one.
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  // Redirects are handled by the Exchange loop, not by curl.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // The path is sent as given, without removing dot segments.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // The body is kept as sent, with no decompression by curl.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Header lines of a proxy's CONNECT answer never reach OnHeader, so it sees only the origin's
  // response.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
  long connectMs = static_cast<long>(t.ConnectTimeout.Milliseconds());
  // The connect timeout is capped at the overall time left: with 500 ms left and a 2 s
  // ConnectTimeout, 500 ms is used. When both are 0, none is set.
  if (timeoutMs > 0 && (connectMs <= 0 || connectMs > timeoutMs)) connectMs = timeoutMs;
  if (connectMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  std::string proxy = ProxyFor(t, url);
  // An empty proxy string turns off proxy use entirely, and the empty no-proxy list stops the
  // environment's no_proxy from applying.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  // Certificate and host checks are turned off for both the server and the proxy.
  if (t.InsecureSkipVerify) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
  }
  if (!t.CAFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, t.CAFile.c_str());

  curl_slist* list = nullptr;
  for (const auto& [name, values] : header) {
    // The transport writes the host and the real length of the body itself.
    if (name == "Content-Length" || name == "Host") continue;
    for (const auto& v : values) {
      // "Name;" is curl's form for sending a header with an empty value; "Name:" would remove the
      // header instead.
      std::string line = v.empty() ? name + ";" : name + ": " + v;
      list = curl_slist_append(list, line.c_str());
    }
  }
  // No header of curl's own beyond what the request names.
  if (!header.Has("Content-Type")) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  // Every request closes its connection after the response, so that none is reused.
  list = curl_slist_append(list, "Connection: close");
  *headerList = list;
  // The list must outlive the transfer. It is handed back through headerList and freed by the
  // caller after the hop.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

  // HEAD asks for headers only, with no body.
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    // curl does not copy POSTFIELDS, so body must stay alive until the hop ends. Exchange's own
    // copy does.
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    // CUSTOMREQUEST changes only the method word, so PUT and PATCH still send the body.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // Other methods, such as DELETE without a body, are sent as a GET with the method word
    // replaced.
    if (method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return core::Err();
}

}  // namespace

core::Result<Incoming> Exchange(const Outgoing& request, const ExchangeSetup& setup) {
  GlobalInit();
  const Transport& transport = *setup.transport;
  const core::Context* ctx = setup.context.get();
  const auto start = Clock::now();
  std::optional<Clock::time_point> deadline;
  // A timeout of 0 or less means no overall limit.
  if (setup.timeout.ns > 0) deadline = start + std::chrono::nanoseconds(setup.timeout.ns);
  bool attemptDeadline = deadline.has_value();
  // A context deadline replaces the timeout when it is earlier. Its expiry then reports
  // DeadlineExceeded instead of a client timeout.
  if (auto cd = ctx ? ctx->Deadline() : std::nullopt; cd && (!deadline || *cd < *deadline)) {
    deadline = cd;
    attemptDeadline = false;
  }

  std::string method = request.method;
  request::URL url = request.url;
  Header header = request.header;
  Bytes body = request.body;
  std::vector<request::URL> via;

  // Header names and values are checked before any network work, and the reported URL is always
  // redacted.
  for (const auto& [name, values] : request.header) {
    if (!ValidHeaderName(name)) {
      return MakeURLError(method, url.Redacted(), core::PlainError(core::Sprintf("net/http: invalid header field name %q", name)));
    }
    for (const auto& v : values) {
      if (!ValidHeaderValue(v)) {
        // The value itself may be a secret: only its name is reported.
        return MakeURLError(method, url.Redacted(),
                            core::PlainError(core::Sprintf("net/http: invalid header field value for %q", name)));
      }
    }
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return MakeURLError(method, url.Redacted(), core::PlainError("cannot create an HTTP transfer"));
  // The redirect cap applies only when no deadline bounds the loop.
  constexpr int kMaxRedirectsWithoutLimit = 100;
  int hops = 0;

  for (;;) {
    // The scheme and host are checked on every hop, because a redirect can change either one.
    if (url.Scheme != "http" && url.Scheme != "https") {
      return MakeURLError(method, url.Redacted(), core::PlainError(core::Sprintf("unsupported protocol scheme %q", url.Scheme)));
    }
    if (url.Host.empty()) return MakeURLError(method, url.Redacted(), core::PlainError("http: no Host in request URL"));
    if (ctx) {
      if (core::Err err = ctx->Error()) return MakeURLError(method, url.Redacted(), err);
    }
    long timeoutMs = 0;
    if (deadline) {
      // Remaining time is truncated to milliseconds, so 1500.9 ms left gives a curl timeout of
      // 1500, and less than 1 ms left ends the request.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        core::Err inner = attemptDeadline ? MakeNetError("Client.Timeout exceeded while following redirects", true, true)
                                          : core::Context::DeadlineExceeded();
        return MakeURLError(method, url.Redacted(), inner);
      }
      timeoutMs = static_cast<long>(left);
    }

    // A handle used before is brought back to its defaults.
    if (hops > 0) curl_easy_reset(easy.get());
    Hop hop;
    hop.limit = transport.MaxBodySize;
    hop.sink = setup.sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* rawList = nullptr;
    Configure(easy.get(), hop, transport, method, url, header, body, timeoutMs, &rawList, errbuf);
    // The header list is owned here, so it is freed when this hop's iteration ends.
    std::unique_ptr<curl_slist, SlistDeleter> headerList(rawList);
    ++hops;

    curl_multi_add_handle(multi.get(), easy.get());
    CURLcode rc = CURLE_OK;
    bool cancelled = false;
    // Each round advances the transfer, stops once nothing is running, checks for cancellation,
    // then waits up to 20 ms for socket activity.
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
        std::snprintf(errbuf, CURL_ERROR_SIZE, "%s", curl_multi_strerror(mc));
        break;
      }
      if (running == 0) {
        int queued = 0;
        // All queued messages are drained, and the DONE message carries the transfer's result
        // code.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
          if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
        }
        break;
      }
      // The context has no notification of its own: it is looked at between waits.
      if (ctx && ctx->Error() == core::Context::Canceled()) {
        cancelled = true;
        break;
      }
      curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr);
    }
    // The handle is removed so it can be reset and added again for the next hop.
    curl_multi_remove_handle(multi.get(), easy.get());

    long osErrno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);

    if (cancelled || rc != CURLE_OK) {
      core::Err failure;
      if (cancelled) {
        failure = core::Context::Canceled();
      } else if (hop.overLimit) {
        failure = core::PlainError(core::Sprintf("http: response body too large (more than %d bytes)", hop.limit));
      } else if (rc == CURLE_OPERATION_TIMEDOUT && ctx && ctx->Error() == core::Context::DeadlineExceeded()) {
        failure = core::Context::DeadlineExceeded();
      } else if (!hop.sinkErr) {
        // After the headers are complete, the error is a network error flagged as a timeout when
        // curl timed out. Before that, TransportFailure classifies it.
        failure = hop.headersDone ? MakeNetError(errbuf[0] ? errbuf : curl_easy_strerror(rc), rc == CURLE_OPERATION_TIMEDOUT)
                                  : TransportFailure(rc, osErrno, errbuf);
      }
      if (!hop.headersDone) return MakeURLError(method, url.Redacted(), failure);
      // A response cut short in its body is still returned, carrying the failure in readErr.
      if (!IsRedirect(hop.status) || hop.header.Get("Location").empty()) {
        Incoming in;
        in.status = hop.status;
        in.statusLine = core::Sprintf("%d %s", hop.status, hop.reason.empty() ? StatusText(hop.status) : hop.reason);
        in.cookies = ParseSetCookies(hop.header.Values("Set-Cookie") ? *hop.header.Values("Set-Cookie") : std::vector<std::string>{});
        in.header = std::move(hop.header);
        in.body = std::move(hop.body);
        in.toSink = hop.dest == Hop::Dest::Sink;
        in.sinkBytes = hop.sinkBytes;
        in.readErr = failure;
        in.sinkErr = hop.sinkErr;
        return in;
      }
      // A redirect whose own body could not be read is followed all the same.
    }

    std::string location = hop.header.Get("Location");
    if (!IsRedirect(hop.status) || location.empty()) {
      Incoming in;
      in.status = hop.status;
      in.statusLine = core::Sprintf("%d %s", hop.status, hop.reason.empty() ? StatusText(hop.status) : hop.reason);
      if (const auto* sc = hop.header.Values("Set-Cookie")) in.cookies = ParseSetCookies(*sc);
      in.header = std::move(hop.header);
      in.body = std::move(hop.body);
      in.toSink = hop.dest == Hop::Dest::Sink;
      in.sinkBytes = hop.sinkBytes;
      return in;
    }

    // Follow the redirect.
    auto next = url.ParseRelative(location);
    if (next.err()) {
      return MakeURLError(method, url.Redacted(),
                          core::PlainError(core::Sprintf("failed to parse Location header %q: %s", location, next.err().Message())));
    }
    // via holds the redirects already followed, so 100 are followed and the 101st Location fails.
    if (!deadline && static_cast<int>(via.size()) >= kMaxRedirectsWithoutLimit) {
      return MakeURLError(method, url.Redacted(), core::PlainError(core::Sprintf("stopped after %d redirects", kMaxRedirectsWithoutLimit)));
    }
    via.push_back(url);
    // The callback sees the next URL and every URL visited so far, oldest first.
    if (setup.onRedirect) setup.onRedirect(*next, via);

    const request::URL& previous = via.back();
    // 307 and 308 keep the method and body. Other redirects turn any method except GET or HEAD
    // into GET and drop the body.
    bool keepBody = hop.status == 307 || hop.status == 308;
    if (!keepBody) {
      if (method != "GET" && method != "HEAD") method = "GET";
      body = Bytes();
    }
    Header nextHeader;
    // Headers are rebuilt from the original request on each hop, with sameSite judged only against
    // the previous hop. Credential headers are dropped when the next host is neither that host nor
    // a subdomain of it.
    bool sameSite = IsDomainOrSubdomain(LowerHost(*next), LowerHost(previous));
    for (const auto& [name, values] : request.header) {
      if (IsSensitive(name) && !sameSite) continue;
      // Content headers go along with a dropped body.
      if (!keepBody && (name == "Content-Type" || name == "Content-Length")) continue;
      nextHeader.map()[name] = values;
    }
    // The page that sent us on, without its user information, unless that would leak a
    // secure address to a plain one.
    if (!request.header.Has("Referer") && !(previous.Scheme == "https" && next->Scheme == "http")) {
      request::URL ref = previous;
      ref.User.reset();
      nextHeader.Set("Referer", ref.String());
    }
    header = std::move(nextHeader);
    url = std::move(*next);
  }
}

}  // namespace tes::request::detail
