#include "storage/storage.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using tes::storage::Storage;

namespace {

const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr) << e.Message();
  static const errors::Error none;
  return r ? *r : none;
}

class FakeUploader : public storage::Uploader {
 public:
  core::Result<core::URL> Upload(const core::ContextPtr&, const request::Content&, std::string_view,
                                 request::Reader&) override {
    return core::URL();
  }
};

class FakePurger : public storage::Purger {
 public:
  core::Result<int64_t> MarkPurgeableIn(const core::ContextPtr&, std::string_view, core::Duration) override {
    return int64_t{0};
  }
  core::Result<int64_t> Purge(const core::ContextPtr&) override { return int64_t{0}; }
  core::Err PurgeAll(const core::ContextPtr&) override { return core::Err(); }
};

Storage Sample() {
  Storage s;
  s.ID = *core::UUID::Parse("9b2f4c1e-8d3a-4f6b-9c7d-1e2f3a4b5c6d");
  s.Name = "media <eu>";
  s.Default = true;
  s.Proxy = *core::URL::Parse("http://proxy.local:3128/p?q=1#f");
  s.PurgeDelay = core::Duration::Seconds(90);
  s.Provider = "s3";
  s.Config = std::map<std::string, std::string>{{"region", "eu-west-1"}, {"bucket", "b"}, {"Secret", "s3cr3t&"}};
  return s;
}

}  // namespace

TEST(Storage, WrittenForm) {
  Storage s = Sample();
  EXPECT_EQ(s.GetType(), "storage");
  EXPECT_EQ(s.GetID(), s.ID);
  EXPECT_EQ(*s.MarshalJSON(),
            "{\"name\":\"media \\u003ceu\\u003e\",\"default\":true,\"proxy\":{\"Scheme\":\"http\",\"Opaque\":\"\",\"User\":null,"
            "\"Host\":\"proxy.local:3128\",\"Path\":\"/p\",\"RawPath\":\"\",\"ForceQuery\":false,\"RawQuery\":\"q=1\","
            "\"Fragment\":\"f\",\"RawFragment\":\"\"},\"provider\":\"s3\",\"config\":{\"Secret\":\"s3cr3t\\u0026\","
            "\"bucket\":\"b\",\"region\":\"eu-west-1\"},\"type\":\"storage\",\"id\":\"9b2f4c1e-8d3a-4f6b-9c7d-1e2f3a4b5c6d\","
            "\"purgeDelay\":90000}");
}

TEST(Storage, OmissionsAndNulls) {
  Storage s;
  s.Config.reset();
  s.PurgeDelay = core::Duration(1999999);
  EXPECT_EQ(*s.MarshalJSON(),
            "{\"name\":\"\",\"default\":false,\"provider\":\"\",\"config\":null,\"type\":\"storage\",\"id\":\"00000000-0000-0000-"
            "0000-000000000000\",\"purgeDelay\":1}");
  s.Config.emplace();
  EXPECT_NE(s.MarshalJSON()->find("\"config\":{},"), std::string::npos);
  s.PurgeDelay = core::Duration::Milliseconds(1500);
  EXPECT_NE(s.MarshalJSON()->find("\"purgeDelay\":1500}"), std::string::npos);
  // Under a millisecond but not zero: one millisecond, so that it does not come back as
  // the 5-minute default.
  s.PurgeDelay = core::Duration(500000);
  EXPECT_NE(s.MarshalJSON()->find("\"purgeDelay\":1}"), std::string::npos);
  Storage back;
  ASSERT_FALSE(back.UnmarshalJSON(*s.MarshalJSON()));
  EXPECT_EQ(back.PurgeDelay, core::Duration::Milliseconds(1));
}

TEST(Storage, ProxyUserIsNeverWritten) {
  Storage s;
  s.Proxy = *core::URL::Parse("http://bob:hunter2@proxy:8080");
  std::string json = *s.MarshalJSON();
  EXPECT_NE(json.find("\"User\":{},"), std::string::npos) << json;
  EXPECT_EQ(json.find("hunter2"), std::string::npos);
  EXPECT_EQ(json.find("bob"), std::string::npos);
  Storage back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  ASSERT_TRUE(back.Proxy.has_value());
  ASSERT_TRUE(back.Proxy->User.has_value());
  EXPECT_EQ(back.Proxy->User->Username(), "");
  EXPECT_EQ(back.Proxy->Host, "proxy:8080");
}

