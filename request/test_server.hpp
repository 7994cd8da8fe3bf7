#pragma once
// Loopback servers for the request layer's tests (implemented in test_server_test.cpp, the
// only file that includes the HTTP server library).
//
// TestServer: an HTTP server on 127.0.0.1 at a free port, answering with handlers and
// recording every request it receives.
// RawServer: a TCP server on 127.0.0.1 that hands each accepted connection to a function,
// for answers no well-behaved server gives (a connection closed mid-body, no answer).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tes::request::testing {

struct ReceivedPart {
  std::string name, filename, contentType, content;
};

struct ReceivedRequest {
  std::string method;
  std::string target;  // as sent in the request line
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::multimap<std::string, std::string> params;   // query (and form) parameters
  std::string body;
  std::vector<ReceivedPart> parts;  // a multipart/form-data body, parsed

  // The first value of a header (names compared without regard to letter case), or "".
  std::string Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

struct Reply {
  Reply(int status = 200, std::string body = "", std::string contentType = "text/plain",
        std::vector<std::pair<std::string, std::string>> headers = {}, int delayMs = 0)
      : status(status), body(std::move(body)), contentType(std::move(contentType)), headers(std::move(headers)), delayMs(delayMs) {}
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering (interrupted when the server stops).
  int delayMs = 0;
};

class TestServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  // Answers every request with the handler (default: 200 "ok").
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // The handler for requests whose path is exactly path (any method); others get the
  // default handler.
  void On(const std::string& path, Handler h);
  void Default(Handler h);

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string URL(const std::string& path = "/") const;
  std::vector<ReceivedRequest> Requests() const;
  size_t Count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

class RawServer {
 public:
  // conn receives the connection's socket and the bytes of the request head read so far;
  // the socket is closed after it returns.
  using Conn = std::function<void(int fd, const std::string& head, const std::atomic<bool>& stopping)>;
  explicit RawServer(Conn conn);
  ~RawServer();
  int port() const { return port_; }
  std::string URL(const std::string& path = "/") const;
  int Accepted() const { return accepted_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
};

// A loopback port on which nothing listens (connections to it are refused).
int UnusedPort();

// Sleeps up to ms milliseconds, ending early once stopping becomes true.
void SleepUnless(const std::atomic<bool>& stopping, int ms);

}  // namespace tes::request::testing
