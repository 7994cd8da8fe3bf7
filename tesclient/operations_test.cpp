// The resource operations of the management client against the sandbox service: every
// operation's request and answer handling, the Set operations' overwrite and failure
// rules, their logging, and the faults of a misbehaving service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.hpp"
#include "emitter/types.hpp"
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"
#include "tesclient/client_fixture.hpp"

namespace tes::tesclient {
namespace {

using testing::ClientTest;
using testing::kPassword;

constexpr const char* kPrivateKey = "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n";

std::string CommanderJSON(std::string_view id) {
  return core::Sprintf(
      R"({"type":"commander","id":"%s","credentials":{"type":"service_account","project_id":"p",)"
      R"("client_id":"c","client_email":"bot@p.iam.example","private_key_id":"k","private_key":%s},)"
      R"("dialogflow":{"location":"eu","language":"de-DE","environmentId":"live"}})",
      id, core::ToJSON(std::string(kPrivateKey)));
}

std::string TenantJSON(std::string_view id, std::string_view name) {
  return core::Sprintf(
      R"({"id":"%s","name":"%s","messaging":{"channels":[1,2]},"contact":null,)"
      R"("auth":{"type":"basic","username":"u","password":"tenant-secret"}})",
      id, name);
}

std::string StorageJSON(std::string_view id, std::string_view name) {
  return core::Sprintf(
      R"({"name":"%s","default":false,"provider":"aws","config":{"bucket":"b","secretAccessKey":"storage-secret"},)"
      R"("type":"storage","id":"%s","purgeDelay":300000})",
      name, id);
}

std::string SlackJSON(std::string_view id) {
  return core::Sprintf(R"({"type":"slack","URL":"https://hooks.example/%s","id":"%s","topic":"default","channel":"#c"})",
                       id, id);
}

Tenant MakeTenant(std::string_view id, std::string_view name) {
  Tenant t;
  EXPECT_FALSE(t.UnmarshalJSON(TenantJSON(id, name)));
  return t;
}

storage::Storage MakeStorage(std::string_view id, std::string_view name) {
  storage::Storage s;
  EXPECT_FALSE(s.UnmarshalJSON(StorageJSON(id, name)));
  return s;
}

Emitters MakeDestinations(const std::vector<std::string>& ids) {
  std::string json = "[";
  for (size_t i = 0; i < ids.size(); ++i) json += (i ? "," : "") + SlackJSON(ids[i]);
  json += "]";
  auto list = emitter::UnmarshalEmitters(json);
  EXPECT_TRUE(list.ok()) << list.err().Message();
  return list.value();
}

const char* kT1 = "11111111-1111-4111-8111-111111111111";
const char* kT2 = "22222222-2222-4222-8222-222222222222";
const char* kT3 = "33333333-3333-4333-8333-333333333333";
const char* kS1 = "aaaaaaaa-1111-4111-8111-111111111111";
const char* kS2 = "bbbbbbbb-2222-4222-8222-222222222222";
const char* kS3 = "cccccccc-3333-4333-8333-333333333333";

class OperationsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    LogIn();
    sandbox->ClearRequests();
    capture->Clear();
  }
  std::string Bearer() const { return "Bearer " + sandbox->Tokens().back(); }
  tools::FaultRule Rule(std::string method, std::string path) const {
    tools::FaultRule r;
    r.method = std::move(method);
    r.path = std::move(path);
    return r;
  }
};

// ---------------------------------------------------------------- every request's recipe

