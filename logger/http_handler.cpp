/*
 * Wraps an HTTP handler so that each request is logged at its start and at its finish and carries
 * a request id. The middleware holds a shared reference to the logger and derives a per-request
 * child with route, id, path and remote address. It puts both the id and that child into the
 * request context, calls the next handler, and then logs the elapsed time.
 */
#include <chrono>

#include "core/uuid.hpp"
#include "logger/logger.hpp"

namespace tes::logger {

namespace {

// The characters &, ', <, >, " as HTML entities.
std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

core::HttpMiddleware Logger::HttpHandler() const {
  LoggerPtr self = Self();
  return [self](core::HttpHandler next) -> core::HttpHandler {
    return [self, next = std::move(next)](core::HttpResponseWriter& w, const core::HttpRequest& req) {
      auto start = std::chrono::steady_clock::now();
      // The id comes from X-Line-Request-Id, else X-Request-Id, else a new UUID, and it is echoed
      // back as X-Request-Id.
      std::string reqid = req.headers.Get("X-Line-Request-Id");
      if (reqid.empty()) reqid = req.headers.Get("X-Request-Id");
      if (reqid.empty()) reqid = core::UUID::New().String();
      w.Header().Set("X-Request-Id", reqid);

      LoggerPtr reqLogger =
          self->Child("route", req.path, "reqid", reqid, "path", req.path, "remote", req.remoteAddr);
      // The path is HTML-escaped for the two messages only; the record entries keep it raw.
      const std::string path = EscapeHTML(req.path);
      reqLogger->Records("agent", req.headers.Get("User-Agent"), "verb", req.method)
          ->Infof("request start: %s %s", req.method, path);

      core::ContextPtr ctx = core::Context::WithValue(req.context, &RequestIDKey, reqid);
      ctx = reqLogger->ToContext(ctx);
      // A null next handler is skipped, and the finish line is still written.
      if (next) next(w, req.WithContext(std::move(ctx)));

      auto elapsed = std::chrono::steady_clock::now() - start;
      // The duration entry holds seconds as a floating-point number, while the message shows the
      // duration's text form.
      core::Duration d(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
      reqLogger->Record("duration", d.SecondsF())
          ->Infof("request finish: %s %s in %s", req.method, path, d.String());
    };
  };
}

}  // namespace tes::logger
