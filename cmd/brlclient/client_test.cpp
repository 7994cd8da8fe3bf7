// The legacy client against the sandbox service in legacy mode: creation, Basic
// authorization, the four reads with their lenient decoding, and the storage conversion.
#include "cmd/brlclient/client.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/format.hpp"
#include "emitter/slack.hpp"
#include "errors/sentinels.hpp"
#include "tools/sandbox.hpp"

namespace tes::brlclient {
namespace {

constexpr const char* kUser = "brl-admin";
constexpr const char* kPassword = "brl-pa55";

TEST(BrlClientNew, SchemePortAndTimeout) {
  struct Case {
    int64_t port;
    bool ssl;
    const char* address;
    int64_t port_after;
  } cases[] = {
      {443, false, "https://brl.example:443/api/v1/", 443},
      {8443, false, "http://brl.example:8443/api/v1/", 8443},
      {0, false, "http://brl.example:80/api/v1/", 80},
      {0, true, "https://brl.example:443/api/v1/", 443},
  };
  for (const auto& c : cases) {
    Options o;
    o.Address = "brl.example";
    o.Port = c.port;
    o.UseSSL = c.ssl;
    o.Logger = logger::Create("test", "nil");
    auto made = New(o);
    ASSERT_TRUE(made.ok()) << made.err().Message();
    EXPECT_EQ(made.value()->Address.String(), c.address);
    EXPECT_EQ(o.Port, c.port_after);
    EXPECT_EQ(made.value()->Timeout, core::Duration::Seconds(10));
    EXPECT_EQ(made.value()->Logger->GetTopic(), "brlclient");
  }
  Options bad;
  bad.Address = "bad host/%zz";
  bad.Logger = logger::Create("test", "nil");
  auto made = New(bad);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(errors::Is(made.err(), errors::InvalidURL));
  Options nolog;
  nolog.Address = "h";
  ASSERT_TRUE(New(nolog).ok());
}

TEST(BrlClientNew, BasicAuthorization) {
  Options o;
  o.Address = "h";
  o.User = "user";
  o.Logger = logger::Create("test", "nil");
  // An empty password still sends the user name and the colon.
  EXPECT_EQ(New(o).value()->BasicAuthorization(), "Basic dXNlcjo=");
  o.Password = "pass";
  EXPECT_EQ(New(o).value()->BasicAuthorization(), "Basic dXNlcjpwYXNz");
}

class BrlClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::SandboxOptions so;
    so.user = kUser;
    so.password = kPassword;
    so.legacy = true;
    sandbox = std::make_unique<tools::Sandbox>(std::move(so));
    ASSERT_FALSE(sandbox->Start());
    client = Make(kPassword);
  }
  void TearDown() override { sandbox->Stop(); }

  std::shared_ptr<Client> Make(const std::string& password) {
    Options o;
    o.Address = "127.0.0.1";
    o.Port = sandbox->Port();
    o.User = kUser;
    o.Password = password;
    o.Timeout = core::Duration::Seconds(30);
    o.Logger = logger::Create("test", "nil");
    auto made = New(o);
    EXPECT_TRUE(made.ok());
    return made.value();
  }
  void Seed(std::string_view seed) {
    ASSERT_FALSE(sandbox->Seed(seed));
    sandbox->ClearRequests();
  }
  void Answer(std::string path, std::string body) {
    tools::Faults f;
    tools::FaultRule r;
    r.method = "GET";
    r.path = std::move(path);
    r.body = std::move(body);
    f.rules.push_back(r);
    sandbox->SetFaults(f);
  }

  std::unique_ptr<tools::Sandbox> sandbox;
  std::shared_ptr<Client> client;
};

TEST_F(BrlClientTest, EveryRequestFollowsTheRecipe) {
  Seed(R"({"proxy":"http://p:1"})");
  ASSERT_TRUE(client->GetProxy().ok());
  ASSERT_TRUE(client->GetNotifierDestinations().ok());
  ASSERT_TRUE(client->GetStorages().ok());
  ASSERT_TRUE(client->GetTenants().ok());
  auto requests = sandbox->Requests();
  ASSERT_EQ(requests.size(), 4u);
  const char* paths[] = {"/api/v1/proxy", "/api/v1/notifier/destinations", "/api/v1/quillbridge", "/api/v1/tenants"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].path, paths[i]);
    EXPECT_EQ(requests[i].Header("User-Agent"), "BRL Client 1.0.0");
    EXPECT_EQ(requests[i].Header("Authorization"), "Basic " + std::string("YnJsLWFkbWluOmJybC1wYTU1"));
    EXPECT_TRUE(requests[i].body.empty());
  }
}

TEST_F(BrlClientTest, WrongPasswordIsTheRequestLayersError) {
  auto wrong = Make("nope");
  auto got = wrong->GetTenants();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPUnauthorized));
  EXPECT_TRUE(got->empty());
}