TEST_F(OperationsTest, EveryRequestFollowsTheRecipe) {
  Seed(core::Sprintf(R"({"storages":[%s],"tenants":[%s],"destinations":[%s],"defaultCommander":%s})",
                     StorageJSON(kS1, "s1"), TenantJSON(kT1, "t1"), SlackJSON("d1"), CommanderJSON(kT3)));
  ASSERT_TRUE(client->GetProxy().ok());
  ASSERT_FALSE(client->SetProxy("http://proxy.example:3128"));
  ASSERT_TRUE(client->GetNotifierDestinations().ok());
  ASSERT_FALSE(client->AddNotifierDestination(MakeDestinations({"d2"})[0]));
  ASSERT_FALSE(client->DeleteNotifierDestination("d1"));
  ASSERT_TRUE(client->GetStorages().ok());
  ASSERT_FALSE(client->AddStorage(MakeStorage(kS2, "s2")));
  ASSERT_FALSE(client->DeleteStorage(MakeStorage(kS1, "s1").ID));
  ASSERT_TRUE(client->GetTenants().ok());
  ASSERT_FALSE(client->AddTenant(MakeTenant(kT2, "t2")));
  ASSERT_FALSE(client->DeleteTenant(kT1));
  ASSERT_TRUE(client->GetDefaultCommander().ok());
  auto commander = client->GetDefaultCommander();
  ASSERT_FALSE(client->SetDefaultCommander(*commander));

  std::vector<std::string> want = {
      "GET /api/v1/proxy",
      "POST /api/v1/proxy",
      "GET /api/v1/notifier/emitters",
      "POST /api/v1/notifier/emitters",
      "DELETE /api/v1/notifier/emitters/d1",
      "GET /api/v1/storages",
      "POST /api/v1/storages",
      std::string("DELETE /api/v1/storages/") + kS1,
      "GET /api/v1/tenants",
      "POST /api/v1/tenants",
      std::string("DELETE /api/v1/tenants/") + kT1,
      "GET /api/v1/commander",
      "GET /api/v1/commander",
      "POST /api/v1/commander",
  };
  EXPECT_EQ(Calls(), want);
  for (const auto& r : sandbox->Requests()) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_EQ(r.Header("User-Agent"), "Velaris Tessaro Client v1.0.8");
    EXPECT_EQ(r.Header("Authorization"), Bearer());
    EXPECT_FALSE(r.Header("X-Request-Id").empty());
    if (r.method == "POST") {
      EXPECT_EQ(r.Header("Content-Type").substr(0, 16), "application/json");
    } else {
      EXPECT_TRUE(r.body.empty());
    }
  }
  // The bodies sent are the records' own JSON forms.
  auto requests = sandbox->Requests();
  EXPECT_EQ(requests[1].body, R"({"proxy":"http://proxy.example:3128"})");
  EXPECT_EQ(requests[3].body, SlackJSON("d2"));
  EXPECT_EQ(requests[6].body, *MakeStorage(kS2, "s2").MarshalJSON());
  EXPECT_EQ(requests[9].body, *MakeTenant(kT2, "t2").MarshalJSON());
  EXPECT_EQ(requests[13].body, *commander->MarshalJSON());
  // The log never shows the bodies: no password, key or storage secret.
  std::string lines = capture->All();
  for (const char* secret : {"tenant-secret", "storage-secret", "MIIB", kPassword}) {
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
  }
}

// ---------------------------------------------------------------- proxy

TEST_F(OperationsTest, Proxy) {
  auto empty = client->GetProxy();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  ASSERT_FALSE(client->SetProxy("http://p:1"));
  EXPECT_EQ(*client->GetProxy(), "http://p:1");

  // An empty address is refused before anything is sent.
  sandbox->ClearRequests();
  core::Err err = client->SetProxy("");
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::ArgumentMissing));
  EXPECT_EQ(errors::AsRecord(err)->What, "url");
  EXPECT_TRUE(sandbox->Requests().empty());

  // An answer that is not JSON reads as no proxy, without failure.
  auto r = Rule("GET", "proxy");
  r.body = "proxy.example";
  r.content_type = "text/plain";
  r.times = 1;
  AddRule(r);
  auto odd = client->GetProxy();
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*odd, "");
}

// ---------------------------------------------------------------- destinations

