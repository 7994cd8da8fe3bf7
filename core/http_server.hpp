#pragma once
// A small HTTP server-handler abstraction: a request, a response writer and handler
// functions, so that middlewares (request logging, database connections) and services are
// written once and served by any server. core/http_server_httplib.hpp serves them with
// cpp-httplib.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.hpp"

namespace tes::core {

// Header fields; names compare without regard to letter case, a name may have several
// values, and the order of arrival is kept.
class HttpHeaders {
 public:
  // The first value under name, or empty text.
  std::string Get(std::string_view name) const;
  // Every value under name, in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value under name with this one.
  void Set(std::string_view name, std::string value);
  // Adds a value under name.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpRequest {
  std::string method;      // "GET", "POST", ...
  std::string path;        // the URL's path, decoded ("/a b")
  std::string rawQuery;    // the query without "?"
  HttpHeaders headers;
  std::string remoteAddr;  // the client's address as the server reports it ("127.0.0.1:5000")
  std::string body;
  ContextPtr context;      // the request's context; Background() when the server gives none

  // A copy carrying another context.
  HttpRequest WithContext(ContextPtr ctx) const {
    HttpRequest r = *this;
    r.context = std::move(ctx);
    return r;
  }
};

class HttpResponseWriter {
 public:
  virtual ~HttpResponseWriter() = default;
  // The response's header fields; changes after the status is written have no effect.
  virtual HttpHeaders& Header() = 0;
  // Sends the status; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Appends to the body; writes status 200 first when no status was written.
  virtual void Write(std::string_view data) = 0;
};

using HttpHandler = std::function<void(HttpResponseWriter&, const HttpRequest&)>;
// Wraps a handler in another (logging, connections, authentication).
using HttpMiddleware = std::function<HttpHandler(HttpHandler next)>;

}  // namespace tes::core
