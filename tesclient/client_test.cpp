// The management client's core: creation, login, the request recipe, URL resolution.
#include "tesclient/client.hpp"

#include <gtest/gtest.h>

#include "errors/sentinels.hpp"
#include "tesclient/client_fixture.hpp"

namespace tes::tesclient {
namespace {

using testing::ClientTest;
using testing::kPassword;
using testing::kUser;

TEST(ClientNew, SchemePortAndTimeout) {
  struct Case {
    int64_t port;
    bool ssl;
    const char* address;
    int64_t port_after;
  } cases[] = {
      {443, false, "https://tes.example:443/api/v1/", 443},
      {8443, false, "http://tes.example:8443/api/v1/", 8443},
      {0, false, "http://tes.example:80/api/v1/", 80},
      {0, true, "https://tes.example:443/api/v1/", 443},
      {8080, true, "https://tes.example:8080/api/v1/", 8080},
  };
  for (const auto& c : cases) {
    Options o;
    o.Address = "tes.example";
    o.Port = c.port;
    o.UseSSL = c.ssl;
    o.Logger = logger::Create("test", "nil");
    auto made = New(o);
    ASSERT_TRUE(made.ok()) << made.err().Message();
    EXPECT_EQ(made.value()->Address.String(), c.address);
    EXPECT_EQ(o.Port, c.port_after) << "the port is written back into the options";
    EXPECT_EQ(made.value()->Timeout, core::Duration::Seconds(10));
    EXPECT_EQ(made.value()->Logger->GetTopic(), "tesclient");
  }
  Options o;
  o.Address = "h";
  o.Timeout = core::Duration::Milliseconds(1500);
  o.Logger = logger::Create("test", "nil");
  EXPECT_EQ(New(o).value()->Timeout, core::Duration::Milliseconds(1500));
}

TEST(ClientNew, AddressThatIsNoURL) {
  Options o;
  o.Address = "bad host/%zz";
  o.Logger = logger::Create("test", "nil");
  auto made = New(o);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.value(), nullptr);
  EXPECT_TRUE(errors::Is(made.err(), errors::InvalidURL));
  EXPECT_TRUE(made.err().Inner()) << "the parse failure is the cause";
}

TEST(ClientNew, WithoutLoggerMakesOne) {
  Options o;
  o.Address = "h";
  auto made = New(o);
  ASSERT_TRUE(made.ok());
  ASSERT_NE(made.value()->Logger, nullptr);
  EXPECT_EQ(made.value()->Logger->GetTopic(), "tesclient");
}

TEST_F(ClientTest, URLResolvesAgainstTheBase) {
  auto u = client->URL("auth/login");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->String(), client->Address.String() + "auth/login");
  auto bad = client->URL("%zz");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(errors::Is(bad.err(), errors::InvalidURL));
  const errors::Error* rec = errors::AsRecord(bad.err());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->What, "ref");
  EXPECT_EQ(rec->Value.String(), "%zz");
  bool logged = false;
  for (const auto& r : capture->Records()) {
    std::string msg = r.Get("msg").String();
    if (msg.starts_with("Invalid URL " + client->Address.String() + "/%zz")) {
      logged = true;
      EXPECT_TRUE(r.Has("err"));
      EXPECT_EQ(logger::GetLevelFromRecord(r).value(), logger::Level::ERROR.value());
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(ClientTest, LoginKeepsTheTokenForLaterRequests) {
  LogIn();
  ASSERT_TRUE(client->GetProxy().ok());
  auto requests = sandbox->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The login: POST with {"user","password"} in this order, no authorization.
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v1/auth/login");
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
  EXPECT_EQ(requests[0].body, R"({"user":"admin","password":"[REDACTED]"})");
  EXPECT_EQ(requests[0].Header("Content-Type").substr(0, 16), "application/json");
  // Every request: the client's agent and the bearer token.
  ASSERT_EQ(sandbox->Tokens().size(), 1u);
  for (const auto& r : requests) EXPECT_EQ(r.Header("User-Agent"), "Velaris Tessaro Client v1.0.8");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer " + sandbox->Tokens()[0]);
  // Neither the password nor the token reach the log.
  std::string lines = capture->All();
  EXPECT_EQ(lines.find(kPassword), std::string::npos);
  EXPECT_EQ(lines.find(sandbox->Tokens()[0]), std::string::npos);
}

TEST_F(ClientTest, WrongPasswordIsUnauthorized) {
  core::Err err = client->Login(kUser, "nope");
  ASSERT_TRUE(err);
  const APIError* api = AsAPIError(err);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Code, 401);
  EXPECT_EQ(api->ID, "error.unauthorized");
  EXPECT_EQ(err.Message(), "Invalid Credentials (401 error.unauthorized)");
  EXPECT_TRUE(errors::Is(err, errors::Unauthorized));
  EXPECT_TRUE(errors::Is(err, errors::HTTPUnauthorized));
  EXPECT_FALSE(errors::Is(err, errors::HTTPNotFound));
  // A failed login keeps the token as it was: the next request carries "Bearer " alone.
  sandbox->ClearRequests();
  EXPECT_TRUE(client->GetProxy().err());
  std::string auth = sandbox->Requests().at(0).Header("Authorization");
  EXPECT_TRUE(auth == "Bearer " || auth == "Bearer") << auth;
}

TEST_F(ClientTest, LoginAnsweredWithoutJSONSucceedsWithEmptyToken) {
  tools::FaultRule r;
  r.path = "auth/login";
  r.body = "welcome";
  r.content_type = "text/plain";
  r.times = 1;
  AddRule(r);
  EXPECT_FALSE(client->Login(kUser, kPassword));
  sandbox->ClearRequests();
  EXPECT_TRUE(client->GetProxy().err());  // the sandbox refuses the empty token
  // The header goes out as "Bearer " (its trailing blank may be trimmed on the way).
  std::string auth = sandbox->Requests().at(0).Header("Authorization");
  EXPECT_TRUE(auth == "Bearer " || auth == "Bearer") << auth;
}

TEST_F(ClientTest, LoginNotFoundWithErrorDocument405) {
  tools::FaultRule r;
  r.path = "auth/login";
  r.status = 405;
  r.body = R"({"http_status":"405","error":"Method Not Allowed"})";
  AddRule(r);
  core::Err err = client->Login(kUser, kPassword);
  ASSERT_TRUE(err);
  const APIError* api = AsAPIError(err);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Code, 405);
  EXPECT_EQ(err.Message(), "Method Not Allowed (405)");
  EXPECT_TRUE(errors::Is(err, errors::NotFound));
  EXPECT_TRUE(errors::Is(err, errors::HTTPNotFound));
}