TEST_F(OperationsTest, Destinations) {
  Seed(core::Sprintf("{\"destinations\":[%s,%s]}", SlackJSON("d1"), SlackJSON("d2")));
  auto got = client->GetNotifierDestinations();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0]->GetID(), "d1");
  EXPECT_EQ((*got)[1]->GetType(), "slack");

  // No destination, or an empty identifier: nothing sent.
  sandbox->ClearRequests();
  core::Err missing = client->AddNotifierDestination(nullptr);
  EXPECT_TRUE(errors::Is(missing, errors::ArgumentMissing));
  EXPECT_EQ(errors::AsRecord(missing)->What, "destination");
  EXPECT_FALSE(client->DeleteNotifierDestination(""));
  EXPECT_TRUE(sandbox->Requests().empty());

  // An identifier is one path segment.
  EXPECT_TRUE(client->DeleteNotifierDestination("../tenants/x"));
  EXPECT_EQ(Calls().back(), "DELETE /api/v1/notifier/emitters/..%2Ftenants%2Fx");

  // A destination the service does not hold.
  core::Err gone = client->DeleteNotifierDestination("nope");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(errors::Is(gone, errors::NotFound));
  EXPECT_EQ(AsAPIError(gone)->Code, 404);
}

TEST_F(OperationsTest, DestinationsAnswerOfTheWrongShape) {
  struct Case {
    const char* body;
    bool ok;
    size_t count;
  } cases[] = {
      {"[]", true, 0},
      {"null", true, 0},
      {"{\"data\":[]}", false, 0},
      {"[{\"type\":\"email\"}]", false, 0},
      {"[{\"id\":\"x\"}]", false, 0},
      {"not json", false, 0},
  };
  for (const auto& c : cases) {
    auto r = Rule("GET", "notifier/emitters");
    r.body = c.body;
    r.times = 1;
    AddRule(r);
    auto got = client->GetNotifierDestinations();
    EXPECT_EQ(got.ok(), c.ok) << c.body;
    EXPECT_EQ(got->size(), c.count) << c.body;
  }
}

TEST_F(OperationsTest, SetDestinationsStopsAtTheFirstFailure) {
  Refuse("d2");
  core::Err err = client->SetNotifierDestinations(MakeDestinations({"d1", "d2", "d3"}), false);
  ASSERT_TRUE(err);
  const APIError* api = AsAPIError(err);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Value, "d2");
  std::vector<std::string> want = {"POST /api/v1/notifier/emitters", "POST /api/v1/notifier/emitters"};
  EXPECT_EQ(Calls(), want);
  auto requests = sandbox->Requests();
  EXPECT_EQ(requests[0].body, SlackJSON("d1"));
  EXPECT_EQ(requests[1].body, SlackJSON("d2"));
  EXPECT_EQ(client->GetNotifierDestinations()->size(), 1u);
}

TEST_F(OperationsTest, SetDestinationsWithOverwriteAndAnEmptyListDeletesEverything) {
  Seed(core::Sprintf("{\"destinations\":[%s,%s]}", SlackJSON("d1"), SlackJSON("d2")));
  ASSERT_FALSE(client->SetNotifierDestinations({}, true));
  std::vector<std::string> want = {"GET /api/v1/notifier/emitters", "DELETE /api/v1/notifier/emitters/d1",
                                   "DELETE /api/v1/notifier/emitters/d2"};
  EXPECT_EQ(Calls(), want);
  EXPECT_TRUE(client->GetNotifierDestinations()->empty());
  // Logging: the Set operation's scope and messages, the deletions' own scope.
  auto found = capture->WithMessage("Found 2 destinations");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Get("scope").String(), "setdestinations");
  EXPECT_EQ(found[0].Get("topic").String(), "tesclient");
  EXPECT_EQ(capture->WithMessage("Collecting existing destinations").size(), 1u);
  EXPECT_EQ(capture->WithMessage("Adding 0 destinations").size(), 1u);
  auto deleting = capture->WithMessage("Deleting destination");
  ASSERT_EQ(deleting.size(), 2u);
  EXPECT_EQ(deleting[0].Get("scope").String(), "deletedestination");
  EXPECT_EQ(deleting[0].Get("destination").String(), "d1");
  EXPECT_EQ(logger::GetLevelFromRecord(deleting[0]).value(), logger::Level::TRACE.value());
}