TEST_F(BrlClientTest, Proxy) {
  auto none = client->GetProxy();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, "");
  Seed(R"({"proxy":"http://p:1"})");
  EXPECT_EQ(*client->GetProxy(), "http://p:1");
  Answer("proxy", "proxy?");
  auto bad = client->GetProxy();
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(errors::Is(bad.err(), errors::JSONUnmarshalError));
  EXPECT_EQ(*bad, "");
}

TEST_F(BrlClientTest, DestinationsKeepOnlySlack) {
  Seed(R"({"destinations":[{"type":"slack","URL":"https://hooks.example/1","id":"a","topic":"","channel":"#c"},)"
       R"({"type":"email","to":"x@y"},{"type":"Slack","id":"b"},{"type":"slack","id":"c","topic":"ops"}]})");
  auto got = client->GetNotifierDestinations();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), 2u);
  auto* first = dynamic_cast<emitter::Slack*>((*got)[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ID, "a");
  EXPECT_EQ(first->Topic, "");  // copied unchanged
  ASSERT_TRUE(first->URL);
  EXPECT_EQ(first->URL->String(), "https://hooks.example/1");
  EXPECT_EQ(first->Channel, "#c");
  EXPECT_EQ((*got)[1]->GetID(), "c");
  EXPECT_EQ((*got)[1]->GetTopic(), "ops");
}

TEST_F(BrlClientTest, DestinationsDecodedLeniently) {
  struct Case {
    const char* body;
    std::vector<std::string> ids;
  } cases[] = {
      {"not json", {}},
      {"{}", {}},
      {"[]", {}},
      {"null", {}},
      // A failing element ends the list; what came before it stays.
      {R"([{"type":"slack","id":"a"},{"type":""},{"type":"slack","id":"c"}])", {"a"}},
      {R"([{"type":"slack","id":"a"},{"id":"x"},{"type":"slack","id":"c"}])", {"a"}},
      {R"([{"type":"slack","id":"a"},{"type":5},{"type":"slack","id":"c"}])", {"a"}},
      {R"([{"type":"slack","id":"a"},7])", {"a"}},
      {R"([{"type":"slack","id":"a"},{"type":"slack","id":"b","URL":"http://h/%zz"},{"type":"slack","id":"c"}])", {"a"}},
      {R"([{"type":"slack","id":"a"},{"type":"slack","id":1}])", {"a"}},
      {R"([{"type":"teams","id":"t"},{"type":"slack","id":"b"}])", {"b"}},
  };
  for (const auto& c : cases) {
    Answer("notifier/destinations", c.body);
    auto got = client->GetNotifierDestinations();
    ASSERT_TRUE(got.ok()) << c.body;
    std::vector<std::string> ids;
    for (const auto& e : *got) ids.push_back(e->GetID());
    EXPECT_EQ(ids, c.ids) << c.body;
  }
}

TEST_F(BrlClientTest, StorageConversion) {
  struct Case {
    const char* storage;
    const char* name;
    const char* provider;
    std::map<std::string, std::string> config;
  } cases[] = {
      {R"({"type":"S3","purge_delay":300000,"access_key_id":"AK","secret_access_key":"SK","region":"eu-west-1","bucket_name":"b"})",
       "Amazon AWS S3 Storage",
       "aws",
       {{"accessKeyId", "AK"}, {"secretAccessKey", "SK"}, {"region", "eu-west-1"}, {"bucket", "b"}}},
      {R"({"type":"aws","purge_delay":300000,"access_key_id":"AK"})",
       "Amazon AWS S3 Storage",
       "aws",
       {{"accessKeyId", "AK"}, {"secretAccessKey", ""}, {"region", ""}, {"bucket", ""}}},
      {R"({"type":"Azure","purge_delay":300000,"account":"acc","account_key":"key","container":"c"})",
       "Microsoft Azure",
       "azure",
       {{"account", "acc"}, {"account_key", "key"}, {"container", "c"}}},
      {R"({"type":"box","purge_delay":300000,"client_id":"ci","client_secret":"cs","public_key_id":"pk",)"
       R"("private_key":"K","passphrase":"pp","enterprise_id":"e"})",
       "box.com",
       "box",
       {{"clientId", "ci"}, {"clientSecret", "cs"}, {"publicKeyId", "pk"}, {"privateKey", "K"}, {"passphrase", "pp"},
        {"enterpriseId", "e"}}},
      {R"({"type":"dropbox","purge_delay":300000,"access_token":"t","root_path":"/r"})",
       "Dropbox",
       "dropbox",
       {{"accessToken", "t"}}},
      {R"({"type":"google","purge_delay":300000,"project_id":"p","bucket_name":"b","region":"r"})",
       "Google",
       "google",
       {{"storage_class", "regional"},
        {"private_key_id", ""},
        {"private_key", ""},
        {"client_id", ""},
        {"client_email", ""},
        {"project_id", "p"},
        {"region", "r"},
        {"bucket_name", "b"}}},
      {R"({"type":"local","purge_delay":300000,"url":"http://files","local_path":"/var/files"})",
       "Local",
       "local",
       {{"url", "http://files"}, {"local_path", "/var/files"}}},
  };
  for (const auto& c : cases) {
    Seed(std::string(R"({"storage":)") + c.storage + "}");
    auto got = client->GetStorages();
    ASSERT_TRUE(got.ok()) << c.storage;
    ASSERT_EQ(got->size(), 1u) << c.storage;
    const storage::Storage& s = (*got)[0];
    EXPECT_EQ(s.Name, c.name);
    EXPECT_EQ(s.Provider, c.provider);
    EXPECT_TRUE(s.Default);
    EXPECT_FALSE(s.Proxy);
    EXPECT_EQ(s.PurgeDelay, core::Duration::Minutes(5));
    EXPECT_FALSE(s.ID.IsNil());
    EXPECT_EQ(s.Config, c.config) << c.storage;
  }
  // Every conversion makes a new identifier.
  Seed(R"({"storage":{"type":"local","purge_delay":1500}})");
  auto a = client->GetStorages();
  auto b = client->GetStorages();
  EXPECT_NE((*a)[0].ID, (*b)[0].ID);
  EXPECT_EQ((*a)[0].PurgeDelay, core::Duration::Milliseconds(1500));
}

TEST_F(BrlClientTest, StoragesThatDoNotConvert) {
  const char* cases[] = {
      R"({"storage":{"type":"ftp","purge_delay":300000}})",
      R"({"storage":{"purge_delay":300000}})",
      R"({"storage":{"type":""}})",
      R"({"storage":{"type":"aws","region":5}})",
      R"({"storage":{"type":"aws","purge_delay":"soon"}})",
      R"({"storage":null})",
      R"({"storage":"aws"})",
      R"({})",
      R"([])",
      R"(not json)",
  };
  for (const char* body : cases) {
    Answer("quillbridge", body);
    auto got = client->GetStorages();
    ASSERT_TRUE(got.ok()) << body;
    EXPECT_TRUE(got->empty()) << body;
  }
}

TEST_F(BrlClientTest, Tenants) {
  Seed(R"({"tenants":[{"id":"11111111-1111-4111-8111-111111111111","name":"t1","messaging":{"a":1},"auth":{"type":"none"}},)"
       R"({"id":"22222222-2222-4222-8222-222222222222","name":"t2"}]})");
  auto got = client->GetTenants();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Name, "t1");
  EXPECT_EQ((*got)[0].Messaging.text, R"({"a":1})");
  EXPECT_EQ((*got)[1].ID.String(), "22222222-2222-4222-8222-222222222222");
  // The tenants before a failing element are the result.
  Answer("tenants", R"([{"name":"a"},{"name":"b","id":"not-a-uuid"},{"name":"c"}])");
  auto partial = client->GetTenants();
  ASSERT_TRUE(partial.ok());
  ASSERT_EQ(partial->size(), 1u);
  EXPECT_EQ((*partial)[0].Name, "a");
  Answer("tenants", "<html/>");
  EXPECT_TRUE(client->GetTenants()->empty());
}

