#pragma once
// Serves a core::HttpHandler with cpp-httplib: every request of every method and path goes
// to the handler. Header-only, so that only the programs and tests that serve HTTP include
// httplib.h and link cpp-httplib.
#include <httplib.h>

#include <string>

#include "core/http_server.hpp"

namespace tes::core {

namespace httplib_adapter {

class ResponseWriter final : public HttpResponseWriter {
 public:
  explicit ResponseWriter(httplib::Response& res) : res_(res) {}
  HttpHeaders& Header() override { return headers_; }
  void WriteHeader(int status) override {
    if (written_) return;
    written_ = true;
    res_.status = status;
    for (const auto& [k, v] : headers_.entries()) res_.headers.emplace(k, v);
  }
  void Write(std::string_view data) override {
    WriteHeader(200);
    body_.append(data);
  }
  // Completes the response after the handler returned.
  void Finish() {
    WriteHeader(200);
    std::string type = headers_.Get("Content-Type");
    res_.set_content(body_, type.empty() ? "text/plain; charset=utf-8" : type.c_str());
  }

 private:
  httplib::Response& res_;
  HttpHeaders headers_;
  std::string body_;
  bool written_ = false;
};

inline HttpRequest FromHttplib(const httplib::Request& req) {
  HttpRequest r;
  r.method = req.method;
  r.path = req.path;
  if (size_t q = req.target.find('?'); q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) {
    // httplib adds these itself; they are not the client's headers.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    r.headers.Add(k, v);
  }
  bool v6 = req.remote_addr.find(':') != std::string::npos;
  r.remoteAddr = (v6 ? "[" + req.remote_addr + "]" : req.remote_addr) + ":" + std::to_string(req.remote_port);
  r.body = req.body;
  r.context = Context::Background();
  return r;
}

}  // namespace httplib_adapter

// Routes every request of the server to handler.
inline void ServeWith(httplib::Server& server, HttpHandler handler) {
  server.set_pre_routing_handler([handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    httplib_adapter::ResponseWriter w(res);
    handler(w, httplib_adapter::FromHttplib(req));
    w.Finish();
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace tes::core