TEST_F(OperationsTest, SetDestinationsOverwriteDeletesBeforeAdding) {
  Seed(core::Sprintf("{\"destinations\":[%s]}", SlackJSON("old")));
  ASSERT_FALSE(client->SetNotifierDestinations(MakeDestinations({"n1", "n2"}), true));
  std::vector<std::string> want = {"GET /api/v1/notifier/emitters", "DELETE /api/v1/notifier/emitters/old",
                                   "POST /api/v1/notifier/emitters", "POST /api/v1/notifier/emitters"};
  EXPECT_EQ(Calls(), want);
  auto adding = capture->WithMessage("Adding Destination");
  ASSERT_EQ(adding.size(), 2u);
  EXPECT_EQ(adding[0].Get("scope").String(), "adddestination");
  EXPECT_EQ(adding[1].Get("destination").String(), "n2");
}

TEST_F(OperationsTest, SetDestinationsReadFailureEndsTheOperation) {
  auto r = Rule("GET", "notifier/emitters");
  r.status = 503;
  AddRule(r);
  core::Err err = client->SetNotifierDestinations(MakeDestinations({"n1"}), true);
  ASSERT_TRUE(err);
  EXPECT_EQ(AsAPIError(err)->Code, 503);
  EXPECT_EQ(Calls(), std::vector<std::string>{"GET /api/v1/notifier/emitters"});
}

// ---------------------------------------------------------------- storages

TEST_F(OperationsTest, Storages) {
  Seed(core::Sprintf("{\"storages\":[%s]}", StorageJSON(kS1, "s1")));
  auto got = client->GetStorages();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "s1");
  EXPECT_EQ((*got)[0].ID.String(), kS1);

  sandbox->ClearRequests();
  core::Err missing = client->AddStorage(nullptr);
  EXPECT_TRUE(errors::Is(missing, errors::ArgumentMissing));
  EXPECT_EQ(errors::AsRecord(missing)->What, "storage");
  EXPECT_TRUE(sandbox->Requests().empty());

  // A refusal names the storage and carries the service's answer.
  core::Err dup = client->AddStorage(MakeStorage(kS1, "s1"));
  ASSERT_TRUE(dup);
  EXPECT_TRUE(errors::Is(dup, errors::ArgumentInvalid));
  const errors::Error* rec = errors::AsRecord(dup);
  EXPECT_EQ(rec->What, "storage");
  EXPECT_EQ(rec->Value.String(), "s1");
  ASSERT_NE(AsAPIError(dup), nullptr);
  EXPECT_EQ(AsAPIError(dup)->Code, 409);

  ASSERT_FALSE(client->DeleteStorage(MakeStorage(kS1, "s1").ID));
  EXPECT_TRUE(client->GetStorages()->empty());
  auto logs = capture->WithMessage("Deleting Storage");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Get("scope").String(), "deletestorage");
  EXPECT_EQ(logs[0].Get("storage").String(), kS1);
  auto adding = capture->WithMessage("Adding Storage");
  ASSERT_EQ(adding.size(), 1u);
  EXPECT_EQ(adding[0].Get("scope").String(), "addstorage");
}

