/*
 * Tests the JSON round trips and text forms of tenants and their authorization settings. The
 * tenant cases check several rules. Verbatim configurations come back byte for byte. Absent values
 * are written as null. Verbatim text not yet in the writer's form is compacted and escaped once
 * and then stays fixed. Verbatim text that is not JSON is a marshal error, though the plain writer
 * still produces valid JSON. A failed read leaves the record unchanged. The authorization tests
 * check that empty credentials are left out and that no text form reveals the password or a
 * channel configuration.
 */
#include "tesclient/tenant.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using tes::tesclient::Tenant;
using tes::tesclient::TenantAuth;

namespace {

// Returns the error record behind e. A failed cast counts as a test failure, and an empty static
// record is returned so the caller can still read its fields.
const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr);
  static const errors::Error none;
  return r ? *r : none;
}

}  // namespace

TEST(Tenant, MessagingAndContactKeptVerbatim) {
  const std::string messaging =
      "{\"channels\":[{\"kind\":\"sms\",\"from\":\"+15551234\",\"weights\":[1,2.50,-3e10],\"x\":null,\"t\":true}],"
      "\"note\":\"caf\\u00e9 \\/ \\\"q\\\" \\u003c\\u003e\",\"empty\":{},\"utf8\":\"\xc3\xa9\xe2\x82\xac\"}";
  const std::string contact = "[1,\"two\",{\"3\":[]}]";
  const std::string json = "{\"id\":\"3d2b1c4e-1111-4222-8333-444455556666\",\"name\":\"acme\",\"messaging\":" + messaging +
                           ",\"contact\":" + contact + ",\"auth\":{\"type\":\"basic\",\"username\":\"u\",\"password\":\"p\"}}";
  Tenant t;
  ASSERT_FALSE(t.UnmarshalJSON(json));
  EXPECT_EQ(t.Messaging.text, messaging);
  EXPECT_EQ(t.Contact.text, contact);
  EXPECT_EQ(t.ID.String(), "3d2b1c4e-1111-4222-8333-444455556666");
  EXPECT_EQ(t.Name, "acme");
  EXPECT_EQ(t.Authorization.Type, "basic");
  EXPECT_FALSE(t.Commander.has_value());
  EXPECT_EQ(*t.MarshalJSON(), json);
}

// Empty username and password are dropped, and the missing messaging and contact values are
// written as null. The absent id is written as the all-zero UUID.
TEST(Tenant, AbsentValuesAreWrittenAsNull) {
  Tenant t;
  ASSERT_FALSE(t.UnmarshalJSON("{\"name\":\"x\",\"auth\":{\"type\":\"none\",\"username\":\"\",\"password\":\"\"}}"));
  EXPECT_TRUE(t.ID.IsNil());
  EXPECT_EQ(*t.MarshalJSON(),
            "{\"id\":\"00000000-0000-0000-0000-000000000000\",\"name\":\"x\",\"messaging\":null,\"contact\":null,"
            "\"auth\":{\"type\":\"none\"}}");
}

TEST(Tenant, VerbatimValuesOfOtherKinds) {
  // Each kind of JSON value is accepted verbatim. "null" is stored as empty text and written back
  // as null.
  for (std::string raw : {"null", "\"text\"", "12.5e-3", "true", "[]", "{}"}) {
    Tenant t;
    ASSERT_FALSE(t.UnmarshalJSON("{\"messaging\":" + raw + "}")) << raw;
    EXPECT_EQ(t.Messaging.text, raw == "null" ? "" : raw);
    // The trailing comma checks that the value is written unchanged, directly followed by the next
    // key.
    EXPECT_NE(t.MarshalJSON()->find("\"messaging\":" + raw + ","), std::string::npos) << raw;
  }
}

TEST(Tenant, VerbatimValuesAreBroughtIntoTheDocumentForm) {
  // Values that are not yet compact and HTML-safe are compacted and escaped; their JSON
  // value stays the same and escapes already present are kept.
  struct Case {
    std::string raw;
    std::string written;
  } cases[] = {
      {"{ \"a\" : [ 1 , 2 ] ,\n\t\"b\" : \"x y\" }", "{\"a\":[1,2],\"b\":\"x y\"}"},
      {"{\"html\":\"<b>&</b>\"}", "{\"html\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}"},
      {"[\"\xe2\x80\xa8\xe2\x80\xa9\"]", "[\"\\u2028\\u2029\"]"},
      {"[\"a\\n\\\"<\"]", "[\"a\\n\\\"\\u003c\"]"},
      {"[\"\xff\"]", "[\"\xef\xbf\xbd\"]"},
  };
  // Each case checks the written form and that the document is valid JSON. It also checks that
  // reading back stores the written form, and that a second write gives identical bytes.
  for (const auto& c : cases) {
    Tenant t;
    t.Messaging.text = c.raw;
    std::string json = *t.MarshalJSON();
    EXPECT_NE(json.find("\"messaging\":" + c.written + ","), std::string::npos) << json;
    EXPECT_FALSE(core::ValidateJSON(json));
    Tenant back;
    ASSERT_FALSE(back.UnmarshalJSON(json));
    EXPECT_EQ(back.Messaging.text, c.written);
    // Once in the document form, the value no longer changes.
    EXPECT_EQ(*back.MarshalJSON(), json);
  }
}