TEST(Storage, ReadingOnlyNameAndProvider) {
  Storage s;
  ASSERT_FALSE(s.UnmarshalJSON("{\"name\":\"n\",\"provider\":\"azure\"}"));
  EXPECT_FALSE(s.ID.IsNil());
  EXPECT_EQ(s.ID.String()[14], '4');
  EXPECT_EQ(s.PurgeDelay, core::Duration::Minutes(5));
  EXPECT_FALSE(s.Default);
  EXPECT_FALSE(s.Proxy.has_value());
  EXPECT_FALSE(s.Config.has_value());
  EXPECT_EQ(s.Name, "n");
  EXPECT_EQ(s.Provider, "azure");
  Storage other;
  ASSERT_FALSE(other.UnmarshalJSON("{\"name\":\"n\",\"provider\":\"azure\",\"id\":\"\"}"));
  EXPECT_NE(other.ID, s.ID);
}

TEST(Storage, PurgeDelayReading) {
  struct Case {
    const char* value;
    core::Duration want;
  } cases[] = {
      {"0", core::Duration::Minutes(5)},
      {"1500", core::Duration::Milliseconds(1500)},
      {"1.9", core::Duration(1900000)},
      {"\"PT1H\"", core::Duration::Hours(1)},
      {"\"90s\"", core::Duration::Seconds(90)},
      {"\"0s\"", core::Duration::Minutes(5)},
  };
  for (const auto& c : cases) {
    Storage s;
    ASSERT_FALSE(s.UnmarshalJSON(std::string("{\"purgeDelay\":") + c.value + "}")) << c.value;
    EXPECT_EQ(s.PurgeDelay, c.want) << c.value;
  }
}

TEST(Storage, RoundTripKeepsLoggerDropsBehaviours) {
  Storage s = Sample();
  s.Proxy = *core::URL::Parse("https://p.example:443/a%2Fb?x=1&y#frag%20ment");
  std::string json = *s.MarshalJSON();
  Storage back;
  back.Uploader = std::make_shared<FakeUploader>();
  back.Purger = std::make_shared<FakePurger>();
  back.Logger = logger::LoggerPtr();
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back.Uploader, nullptr);
  EXPECT_EQ(back.Purger, nullptr);
  EXPECT_EQ(back, s);
  EXPECT_EQ(*back.MarshalJSON(), json);
}

TEST(Storage, AnyTypeIsAccepted) {
  Storage s;
  ASSERT_FALSE(s.UnmarshalJSON("{\"type\":\"bucket\",\"name\":\"x\"}"));
  EXPECT_NE(s.MarshalJSON()->find("\"type\":\"storage\""), std::string::npos);
}

TEST(Storage, InvalidIDKeepsTheOtherFields) {
  Storage s = Sample();
  core::Err err = s.UnmarshalJSON("{\"name\":\"new\",\"provider\":\"gcs\",\"id\":\"not-a-uuid\"}");
  ASSERT_TRUE(err);
  const auto& outer = Rec(err);
  EXPECT_EQ(outer.ID, "error.json.unmarshal");
  ASSERT_EQ(outer.Causes.size(), 1u);
  const auto& invalid = Rec(outer.Causes[0]);
  EXPECT_EQ(invalid.ID, "error.argument.invalid");
  EXPECT_EQ(invalid.What, "id");
  EXPECT_EQ(invalid.Value, core::Value("not-a-uuid"));
  ASSERT_EQ(invalid.Causes.size(), 1u);
  EXPECT_EQ(errors::AsRecord(invalid.Causes[0]), nullptr);
  EXPECT_EQ(invalid.Causes[0].Message(), "invalid UUID length: 10");
  EXPECT_EQ(s.Name, "new");
  EXPECT_EQ(s.Provider, "gcs");
  EXPECT_FALSE(s.Proxy.has_value());
  EXPECT_TRUE(s.ID.IsNil());
}

TEST(Storage, DecodeFailuresLeaveTheRecordUnchanged) {
  const char* cases[] = {
      "{\"name\":1}",
      "{\"default\":\"yes\"}",
      "{\"proxy\":\"http://proxy:1\"}",
      "{\"proxy\":{\"Host\":5}}",
      "{\"proxy\":{\"User\":\"bob\"}}",
      "{\"config\":{\"a\":1}}",
      "{\"config\":[]}",
      "{\"id\":5}",
      "{\"purgeDelay\":true}",
      "{\"purgeDelay\":null}",
      "{\"purgeDelay\":\"5\"}",
      "{\"name\":",
      "[]",
  };
  for (const char* json : cases) {
    Storage s = Sample();
    s.Uploader = std::make_shared<FakeUploader>();
    core::Err err = s.UnmarshalJSON(json);
    ASSERT_TRUE(err) << json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << json;
    Storage want = Sample();
    want.Uploader = s.Uploader;
    EXPECT_EQ(s, want) << json;
    EXPECT_NE(s.Uploader, nullptr);
  }
}

TEST(Storage, TextFormsHideCredentials) {
  Storage s = Sample();
  s.Proxy = *core::URL::Parse("http://bob:hunter2@proxy:8080");
  for (const char* verb : {"%v", "%+v", "%#v", "%s"}) {
    std::string text = core::Sprintf(verb, s);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("region"), std::string::npos) << text;
  }
}
