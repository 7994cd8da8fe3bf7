// Implementation of the loopback servers of test_server.hpp.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "request/test_server.hpp"

namespace tes::request::testing {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void SleepUnless(const std::atomic<bool>& stopping, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (Lower(k) == Lower(name)) return v;
  }
  return std::string();
}

size_t ReceivedRequest::HeaderCount(const std::string& name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers) {
    if (Lower(k) == Lower(name)) ++n;
  }
  return n;
}

struct TestServer::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mu;
  std::map<std::string, Handler> handlers;
  Handler fallback = [](const ReceivedRequest&) { return Reply{200, "ok"}; };
  std::vector<ReceivedRequest> requests;
  std::atomic<bool> stopping{false};
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  auto handle = [impl](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    r.body = req.body;
    for (const auto& [k, f] : req.files) r.parts.push_back({f.name, f.filename, f.content_type, f.content});
    Handler h;
    {
      std::lock_guard<std::mutex> lock(impl->mu);
      impl->requests.push_back(r);
      auto it = impl->handlers.find(r.path);
      h = it != impl->handlers.end() ? it->second : impl->fallback;
    }
    Reply reply = h(r);
    if (reply.delayMs > 0) SleepUnless(impl->stopping, reply.delayMs);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.headers.emplace(k, v);
    // A body given through a provider goes out exactly as given (never compressed by the
    // server on its own).
    if (!reply.body.empty()) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), reply.contentType, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(body->data() + offset, length);
        return true;
      });
    } else if (!reply.contentType.empty()) {
      res.set_header("Content-Type", reply.contentType);
    }
    if (reply.contentType.empty()) res.headers.erase("Content-Type");
  };
  // Every method, every path (also absolute-form targets sent to a proxy).
  const char* any = R"(.*)";
  impl->server.Get(any, handle);
  impl->server.Post(any, handle);
  impl->server.Put(any, handle);
  impl->server.Patch(any, handle);
  impl->server.Delete(any, handle);
  impl->server.Options(any, handle);
  impl->server.set_keep_alive_max_count(1);
  port_ = impl->server.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  impl_->stopping = true;
  impl_->server.stop();
  impl_->thread.join();
}

void TestServer::On(const std::string& path, Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handlers[path] = std::move(h);
}

void TestServer::Default(Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallback = std::move(h);
}

std::string TestServer::URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<ReceivedRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

size_t TestServer::Count() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

struct RawServer::Impl {
  int listenFd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::vector<std::thread> conns;
};

RawServer::RawServer(Conn conn) : impl_(std::make_unique<Impl>()) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 16);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  impl_->listenFd = fd;
  Impl* impl = impl_.get();
  std::atomic<int>* accepted = &accepted_;
  impl->thread = std::thread([impl, conn, accepted] {
    while (!impl->stopping.load()) {
      pollfd p{impl->listenFd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(impl->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      accepted->fetch_add(1);
      impl->conns.emplace_back([impl, conn, c] {
        // Read the request head.
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !impl->stopping.load()) {
          pollfd q{c, POLLIN, 0};
          if (::poll(&q, 1, 20) <= 0) continue;
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        conn(c, head, impl->stopping);
        ::close(c);
      });
    }
  });
}

RawServer::~RawServer() {
  impl_->stopping = true;
  impl_->thread.join();
  for (auto& t : impl_->conns) t.join();
  ::close(impl_->listenFd);
}

std::string RawServer::URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound but never listening: nothing accepts on this port now
  return ntohs(addr.sin_port);
}

}  // namespace tes::request::testing
