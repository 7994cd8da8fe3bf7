#include "request/proxy_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tes::request {
namespace {

struct Env {
  Env(const char* http, const char* https, const char* no) {
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) ::unsetenv(v);
    if (http) ::setenv("HTTP_PROXY", http, 1);
    if (https) ::setenv("https_proxy", https, 1);
    if (no) ::setenv("no_proxy", no, 1);
  }
  ~Env() {
    for (const char* v : {"HTTP_PROXY", "https_proxy", "no_proxy"}) ::unsetenv(v);
  }
};

TEST(EnvironmentProxy, Rules) {
  Env env("proxy.local:3128", "https://secure.proxy:8443", "internal.example, .corp.example, 10.0.0.0/8, 192.168.1.5, *.wild.example, ports.example:8080");
  struct Case {
    std::string scheme, host;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"http", "api.example.org", "http://proxy.local:3128"},
      {"https", "api.example.org", "https://secure.proxy:8443"},
      {"ftp", "api.example.org", std::nullopt},
      {"http", "localhost:8080", std::nullopt},
      {"http", "127.0.0.1:8080", std::nullopt},
      {"http", "127.3.2.1", std::nullopt},
      {"http", "[::1]:80", std::nullopt},
      {"http", "internal.example", std::nullopt},
      {"http", "a.internal.example", std::nullopt},
      {"http", "corp.example", "http://proxy.local:3128"},
      {"http", "x.corp.example", std::nullopt},
      {"http", "10.1.2.3", std::nullopt},
      {"http", "11.1.2.3", "http://proxy.local:3128"},
      {"http", "192.168.1.5:81", std::nullopt},
      {"http", "a.wild.example", std::nullopt},
      {"http", "ports.example:8080", std::nullopt},
      {"http", "ports.example", "http://proxy.local:3128"},
      {"http", "INTERNAL.EXAMPLE", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnvironmentProxy(c.scheme, c.host), c.want) << c.scheme << "://" << c.host;
  }
}

TEST(EnvironmentProxy, StarAndNothing) {
  {
    Env env("http://p:1", nullptr, "*");
    EXPECT_EQ(EnvironmentProxy("http", "example.org"), std::nullopt);
  }
  {
    Env env(nullptr, nullptr, nullptr);
    EXPECT_EQ(EnvironmentProxy("http", "example.org"), std::nullopt);
    EXPECT_EQ(EnvironmentProxy("https", "example.org"), std::nullopt);
  }
}

}  // namespace
}  // namespace tes::request
