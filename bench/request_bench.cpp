// The request layer against the libraries it is built on:
//   BM_Send_Get / BM_Curl_Get: sequential GETs to a loopback server, a new connection each
//   time, through Send (no result target) and through bare libcurl configured alike.
//   BM_Content_AesCtr / BM_OpenSSL_AesCtr: AES-128-CTR over 64 MiB, through
//   EncryptWithAESCTR and through OpenSSL EVP directly.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "logger/logger.hpp"
#include "request/request.hpp"

namespace {

// A minimal HTTP server on 127.0.0.1: reads a request head, answers 200 with a small JSON
// body and closes the connection.
class LoopbackServer {
 public:
  // Binding to port 0 lets the kernel choose a free loopback port, and getsockname then reads that
  // choice back into port_. The thread starts last, so Run only ever sees fd_ and port_ already
  // set.
  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 128);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before fd_ is closed, so Run never polls a closed descriptor. Because
  // poll waits at most 20 ms, shutdown takes about that long at most.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/items.json"; }

 private:
  // Only the request head is read, up to the blank line, and its content is ignored. Every
  // connection gets the same reply, whose Content-Length of 26 matches the 26-byte JSON body.
  void Run() {
    static const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
        "{\"name\":\"bench\",\"count\":1}";
    char buf[8192];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The short timeout makes the loop come back to check stop_ even when no client connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      // The loop stops at the end of the head or when the client closes the connection or a read
      // fails. A request body is never read.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The server is a function-local static, so it starts on first use and is shared by both GET
// benchmarks until the program exits.
LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

void BM_Send_Get(benchmark::State& state) {
  namespace rq = tes::request;
  auto url = tes::core::URL::Parse(Server().URL()).value();
  auto log = tes::logger::Create("bench", "nil");
  for (auto _ : state) {
    // Options are rebuilt on each iteration, so each Send starts from the same settings.
    rq::Options o;
    o.URL = url;
    o.Logger = log;
    auto r = rq::Send(o);
    if (r.err || !r.content) {
      state.SkipWithError(("Send failed: " + r.err.Message()).c_str());
      break;
    }
    benchmark::DoNotOptimize(r.content);
  }
}
BENCHMARK(BM_Send_Get)->UseRealTime();

size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

void BM_Curl_Get(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = Server().URL();
  for (auto _ : state) {
    CURL* e = curl_easy_init();
    curl_slist* h = nullptr;
    // A header written with nothing after the colon, such as "Expect:", makes libcurl leave that
    // header out.
    for (const char* line : {"User-Agent: Request 0.7.9", "Accept: *", "Accept-Encoding: gzip", "Accept-Encoding: deflate",
                             "Connection: keep-alive", "X-Request-Id: 0b4a2c9e-5c1d-4f3e-9a7b-2d6e8f0a1b3c", "X-Attempt: 1",
                             "Expect:", "Connection: close"}) {
      h = curl_slist_append(h, line);
    }
    std::string body;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // These two options together force a new connection for each request, which matches the server
    // closing after every reply.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    // An empty proxy string keeps libcurl from using any proxy named in the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 2000L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    // This error path frees the header list and the handle itself, because the break skips the
    // cleanup at the end of the loop.
    if (CURLcode rc = curl_easy_perform(e); rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      curl_slist_free_all(h);
      curl_easy_cleanup(e);
      break;
    }
    benchmark::DoNotOptimize(body);
    curl_slist_free_all(h);
    curl_easy_cleanup(e);
  }
}
BENCHMARK(BM_Curl_Get)->UseRealTime();

// 64 << 20 is 67,108,864 bytes.
constexpr size_t kCipherBytes = size_t{64} << 20;
const std::string kKey = "0123456789abcdef";

void BM_Content_AesCtr(benchmark::State& state) {
  namespace rq = tes::request;
  // The cleartext is built once, outside the loop, so only the encryption is timed.
  rq::Content clear = rq::ContentWithData(rq::Bytes(std::string(kCipherBytes, 'x')), "application/octet-stream");
  for (auto _ : state) {
    auto enc = clear.EncryptWithAESCTR(kKey);
    if (enc.err()) state.SkipWithError("encryption failed");
    benchmark::DoNotOptimize(enc->Data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_Content_AesCtr)->Unit(benchmark::kMillisecond);

void BM_OpenSSL_AesCtr(benchmark::State& state) {
  std::string clear(kCipherBytes, 'x');
  static const unsigned char iv[16] = {0};
  for (auto _ : state) {
    // The output allocation and the cipher setup are inside the timed loop, so each round pays
    // them once.
    std::unique_ptr<unsigned char[]> out(new unsigned char[kCipherBytes]);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), iv);
    int n = 0;
    // The whole buffer is encrypted in a single update call. 67,108,864 fits in an int, so the
    // cast keeps the size exact.
    EVP_EncryptUpdate(ctx, out.get(), &n, reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size()));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_OpenSSL_AesCtr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
