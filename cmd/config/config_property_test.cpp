// Randomly generated documents written and read back give equal records, and no byte of a
// verbatim tenant value changes on the way.
#include <gtest/gtest.h>

#include <random>

#include "cmd/config/config.hpp"
#include "core/json.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"

using namespace tes;
using tes::cmd::Config;

namespace {

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool Coin() { return Below(2) == 0; }

  // Valid UTF-8 text with the characters the writer has to escape.
  std::string Text(size_t max = 12) {
    static const char* pieces[] = {"a", "Z", "0", " ", "-", "_", "/", "\"", "\\", "<", ">", "&", "\n", "\t", "\x01", "\x7f",
                                   "\xc3\xa9", "\xe2\x82\xac", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xf0\x9f\x98\x80", "%", "@", "."};
    std::string s;
    size_t n = Below(max + 1);
    for (size_t i = 0; i < n; ++i) s += pieces[Below(std::size(pieces))];
    return s;
  }
  std::string Word(size_t max = 10) {
    static const char alnum[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    size_t n = 1 + Below(max);
    for (size_t i = 0; i < n; ++i) s += alnum[Below(36)];
    return s;
  }

  // A JSON value in the writer's compact, HTML-safe form, with escapes of every kind the
  // reader accepts.
  std::string RawValue(int depth = 0) {
    size_t kind = Below(depth > 3 ? 4 : 6);
    switch (kind) {
      case 0: {
        static const char* numbers[] = {"0", "-0", "12", "-7", "2.50", "1e5", "1E-3", "-12.5e+10", "123456789012345678901234567890"};
        return numbers[Below(std::size(numbers))];
      }
      case 1: {
        static const char* literals[] = {"true", "false", "null"};
        return literals[Below(3)];
      }
      case 2:
      case 3:
        return RawString();
      case 4: {
        std::string s = "[";
        size_t n = Below(4);
        for (size_t i = 0; i < n; ++i) {
          if (i) s += ",";
          s += RawValue(depth + 1);
        }
        return s + "]";
      }
      default: {
        std::string s = "{";
        size_t n = Below(5);
        for (size_t i = 0; i < n; ++i) {
          if (i) s += ",";
          s += RawString() + ":" + RawValue(depth + 1);
        }
        return s + "}";
      }
    }
  }
  std::string RawString() {
    static const char* pieces[] = {"a", "B", " ", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\b", "\\f", "\\r", "\\u00e9",
                                   "\\u003c", "\\u0026", "\\u2028", "\\ud83d\\ude00", "\xc3\xa9", "\xe2\x82\xac", "/", "'"};
    std::string s = "\"";
    size_t n = Below(8);
    for (size_t i = 0; i < n; ++i) s += pieces[Below(std::size(pieces))];
    return s + "\"";
  }

  core::UUID ID() { return Coin() ? core::UUID::New() : core::UUID(); }

  tesclient::Commander Commander() {
    tesclient::Commander c;
    c.ID = ID();
    c.Credentials.ProjectID = Word();
    c.Credentials.ClientID = Word();
    c.Credentials.ClientEmail = Text() + "@" + Text();
    c.Credentials.PrivateKeyID = Word();
    c.Credentials.PrivateKey = "-----BEGIN PRIVATE KEY-----\n" + Text(40) + "\n-----END PRIVATE KEY-----\n";
    c.DialogFlow.Location = Word();
    c.DialogFlow.Language = Word();
    c.DialogFlow.EnvironmentID = Word();
    if (Coin()) c.DialogFlow.UserID = Text();
    return c;
  }

  tesclient::Tenant Tenant() {
    tesclient::Tenant t;
    t.ID = ID();
    t.Name = Text();
    if (Below(4) != 0) t.Messaging.text = RawValue();
    if (Coin()) t.Contact.text = RawValue();
    if (t.Messaging.text == "null") t.Messaging.text.clear();  // null is absent
    if (t.Contact.text == "null") t.Contact.text.clear();
    if (Below(3) == 0) t.Commander = Commander();
    t.Authorization.Type = Text();
    if (Coin()) t.Authorization.Username = Text();
    if (Coin()) t.Authorization.Password = Text();
    return t;
  }

  storage::Storage Storage() {
    storage::Storage s;
    s.ID = core::UUID::New();
    s.Name = Text();
    s.Default = Coin();
    if (Coin()) {
      core::URL u;
      u.Scheme = Word();
      u.Opaque = Coin() ? Text() : "";
      if (Coin()) u.User = core::Userinfo();
      u.Host = Text();
      u.Path = Text();
      u.RawPath = Coin() ? Text() : "";
      u.ForceQuery = Coin();
      u.RawQuery = Text();
      u.Fragment = Text();
      u.RawFragment = Coin() ? Text() : "";
      s.Proxy = u;
    }
    s.PurgeDelay = core::Duration::Milliseconds(1 + static_cast<int64_t>(Below(1000000000)));
    s.Provider = Text();
    if (Below(3) != 0) {
      std::map<std::string, std::string> m;
      size_t n = Below(4);
      for (size_t i = 0; i < n; ++i) m[Text()] = Text();
      s.Config = m;
    }
    return s;
  }

  std::optional<core::URL> WebhookURL() {
    if (Below(4) == 0) return std::nullopt;
    if (Below(4) == 0) return core::URL();
    auto u = core::URL::Parse("https://hooks." + Word() + ".com/services/" + Word() + "/" + Word() + "?k=" + Word() + "#" +
                              Word());
    return *u;
  }

  emitter::EmitterPtr Destination() {
    switch (Below(3)) {
      case 0: {
        auto s = std::make_shared<emitter::Slack>();
        s->ID = Text();
        s->Topic = Word();
        s->URL = WebhookURL();
        s->Channel = Text();
        return s;
      }
      case 1: {
        auto d = std::make_shared<emitter::Discord>();
        d->ID = Text();
        d->Topic = Word();
        d->URL = WebhookURL();
        return d;
      }
      default: {
        auto p = std::make_shared<emitter::PagerDuty>();
        p->ID = Text();
        p->Topic = Word();
        p->RoutingKey = Text();
        return p;
      }
    }
  }

  Config Document() {
    Config c;
    // Any instant from year 1 to 9999, in UTC, with nanoseconds.
    int64_t sec = core::Time::kZeroSec + static_cast<int64_t>(Below(315537897599ull));
    c.BackupDate = core::Time::Unix(sec, static_cast<int64_t>(Below(1000000000)));
    c.Overwrite = Coin();
    if (Coin()) c.Proxy = Text();
    size_t n = Below(4);
    for (size_t i = 0; i < n; ++i) c.Destinations.push_back(Destination());
    n = Below(4);
    for (size_t i = 0; i < n; ++i) c.Storages.push_back(Storage());
    n = Below(5);
    for (size_t i = 0; i < n; ++i) c.Tenants.push_back(Tenant());
    if (Coin()) c.Commander = Commander();
    return c;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

TEST(ConfigProperty, WrittenThenReadGivesEqualRecords) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Gen gen(seed);
    Config c = gen.Document();
    auto json = c.MarshalJSON();
    ASSERT_TRUE(json.ok()) << "seed " << seed << ": " << json.err().Message();
    Config back;
    core::Err err = back.UnmarshalJSON(*json);
    ASSERT_FALSE(err) << "seed " << seed << ": " << err.Message() << "\n" << *json;
    ASSERT_EQ(back, c) << "seed " << seed << "\n" << *json;
    for (size_t i = 0; i < c.Tenants.size(); ++i) {
      ASSERT_EQ(back.Tenants[i].Messaging.text, c.Tenants[i].Messaging.text) << "seed " << seed;
      ASSERT_EQ(back.Tenants[i].Contact.text, c.Tenants[i].Contact.text) << "seed " << seed;
    }
    ASSERT_EQ(*back.MarshalJSON(), *json) << "seed " << seed;
  }
}

TEST(ConfigProperty, VerbatimValuesSurviveByteForByte) {
  // Each value is placed verbatim in a tenant of a document and must come out unchanged,
  // both in the record read and in the document written from it.
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    Gen gen(seed);
    std::string raw = gen.RawValue();
    if (raw == "null") continue;
    std::string doc = "{\"tenants\":[{\"name\":\"t\",\"messaging\":" + raw + ",\"contact\":" + raw + "}]}";
    Config c;
    ASSERT_FALSE(c.UnmarshalJSON(doc)) << raw;
    ASSERT_EQ(c.Tenants[0].Messaging.text, raw);
    std::string written = *c.MarshalJSON();
    ASSERT_NE(written.find("\"messaging\":" + raw + ",\"contact\":" + raw + ","), std::string::npos) << raw << "\n" << written;
  }
}