TEST_F(OperationsTest, StoragesAnswerOfTheWrongShape) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {"{}", true},
      {"{\"data\":null}", true},
      {"{\"data\":[]}", true},
      {"[]", false},
      {"null", true},
      {"{\"data\":{}}", false},
      {"{\"data\":[1]}", false},
      {"{\"data\":[{\"id\":\"not-a-uuid\"}]}", false},
      {"<html></html>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = Rule("GET", "storages");
    r.body = c.body;
    r.content_type = "application/json";
    r.times = 1;
    AddRule(r);
    auto got = client->GetStorages();
    EXPECT_EQ(got.ok(), c.ok) << c.body;
    if (!c.ok) {
      EXPECT_TRUE(errors::Is(got.err(), errors::JSONUnmarshalError)) << c.body;
    }
    EXPECT_TRUE(got->empty()) << c.body;
  }
}

TEST_F(OperationsTest, HugeStorageList) {
  std::string doc = "{\"storages\":[";
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    if (i) doc += ",";
    doc += core::Sprintf(R"({"name":"s%d","provider":"local","config":{"k":"v"}})", i);
  }
  doc += "]}";
  Seed(doc);
  auto got = client->GetStorages();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), static_cast<size_t>(n));
  EXPECT_EQ(got->back().Name, "s19999");
}

TEST_F(OperationsTest, SetStoragesWithAnEmptyListSendsNothing) {
  Seed(core::Sprintf("{\"storages\":[%s]}", StorageJSON(kS1, "s1")));
  EXPECT_FALSE(client->SetStorages({}, true));
  EXPECT_TRUE(sandbox->Requests().empty());
  EXPECT_EQ(client->GetStorages()->size(), 1u);
}

TEST_F(OperationsTest, SetStoragesCollectsEveryFailure) {
  Refuse("s2");
  core::Err err = client->SetStorages({MakeStorage(kS1, "s1"), MakeStorage(kS2, "s2"), MakeStorage(kS3, "s3")}, false);
  ASSERT_TRUE(err);
  const errors::Error* rec = errors::AsRecord(err);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->Causes.size(), 1u);
  const errors::Error* cause = errors::AsRecord(rec->Causes[0]);
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->ID, "error.argument.invalid");
  EXPECT_EQ(cause->What, "storage");
  EXPECT_EQ(cause->Value.String(), "s2");
  EXPECT_EQ(Calls().size(), 3u);
  auto stored = client->GetStorages();
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].Name, "s1");
  EXPECT_EQ((*stored)[1].Name, "s3");
  EXPECT_EQ(capture->WithMessage("Adding 3 storages").at(0).Get("scope").String(), "setstorages");
}

TEST_F(OperationsTest, SetStoragesOverwrite) {
  Seed(core::Sprintf("{\"storages\":[%s,%s]}", StorageJSON(kS1, "s1"), StorageJSON(kS2, "s2")));
  ASSERT_FALSE(client->SetStorages({MakeStorage(kS3, "s3")}, true));
  std::vector<std::string> want = {"GET /api/v1/storages", std::string("DELETE /api/v1/storages/") + kS1,
                                   std::string("DELETE /api/v1/storages/") + kS2, "POST /api/v1/storages"};
  EXPECT_EQ(Calls(), want);
  EXPECT_EQ(capture->WithMessage("Collecting existing storages").size(), 1u);
  EXPECT_EQ(capture->WithMessage("Found 2 storages").size(), 1u);
}

TEST_F(OperationsTest, SetStoragesDeletionFailureStopsEverything) {
  Seed(core::Sprintf("{\"storages\":[%s,%s]}", StorageJSON(kS1, "s1"), StorageJSON(kS2, "s2")));
  Refuse("s1");
  core::Err err = client->SetStorages({MakeStorage(kS3, "s3")}, true);
  ASSERT_TRUE(err);
  EXPECT_EQ(AsAPIError(err)->Code, 400);
  std::vector<std::string> want = {"GET /api/v1/storages", std::string("DELETE /api/v1/storages/") + kS1};
  EXPECT_EQ(Calls(), want);
}

// ---------------------------------------------------------------- tenants