// MarshalJSON reports the bad text. ToJSON goes through WriteJSON, which drops the error, and
// still produces valid JSON with contact as null.
TEST(Tenant, InvalidVerbatimTextIsAMarshalError) {
  Tenant t;
  t.Contact.text = "{not json";
  auto json = t.MarshalJSON();
  ASSERT_FALSE(json.ok());
  EXPECT_TRUE(errors::Is(json.err(), errors::JSONMarshalError));
  // The writer alone never produces broken JSON.
  std::string out = core::ToJSON(t);
  EXPECT_FALSE(core::ValidateJSON(out)) << out;
  EXPECT_NE(out.find("\"contact\":null"), std::string::npos);
}

// The commander value is already in the writer's form, so the write reproduces the whole document.
// An explicit null commander stays absent.
TEST(Tenant, WithCommander) {
  const std::string commander =
      "{\"type\":\"commander\",\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"credentials\":{\"type\":\"service_account\","
      "\"project_id\":\"p\",\"client_id\":\"c\",\"client_email\":\"a@b\",\"private_key_id\":\"k\",\"private_key\":\"-----BEGIN "
      "PRIVATE KEY-----\\nx\\n\",\"client_x509_cert_url\":\"https://www.googleapis.com/robot/v1/metadata/x509/a%40b\","
      "\"auth_uri\":\"https://accounts.google.com/o/oauth2/auth\",\"auth_provider_x509_cert_url\":\"https://"
      "www.googleapis.com/oauth2/v1/certs\",\"token_uri\":\"https://oauth2.googleapis.com/token\"},\"dialogflow\":{"
      "\"location\":\"us\",\"language\":\"en-US\",\"environmentId\":\"draft\"}}";
  const std::string json = "{\"id\":\"00000000-0000-0000-0000-000000000000\",\"name\":\"n\",\"messaging\":null,\"contact\":null,"
                           "\"commander\":" +
                           commander + ",\"auth\":{\"type\":\"\"}}";
  Tenant t;
  ASSERT_FALSE(t.UnmarshalJSON(json));
  ASSERT_TRUE(t.Commander.has_value());
  EXPECT_EQ(t.Commander->Credentials.ClientEmail, "a@b");
  EXPECT_EQ(*t.MarshalJSON(), json);
  Tenant nullCommander;
  ASSERT_FALSE(nullCommander.UnmarshalJSON("{\"commander\":null}"));
  EXPECT_FALSE(nullCommander.Commander.has_value());
}

// Each bad input must fail with error.json.unmarshal wrapping exactly one cause. The name and
// messaging set beforehand must survive.
TEST(Tenant, ReadFailuresLeaveTheRecordUnchanged) {
  struct Case {
    std::string json;
    bool recordCause;  // the JSONUnmarshalError wraps a record (nested reader) rather than a foreign failure
  } cases[] = {
      {"{\"id\":\"zz\"}", false},
      {"{\"id\":12}", false},
      {"{\"name\":[]}", false},
      {"{\"auth\":\"basic\"}", true},
      {"{\"auth\":{\"password\":1}}", true},
      {"{\"commander\":{\"type\":\"x\"}}", true},
      {"\"tenant\"", false},
      {"{\"messaging\":{", false},
  };
  for (const auto& c : cases) {
    Tenant t;
    t.Name = "kept";
    t.Messaging.text = "{\"k\":1}";
    core::Err err = t.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u);
    // Failures from the nested readers (auth and commander) arrive as error records. Failures of
    // id, name, the top-level type and parsing arrive as other errors.
    EXPECT_EQ(dynamic_cast<const errors::Error*>(Rec(err).Causes[0].get()) != nullptr, c.recordCause) << c.json;
    EXPECT_EQ(t.Name, "kept");
    EXPECT_EQ(t.Messaging.text, "{\"k\":1}");
  }
}

TEST(TenantAuth, OmitsEmptyCredentials) {
  TenantAuth a;
  a.Type = "oauth";
  EXPECT_EQ(*a.MarshalJSON(), "{\"type\":\"oauth\"}");
  a.Username = "me";
  EXPECT_EQ(*a.MarshalJSON(), "{\"type\":\"oauth\",\"username\":\"me\"}");
  a.Password = "pw&";
  EXPECT_EQ(*a.MarshalJSON(), "{\"type\":\"oauth\",\"username\":\"me\",\"password\":\"pw\\u0026\"}");
  TenantAuth back;
  ASSERT_FALSE(back.UnmarshalJSON(*a.MarshalJSON()));
  EXPECT_EQ(back, a);
}

TEST(TenantAuth, TextFormsHideThePassword) {
  Tenant t;
  t.Name = "acme";
  t.Messaging.text = "{\"token\":\"CHANNELTOKEN\"}";
  t.Authorization.Type = "basic";
  t.Authorization.Username = "admin";
  t.Authorization.Password = "hunter2";
  // Every verb, %+v and %#v included, must hide the password and the messaging token but still
  // show the username.
  for (const char* verb : {"%v", "%+v", "%#v", "%s"}) {
    std::string text = core::Sprintf(verb, t);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("CHANNELTOKEN"), std::string::npos) << text;
    EXPECT_NE(text.find("admin"), std::string::npos) << text;
  }
}
