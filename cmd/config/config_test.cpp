#include "cmd/config/config.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using tes::cmd::Config;

namespace {

const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr) << e.Message();
  static const errors::Error none;
  return r ? *r : none;
}

tesclient::Commander SampleCommander() {
  tesclient::Commander c;
  c.ID = *core::UUID::Parse("11111111-2222-4333-8444-555555555555");
  c.Credentials.ProjectID = "p";
  c.Credentials.ClientID = "c";
  c.Credentials.ClientEmail = "bot@p.iam";
  c.Credentials.PrivateKeyID = "k";
  c.Credentials.PrivateKey = "-----BEGIN PRIVATE KEY-----\nAB\n-----END PRIVATE KEY-----\n";
  c.DialogFlow.Validate();
  return c;
}

Config Sample() {
  Config c;
  c.BackupDate = core::Time::Date(2022, 7, 5, 11, 5, 25, 123456789);
  c.Proxy = "http://proxy:3128";
  auto slack = std::make_shared<emitter::Slack>();
  slack->ID = "s1";
  slack->Topic = "alerts";
  slack->URL = *core::URL::Parse("https://hooks.slack.com/services/T/B/X");
  slack->Channel = "#ops";
  auto pd = std::make_shared<emitter::PagerDuty>();
  pd->ID = "p1";
  pd->Topic = "default";
  pd->RoutingKey = "rk";
  c.Destinations = {slack, pd};
  storage::Storage s;
  s.ID = *core::UUID::Parse("22222222-3333-4444-8555-666666666666");
  s.Name = "media";
  s.Provider = "s3";
  s.Config = std::map<std::string, std::string>{{"bucket", "b"}};
  c.Storages = {s};
  tesclient::Tenant t;
  t.ID = *core::UUID::Parse("33333333-4444-4555-8666-777777777777");
  t.Name = "acme";
  t.Messaging.text = "{\"sms\":{\"from\":\"+1555\"}}";
  t.Authorization.Type = "basic";
  c.Tenants = {t};
  c.Commander = SampleCommander();
  return c;
}

}  // namespace

TEST(Config, EmptyBackup) {
  Config c;
  c.BackupDate = core::Time::Date(2022, 7, 5, 11, 5, 25);
  EXPECT_EQ(*c.MarshalJSON(), "{\"backupDate\":\"2022-07-05T11:05:25Z\",\"overwrite\":false}");
  Config zero;
  EXPECT_EQ(*zero.MarshalJSON(), "{\"backupDate\":\"0001-01-01T00:00:00Z\",\"overwrite\":false}");
}