TEST_F(ClientTest, LoginNotFoundWithoutErrorDocument) {
  tools::FaultRule r;
  r.path = "auth/login";
  r.status = 404;
  r.body = "<html><body>404 page not found</body></html>";
  r.content_type = "text/html";
  AddRule(r);
  core::Err err = client->Login(kUser, kPassword);
  ASSERT_TRUE(err);
  EXPECT_EQ(AsAPIError(err), nullptr);
  EXPECT_TRUE(errors::Is(err, errors::HTTPNotFound));
}

class LegacyServerTest : public ClientTest {
 protected:
  bool Legacy() const override { return true; }
};

TEST_F(LegacyServerTest, LoginOnALegacyServerIsNotFound) {
  core::Err err = client->Login(kUser, kPassword);
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::HTTPNotFound));
}

TEST_F(ClientTest, ErrorDocumentWithStringStatus) {
  LogIn();
  tools::FaultRule r;
  r.path = "proxy";
  r.status = 500;
  r.body = R"({"http_status":"503","id":"error.x","error":"down","cause":"disk","stack":["a","b"]})";
  AddRule(r);
  auto got = client->GetProxy();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(*got, "");
  const APIError* api = AsAPIError(got.err());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Code, 503);
  EXPECT_EQ(core::Sprintf("%v", got.err()), "down (503 error.x), \nCause: disk");
  EXPECT_EQ(core::Sprintf("%+v", got.err()), "down (503 error.x), \nCause: disk, \nStack: \n  a\n  b\n");
}

TEST_F(ClientTest, ProxyOptionRoutesRequests) {
  // A stand-in proxy: another sandbox in legacy mode answers every request itself, so an
  // answer from it shows the request went through the proxy.
  tools::SandboxOptions po;
  po.user = "u";
  po.password = "p";
  po.legacy = true;
  tools::Sandbox proxy(std::move(po));
  ASSERT_FALSE(proxy.Start());
  Options o = ClientOptions();
  auto proxy_url = core::URL::Parse(proxy.BaseURL());
  ASSERT_TRUE(proxy_url.ok());
  o.Proxy = *proxy_url;
  auto via = New(o);
  ASSERT_TRUE(via.ok());
  core::Err err = via.value()->Login(kUser, kPassword);
  // The legacy stand-in answers the login with 404; the real service would have accepted it.
  EXPECT_TRUE(errors::Is(err, errors::HTTPNotFound));
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_NE(proxy.Requests()[0].path.find("/api/v1/auth/login"), std::string::npos);
  EXPECT_TRUE(sandbox->Requests().empty());
  proxy.Stop();
}

}  // namespace
}  // namespace tes::tesclient