TEST_F(BrlClientTest, ServerFaults) {
  tools::Faults f;
  tools::FaultRule r;
  r.status = 500;
  f.rules.push_back(r);
  sandbox->SetFaults(f);
  auto got = client->GetStorages();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPInternalServerError));
  EXPECT_FALSE(client->GetProxy().ok());
}

TEST_F(BrlClientTest, SlowAnswerBeyondTheTimeLimit) {
  Options o;
  o.Address = "127.0.0.1";
  o.Port = sandbox->Port();
  o.User = kUser;
  o.Password = kPassword;
  o.Timeout = core::Duration::Milliseconds(100);
  o.Logger = logger::Create("test", "nil");
  auto impatient = New(o).value();
  tools::Faults f;
  tools::FaultRule r;
  r.path = "quillbridge";
  r.delay = core::Duration::Minutes(10);
  f.rules.push_back(r);
  sandbox->SetFaults(f);
  auto got = impatient->GetStorages();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPStatusRequestTimeout)) << got.err().Message();
  EXPECT_TRUE(got->empty());
}

TEST_F(BrlClientTest, DroppedConnectionOnce) {
  Seed(R"({"tenants":[{"name":"t"}]})");
  tools::Faults f;
  tools::FaultRule r;
  r.path = "tenants";
  r.drop = true;
  r.times = 1;
  f.rules.push_back(r);
  sandbox->SetFaults(f);
  auto got = client->GetTenants();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(sandbox->Requests().size(), 2u);
}

}  // namespace
}  // namespace tes::brlclient