TEST(Config, BackupDateInUTCWithTrimmedFraction) {
  struct Case {
    core::Time t;
    std::string want;
  } cases[] = {
      {core::Time::Date(2022, 7, 5, 11, 5, 25, 123456789), "2022-07-05T11:05:25.123456789Z"},
      {core::Time::Date(2022, 7, 5, 11, 5, 25, 500000000), "2022-07-05T11:05:25.5Z"},
      {core::Time::Date(2022, 7, 5, 13, 5, 25, 120000000, 7200, "CEST"), "2022-07-05T11:05:25.12Z"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.BackupDate = c.t;
    EXPECT_EQ(*cfg.MarshalJSON(), "{\"backupDate\":\"" + c.want + "\",\"overwrite\":false}");
  }
  Config far;
  far.BackupDate = core::Time::Date(10000, 1, 1, 0, 0, 0);
  auto json = far.MarshalJSON();
  ASSERT_FALSE(json.ok());
  EXPECT_TRUE(errors::Is(json.err(), errors::JSONMarshalError));
}

TEST(Config, KeyOrder) {
  std::string json = *Sample().MarshalJSON();
  std::vector<std::string> keys;
  core::JsonDoc doc;
  ASSERT_FALSE(doc.ParseView(json));
  doc.Root().ForEachMember([&](core::JsonValue k, core::JsonValue) { keys.push_back(k.Str()); });
  EXPECT_EQ(keys, (std::vector<std::string>{"backupDate", "overwrite", "proxy", "storages", "tenants", "defaultCommander",
                                            "destinations"}));
  EXPECT_EQ(json.find('\n'), std::string::npos);
}

TEST(Config, RoundTrip) {
  Config c = Sample();
  std::string json = *c.MarshalJSON();
  Config back;
  ASSERT_FALSE(back.UnmarshalJSON(json)) << json;
  EXPECT_EQ(back, c);
  EXPECT_EQ(*back.MarshalJSON(), json);
}

TEST(Config, EscapingEverywhere) {
  Config c = Sample();
  c.Proxy = "http://p/?a=<b>&c";
  c.Storages[0].Name = "a<b";
  c.Tenants[0].Name = "x&y\xe2\x80\xa8";
  c.Tenants[0].Contact.text = "{\"html\":\"<i>\"}";
  static_cast<emitter::Slack&>(*c.Destinations[0]).Channel = "#a>b";
  c.Commander->DialogFlow.UserID = "u&";
  std::string json = *c.MarshalJSON();
  for (const char* raw : {"<", ">", "&", "\xe2\x80\xa8"}) EXPECT_EQ(json.find(raw), std::string::npos) << raw;
  for (const char* esc : {"a\\u003cb", "x\\u0026y\\u2028", "\\u003ci\\u003e", "#a\\u003eb", "u\\u0026"}) {
    EXPECT_NE(json.find(esc), std::string::npos) << esc;
  }
  // Readers take both forms.
  Config back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back.Storages[0].Name, "a<b");
  ASSERT_FALSE(back.UnmarshalJSON("{\"proxy\":\"a<b>&\",\"PROXY\":\"ignored\"}"));
  EXPECT_EQ(back.Proxy, "a<b>&");
}

TEST(Config, MissingKeysAndNulls) {
  Config c = Sample();
  ASSERT_FALSE(c.UnmarshalJSON("{\"extra\":[1,2],\"destinations\":null,\"tenants\":null,\"defaultCommander\":null}"));
  EXPECT_TRUE(c.BackupDate.IsZero());
  EXPECT_FALSE(c.Overwrite);
  EXPECT_TRUE(c.Proxy.empty());
  EXPECT_TRUE(c.Destinations.empty());
  EXPECT_TRUE(c.Storages.empty());
  EXPECT_TRUE(c.Tenants.empty());
  EXPECT_FALSE(c.Commander.has_value());
  ASSERT_FALSE(c.UnmarshalJSON("{\"overwrite\":true,\"Destinations\":[{\"type\":\"discord\",\"URL\":null}]}"));
  EXPECT_TRUE(c.Overwrite);
  ASSERT_EQ(c.Destinations.size(), 1u);
  EXPECT_EQ(c.Destinations[0]->GetType(), "discord");
  EXPECT_EQ(c.Destinations[0]->GetTopic(), "default");
}

TEST(Config, ReadingFillsDefaults) {
  Config c;
  ASSERT_FALSE(c.UnmarshalJSON(
      "{\"backupDate\":\"2022-07-05T13:05:25.5+02:00\",\"storages\":[{\"name\":\"s\"}],\"destinations\":[{\"type\":\"slack\"}],"
      "\"defaultCommander\":{\"type\":\"commander\",\"credentials\":{\"project_id\":\"p\",\"client_id\":\"c\","
      "\"client_email\":\"a@b\",\"private_key_id\":\"k\",\"private_key\":\"-----BEGIN PRIVATE KEY-----x\"},\"dialogflow\":{}}}"));
  EXPECT_TRUE(c.BackupDate.Equal(core::Time::Date(2022, 7, 5, 11, 5, 25, 500000000)));
  ASSERT_EQ(c.Storages.size(), 1u);
  EXPECT_FALSE(c.Storages[0].ID.IsNil());
  EXPECT_EQ(c.Storages[0].PurgeDelay, core::Duration::Minutes(5));
  EXPECT_EQ(c.Destinations[0]->GetTopic(), "default");
  EXPECT_EQ(c.Commander->DialogFlow.Location, "us");
  EXPECT_TRUE(c.Commander->ID.IsNil());
}