TEST_F(OperationsTest, Tenants) {
  Seed(core::Sprintf("{\"tenants\":[%s]}", TenantJSON(kT1, "t1")));
  auto got = client->GetTenants();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "t1");
  EXPECT_EQ((*got)[0].Messaging.text, R"({"channels":[1,2]})");

  sandbox->ClearRequests();
  core::Err missing = client->AddTenant(nullptr);
  EXPECT_TRUE(errors::Is(missing, errors::ArgumentMissing));
  EXPECT_EQ(errors::AsRecord(missing)->What, "tenant");
  EXPECT_FALSE(client->DeleteTenant(""));
  EXPECT_TRUE(sandbox->Requests().empty());

  Refuse("t2");
  core::Err refused = client->AddTenant(MakeTenant(kT2, "t2"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(errors::AsRecord(refused)->What, "tenant");
  EXPECT_EQ(errors::AsRecord(refused)->Value.String(), "t2");
  auto adding = capture->WithMessage("Adding Tenant t2");
  ASSERT_EQ(adding.size(), 1u);
  EXPECT_EQ(adding[0].Get("scope").String(), "addtenant");
  EXPECT_EQ(adding[0].Get("tenant").String(), kT2);

  ASSERT_FALSE(client->DeleteTenant(kT1));
  auto deleting = capture->WithMessage("Deleting Tenant");
  ASSERT_EQ(deleting.size(), 1u);
  EXPECT_EQ(deleting[0].Get("scope").String(), "deletetenant");
}

TEST_F(OperationsTest, SetTenantsOverwriteDeletesEveryTenantFirst) {
  Seed(core::Sprintf("{\"tenants\":[%s,%s]}", TenantJSON(kT1, "t1"), TenantJSON(kT2, "t2")));
  ASSERT_FALSE(client->SetTenants({MakeTenant(kT3, "t3")}, true));
  std::vector<std::string> want = {"GET /api/v1/tenants", std::string("DELETE /api/v1/tenants/") + kT1,
                                   std::string("DELETE /api/v1/tenants/") + kT2, "POST /api/v1/tenants"};
  EXPECT_EQ(Calls(), want);
  auto got = client->GetTenants();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "t3");
  EXPECT_EQ(capture->WithMessage("Found 2 tenants").at(0).Get("scope").String(), "settenants");
}

TEST_F(OperationsTest, SetTenantsWithoutOverwriteOnlyAdds) {
  Seed(core::Sprintf("{\"tenants\":[%s]}", TenantJSON(kT1, "t1")));
  core::Err err = client->SetTenants({MakeTenant(kT1, "t1"), MakeTenant(kT2, "t2")}, false);
  ASSERT_TRUE(err);  // the service already holds t1
  const errors::Error* rec = errors::AsRecord(err);
  ASSERT_EQ(rec->Causes.size(), 1u);
  EXPECT_EQ(errors::AsRecord(rec->Causes[0])->Value.String(), "t1");
  std::vector<std::string> want = {"POST /api/v1/tenants", "POST /api/v1/tenants"};
  EXPECT_EQ(Calls(), want);
  EXPECT_EQ(client->GetTenants()->size(), 2u);
  EXPECT_EQ(capture->WithMessage("Adding 2 tenants").size(), 1u);
}

TEST_F(OperationsTest, SetTenantsWithAnEmptyListSendsNothing) {
  EXPECT_FALSE(client->SetTenants({}, true));
  EXPECT_TRUE(sandbox->Requests().empty());
}

// ---------------------------------------------------------------- default commander

