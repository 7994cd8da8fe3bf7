#pragma once
// The failures of sending a request over the network.
//
// URLError is the failure of one request operation: the method, the URL (password hidden)
// and the failure underneath. NetError is such an underneath failure of the transport: a
// refused or reset connection, a time-out, a host name that does not resolve, a TLS
// failure. It says whether it was a time-out and whether it was temporary (an interrupted
// call or a lack of file handles), which is what decides whether a request is tried again.
#include <string>
#include <string_view>

#include "core/err.hpp"

namespace tes::request {

class NetError : public core::Failure {
 public:
  NetError(std::string message, bool timeout, bool temporary)
      : message_(std::move(message)), timeout_(timeout), temporary_(temporary) {}
  std::string Message() const override { return message_; }
  std::string_view Kind() const override { return "net.OpError"; }
  bool Timeout() const { return timeout_; }
  bool Temporary() const { return temporary_; }

 private:
  std::string message_;
  bool timeout_;
  bool temporary_;
};

class URLError : public core::Failure {
 public:
  URLError(std::string op, std::string url, core::Err err) : op_(std::move(op)), url_(std::move(url)), err_(std::move(err)) {}
  // Get "http://host/path": <failure>
  std::string Message() const override;
  std::shared_ptr<const core::Failure> Inner() const override { return err_.ptr(); }
  std::string_view Kind() const override { return "url.Error"; }
  const std::string& Op() const { return op_; }
  const std::string& URL() const { return url_; }
  const core::Err& Err() const { return err_; }
  // A time-out of the inner failure (the context's deadline included).
  bool Timeout() const;
  // A temporary inner failure (the context's deadline included).
  bool Temporary() const;

 private:
  std::string op_;
  std::string url_;
  core::Err err_;
};

// A URLError for method and URL text.
core::Err MakeURLError(std::string_view method, std::string url, core::Err inner);
// A NetError.
core::Err MakeNetError(std::string message, bool timeout = false, bool temporary = false);

// Whether a failure reports a time-out / itself as temporary (NetError, URLError and the
// context's deadline failure do; others do not).
bool IsTimeout(const core::Err& err);
bool IsTemporary(const core::Err& err);

}  // namespace tes::request