TEST(Config, FirstStepFailuresAreMarshalErrors) {
  const char* cases[] = {
      "{\"backupDate\":\"yesterday\"}",
      "{\"backupDate\":\"\"}",
      "{\"backupDate\":1657019125}",
      "{\"overwrite\":\"true\"}",
      "{\"proxy\":{}}",
      "{\"storages\":{}}",
      "{\"storages\":[{\"id\":\"bad\"}]}",
      "{\"tenants\":[{\"id\":\"bad\"}]}",
      "{\"tenants\":[5]}",
      "{\"defaultCommander\":{\"type\":\"bot\"}}",
      "{\"defaultCommander\":{\"type\":\"commander\",\"credentials\":{}}}",
      "{\"backupDate\":",
      "[]",
      "",
  };
  for (const char* json : cases) {
    Config c = Sample();
    core::Err err = c.UnmarshalJSON(json);
    ASSERT_TRUE(err) << json;
    EXPECT_EQ(Rec(err).ID, "error.json.marshal") << json;
    EXPECT_EQ(Rec(err).Causes.size(), 1u) << json;
    EXPECT_EQ(c, Sample()) << json;
  }
}

TEST(Config, SyntaxErrorsInsideListsComeFirstInTheReadersWords) {
  struct Case {
    const char* json;
    const char* cause;
  } cases[] = {
      // A record that reads badly before a fault further on: the fault is reported.
      {R"({"tenants":[{"id":"bad"},{"name":"x" "y"}]})", "invalid character '\"' after object key:value pair"},
      {R"({"tenants":[{"name":"a"} {"name":"b"}]})", "invalid character '{' after array element"},
      {R"({"storages":[{"name":"a"},]})", "invalid character ']' looking for beginning of value"},
      {R"({"tenants":[],"unknown":{"a" 1}})", "invalid character '1' after object key"},
      {R"({"defaultCommander":{"type":"commander",}})", "invalid character '}' looking for beginning of object key string"},
      {R"({"tenants":[{"name":"a\x"}]})", "invalid character 'x' in string escape code"},
      {R"({"tenants":[{"name":"a"})", "unexpected end of JSON input"},
      {R"({"tenants":[{"name":"a"}]]})", "invalid character ']' after object key:value pair"},
  };
  for (const auto& c : cases) {
    Config conf = Sample();
    core::Err err = conf.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.marshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u) << c.json;
    EXPECT_EQ(Rec(err).Causes[0].Message(), c.cause) << c.json;
    EXPECT_EQ(core::ValidateJSON(c.json).Message(), c.cause) << c.json;  // the full reader's words
    EXPECT_EQ(conf, Sample()) << c.json;
  }
}

TEST(Config, DestinationFailuresAreUnmarshalErrors) {
  struct Case {
    const char* json;
    std::string causeID;  // the cause inside the JSONUnmarshalError; empty for the decoder's failure
    std::string what;
  } cases[] = {
      {"{\"destinations\":[{\"type\":\"teams\"}]}", "error.type.invalid", "teams"},
      {"{\"destinations\":[{\"id\":\"x\"}]}", "error.argument.missing", "type"},
      {"{\"destinations\":{}}", "", ""},
      {"{\"destinations\":[{\"type\":\"slack\",\"URL\":[]}]}", "error.json.unmarshal", ""},
  };
  for (const auto& c : cases) {
    Config cfg = Sample();
    core::Err err = cfg.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u);
    const auto* cause = dynamic_cast<const errors::Error*>(Rec(err).Causes[0].get());
    if (c.causeID.empty()) {
      EXPECT_EQ(cause, nullptr) << c.json;
    } else {
      ASSERT_NE(cause, nullptr) << c.json;
      EXPECT_EQ(cause->ID, c.causeID) << c.json;
      EXPECT_EQ(cause->What, c.what) << c.json;
    }
    EXPECT_EQ(cfg, Sample()) << c.json;
  }
}

TEST(Config, UnwritableTenantIsAMarshalError) {
  Config c = Sample();
  c.Tenants[0].Messaging.text = "{oops";
  auto json = c.MarshalJSON();
  ASSERT_FALSE(json.ok());
  EXPECT_TRUE(errors::Is(json.err(), errors::JSONMarshalError));
}
