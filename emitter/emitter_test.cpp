/*
 * Checks the destination records' JSON forms byte for byte, what they read back (including filled
 * topics and keys such as "url" and "ID" matching "URL" and "id"), round trips through the list
 * reader, and the exact error records each failure gives. Rec and Inner dig errors::Error records
 * out of a failure so cases can compare their ID, What and Value.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"
#include "emitter/types.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using namespace tes::emitter;

namespace {

// When the error is not an errors::Error this records a test failure and gives a static empty
// record, so later field checks fail rather than dereference null.
const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr) << e.Message();
  static const errors::Error none;
  return r ? *r : none;
}

// The record inside a JSONUnmarshalError.
const errors::Error& Inner(const core::Err& e) {
  EXPECT_EQ(Rec(e).ID, "error.json.unmarshal");
  EXPECT_EQ(Rec(e).Causes.size(), 1u);
  // With no cause, Rec gets an empty Err and reports the failure itself.
  return Rec(Rec(e).Causes.empty() ? core::Err() : Rec(e).Causes[0]);
}

}  // namespace

TEST(Slack, WrittenForm) {
  Slack s;
  // An empty record still writes every member in WriteJSON's order, with topic "default" and the
  // absent URL as null.
  EXPECT_EQ(*s.MarshalJSON(), "{\"type\":\"slack\",\"URL\":null,\"id\":\"\",\"topic\":\"default\",\"channel\":\"\"}");
  s.ID = "a1";
  s.Topic = "alerts";
  s.URL = *core::URL::Parse("https://hooks.slack.com/services/T0/B0/x?a=1&b=<2>");
  s.Channel = "#ops";
  EXPECT_EQ(*s.MarshalJSON(),
            "{\"type\":\"slack\",\"URL\":\"https://hooks.slack.com/services/T0/B0/x?a=1\\u0026b=\\u003c2\\u003e\",\"id\":\"a1\","
            "\"topic\":\"alerts\",\"channel\":\"#ops\"}");
  EXPECT_EQ(s.GetID(), "a1");
  EXPECT_EQ(s.GetTopic(), "alerts");
  EXPECT_EQ(s.GetType(), "slack");
}

TEST(Discord, WrittenForm) {
  Discord d;
  d.URL = core::URL();
  // A present but empty URL writes "" rather than null.
  EXPECT_EQ(*d.MarshalJSON(), "{\"type\":\"discord\",\"URL\":\"\",\"id\":\"\",\"topic\":\"default\"}");
  EXPECT_EQ(d.GetType(), "discord");
  EXPECT_EQ(d.GetTopic(), "");  // the field as it is; only the JSON form fills the default
}

TEST(PagerDuty, WrittenForm) {
  PagerDuty p;
  p.ID = "x";
  p.RoutingKey = "R0UT1NG";
  EXPECT_EQ(*p.MarshalJSON(), "{\"type\":\"pagerduty\",\"id\":\"x\",\"topic\":\"default\",\"routingKey\":\"R0UT1NG\"}");
  EXPECT_EQ(p.GetType(), "pagerduty");
}

TEST(Slack, ReadsItsForm) {
  Slack s;
  // The unknown "other" member is ignored and the missing topic becomes "default".
  ASSERT_FALSE(s.UnmarshalJSON("{\"type\":\"slack\",\"url\":\"https://h/x\",\"ID\":\"i\",\"channel\":\"c\",\"other\":1}"));
  EXPECT_EQ(s.ID, "i");
  EXPECT_EQ(s.Topic, "default");
  ASSERT_TRUE(s.URL.has_value());
  EXPECT_EQ(s.URL->String(), "https://h/x");
  EXPECT_EQ(s.Channel, "c");
  // A second read on the same record replaces URL and Topic; null clears the URL.
  ASSERT_FALSE(s.UnmarshalJSON("{\"type\":\"slack\",\"URL\":null,\"topic\":\"t\"}"));
  EXPECT_FALSE(s.URL.has_value());
  EXPECT_EQ(s.Topic, "t");
  // The empty string gives a present, empty URL, unlike null.
  ASSERT_FALSE(s.UnmarshalJSON("{\"type\":\"slack\",\"URL\":\"\"}"));
  ASSERT_TRUE(s.URL.has_value());
  EXPECT_EQ(*s.URL, core::URL());
}

TEST(Emitters, RoundTrip) {
  Slack s;
  s.ID = "1";
  s.Topic = "a";
  s.URL = *core::URL::Parse("http://u:p@h:8080/p%20q?x#f");
  s.Channel = "c&c";
  Discord d;
  d.ID = "2";
  d.Topic = "b";
  d.URL = *core::URL::Parse("https://discord.com/api/webhooks/1/abc");
  PagerDuty p;
  p.ID = "3";
  p.Topic = "c";
  p.RoutingKey = "k";
  // The three written forms are joined into one list that must read back to equal records of the
  // same classes.
  std::string json = "[" + *s.MarshalJSON() + "," + *d.MarshalJSON() + "," + *p.MarshalJSON() + "]";
  auto list = UnmarshalEmitters(json);
  ASSERT_TRUE(list.ok()) << list.err().Message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_TRUE(Equal(*(*list)[0], s));
  EXPECT_TRUE(Equal(*(*list)[1], d));
  EXPECT_TRUE(Equal(*(*list)[2], p));
  // Equal is false across classes.
  EXPECT_FALSE(Equal(*(*list)[0], d));
}

TEST(Emitters, RecordReadFailures) {
  struct Case {
    const char* json;
    std::string innerID;  // empty: a foreign failure inside the JSONUnmarshalError
    std::string what;
    // InvalidType's Value, the type the record expected; nil where no record is expected.
    core::Value value;
  } cases[] = {
      {"{\"type\":\"Slack\"}", "error.type.invalid", "Slack", core::Value("slack")},
      {"{}", "error.type.invalid", "", core::Value("slack")},
      {"null", "error.type.invalid", "", core::Value("slack")},
      {"{\"type\":\"discord\"}", "error.type.invalid", "discord", core::Value("slack")},
      {"{\"type\":\"slack\",\"URL\":5}", "", "", core::Value()},
      {"{\"type\":\"slack\",\"URL\":\"http://[::1\"}", "", "", core::Value()},
      {"{\"type\":\"slack\",\"channel\":[]}", "", "", core::Value()},
      {"[\"slack\"]", "", "", core::Value()},
      {"{\"type\":", "", "", core::Value()},
  };
  // A null document and {} both leave type empty and fail as InvalidType with What ""; bad JSON, a
  // non-object and wrong member types give a foreign cause under the one wrapping.
  for (const auto& c : cases) {
    Slack s;
    s.ID = "kept";
    core::Err err = s.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u) << c.json;
    const auto* inner = dynamic_cast<const errors::Error*>(Rec(err).Causes[0].get());
    if (c.innerID.empty()) {
      EXPECT_EQ(inner, nullptr) << c.json;
    } else {
      ASSERT_NE(inner, nullptr) << c.json;
      EXPECT_EQ(inner->ID, c.innerID);
      EXPECT_EQ(inner->What, c.what) << c.json;
      EXPECT_EQ(inner->Value, c.value) << c.json;
    }
    // Every failure leaves the record's fields unchanged.
    EXPECT_EQ(s.ID, "kept");
  }
  PagerDuty p;
  core::Err err = p.UnmarshalJSON("{\"type\":\"PagerDuty\"}");
  EXPECT_EQ(Inner(err).What, "PagerDuty");
  EXPECT_EQ(Inner(err).Value, core::Value("pagerduty"));
  // The message gives the outer text, then the cause after a Caused by line.
  EXPECT_EQ(err.Message(), "JSON failed to unmarshal data\nCaused by:\n\tInvalid Type PagerDuty, expected: pagerduty");
}

TEST(UnmarshalEmitters, EmptyLists) {
  for (const char* json : {"[]", "null", " [ ] "}) {
    auto list = UnmarshalEmitters(json);
    ASSERT_TRUE(list.ok()) << json;
    EXPECT_TRUE(list->empty());
  }
}

TEST(UnmarshalEmitters, PagerDutyGetsTheDefaultTopic) {
  auto list = UnmarshalEmitters("[{\"type\":\"pagerduty\",\"id\":\"p\",\"routingKey\":\"rk\"}]");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  auto* p = dynamic_cast<PagerDuty*>((*list)[0].get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->RoutingKey, "rk");
  // The reader stores the default, so the field and GetTopic both show it.
  EXPECT_EQ(p->Topic, "default");
  EXPECT_EQ(p->GetTopic(), "default");
}

TEST(UnmarshalEmitters, Failures) {
  struct Case {
    const char* json;
    std::string innerID;  // the record inside the JSONUnmarshalError
    std::string what;
  } cases[] = {
      {"[{\"id\":\"x\"}]", "error.argument.missing", "type"},
      {"[{\"type\":\"\"}]", "error.argument.missing", "type"},
      {"[null]", "error.argument.missing", "type"},
      {"[{\"type\":\"Slack\"}]", "error.type.invalid", "Slack"},
      {"[{\"type\":\"teams\"}]", "error.type.invalid", "teams"},
      {"[{\"type\":5}]", "error.type.invalid", "5"},
      {"[{\"type\":\"slack\"},{\"type\":\"sms\"}]", "error.type.invalid", "sms"},
      // The record's own failure, itself a JSONUnmarshalError.
      {"[{\"type\":\"slack\",\"URL\":1}]", "error.json.unmarshal", ""},
  };
  // A missing or empty "type" and a null element give ArgumentMissing; an unknown or non-string
  // type gives InvalidType with what it found; one bad element fails the whole list.
  for (const auto& c : cases) {
    auto list = UnmarshalEmitters(c.json);
    ASSERT_FALSE(list.ok()) << c.json;
    const auto& inner = Inner(list.err());
    EXPECT_EQ(inner.ID, c.innerID) << c.json << ": " << list.err().Message();
    EXPECT_EQ(inner.What, c.what) << c.json;
  }
  // A string element: the registry's decoder failure, wrapped.
  auto str = UnmarshalEmitters("[\"slack\"]");
  ASSERT_FALSE(str.ok());
  EXPECT_EQ(Rec(str.err()).ID, "error.json.unmarshal");
  // The registry's failure for a string element is not a record, so it is wrapped as it is.
  EXPECT_EQ(errors::AsRecord(Rec(str.err()).Causes[0]), nullptr);
}

TEST(UnmarshalEmitters, NotAnArrayIsTheDecodersFailureUnwrapped) {
  for (const char* json : {"{}", "\"x\"", "5", "[", ""}) {
    auto list = UnmarshalEmitters(json);
    ASSERT_FALSE(list.ok()) << json;
    // A document that does not parse or is not an array fails with the decoder's own error, not a
    // record.
    EXPECT_EQ(errors::AsRecord(list.err()), nullptr) << json << ": " << list.err().Message();
  }
}

TEST(UnmarshalEmitters, WrittenSlackWithEmptyTopicAndNoURL) {
  Slack s;
  s.ID = "id-1";
  s.Channel = "c";
  EXPECT_EQ(*s.MarshalJSON(), "{\"type\":\"slack\",\"URL\":null,\"id\":\"id-1\",\"topic\":\"default\",\"channel\":\"c\"}");
}