TEST_F(OperationsTest, DefaultCommander) {
  core::Err none = client->GetDefaultCommander().err();
  ASSERT_TRUE(none);
  EXPECT_TRUE(errors::Is(none, errors::NotFound));

  sandbox->ClearRequests();
  EXPECT_FALSE(client->SetDefaultCommander(static_cast<const Commander*>(nullptr)));
  EXPECT_FALSE(client->SetDefaultCommander(std::optional<Commander>()));
  EXPECT_TRUE(sandbox->Requests().empty());

  Commander c;
  ASSERT_FALSE(c.UnmarshalJSON(CommanderJSON(kT1)));
  ASSERT_FALSE(client->SetDefaultCommander(c));
  auto got = client->GetDefaultCommander();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  EXPECT_EQ(*got, c);

  // An answer that is no commander.
  auto r = Rule("GET", "commander");
  r.body = R"({"type":"tenant"})";
  r.times = 1;
  AddRule(r);
  core::Err bad = client->GetDefaultCommander().err();
  ASSERT_TRUE(bad);
  EXPECT_TRUE(errors::Is(bad, errors::JSONUnmarshalError));
}

// ---------------------------------------------------------------- faults

TEST_F(OperationsTest, ServerErrorWithoutDocument) {
  auto r = Rule("GET", "tenants");
  r.status = 502;
  r.body = "<html>Bad Gateway</html>";
  r.content_type = "text/html";
  AddRule(r);
  auto got = client->GetTenants();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(AsAPIError(got.err()), nullptr);
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPBadGateway));
}

TEST_F(OperationsTest, ServerErrorWithDocument) {
  auto r = Rule("", "storages");
  r.status = 503;
  AddRule(r);
  auto got = client->GetStorages();
  ASSERT_FALSE(got.ok());
  ASSERT_NE(AsAPIError(got.err()), nullptr);
  EXPECT_EQ(AsAPIError(got.err())->Code, 503);
}

TEST_F(OperationsTest, DroppedConnectionIsRetried) {
  auto r = Rule("GET", "proxy");
  r.drop = true;
  r.times = 1;
  AddRule(r);
  ASSERT_FALSE(client->SetProxy("http://p:2"));
  auto got = client->GetProxy();
  ASSERT_TRUE(got.ok()) << got.err().Message();
  EXPECT_EQ(*got, "http://p:2");
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "GET /api/v1/proxy");
  EXPECT_EQ(calls[2], "GET /api/v1/proxy");
  EXPECT_EQ(sandbox->Requests()[2].Header("X-Attempt"), "2");
}

TEST_F(OperationsTest, ConnectionAlwaysDroppedGivesUp) {
  auto r = Rule("GET", "tenants");
  r.drop = true;
  AddRule(r);
  auto got = client->GetTenants();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPStatusRequestTimeout)) << got.err().Message();
  EXPECT_EQ(Calls().size(), 5u);
}

TEST_F(OperationsTest, SlowAnswerBeyondTheTimeLimit) {
  Options o = ClientOptions();
  o.Timeout = core::Duration::Milliseconds(100);
  auto made = New(o);
  ASSERT_TRUE(made.ok());
  auto& impatient = *made.value();
  ASSERT_FALSE(impatient.Login(testing::kUser, kPassword));
  auto r = Rule("GET", "commander");
  r.delay = core::Duration::Minutes(10);
  AddRule(r);
  sandbox->ClearRequests();
  auto got = impatient.GetDefaultCommander();
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::Is(got.err(), errors::HTTPStatusRequestTimeout)) << got.err().Message();
  EXPECT_EQ(got.err().Message().find("Giving up after 5 attempts"), 0u) << got.err().Message();
}

TEST_F(OperationsTest, RefusedConnection) {
  Options o = ClientOptions();
  sandbox->Stop();
  auto made = New(o);
  ASSERT_TRUE(made.ok());
  core::Err err = made.value()->Login(testing::kUser, kPassword);
  ASSERT_TRUE(err);
  EXPECT_FALSE(errors::Is(err, errors::HTTPNotFound));
  EXPECT_EQ(AsAPIError(err), nullptr);
}

}  // namespace
}  // namespace tes::tesclient
