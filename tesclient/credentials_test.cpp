#include "tesclient/credentials.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using tes::tesclient::GoogleCredentials;
using tes::tesclient::GoogleDialogFlow;

namespace {

const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr);
  static const errors::Error none;
  return r ? *r : none;
}

const std::string kKey = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n";

GoogleCredentials Complete() {
  GoogleCredentials c;
  c.ProjectID = "proj-1";
  c.ClientID = "1234567890";
  c.ClientEmail = "bot@proj-1.iam.gserviceaccount.com";
  c.PrivateKeyID = "abcdef0123";
  c.PrivateKey = kKey;
  return c;
}

}  // namespace

TEST(GoogleCredentials, WritesACompleteKeyFile) {
  GoogleCredentials c = Complete();
  auto json = c.MarshalJSON();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json,
            "{\"type\":\"service_account\",\"project_id\":\"proj-1\",\"client_id\":\"1234567890\","
            "\"client_email\":\"bot@proj-1.iam.gserviceaccount.com\",\"private_key_id\":\"abcdef0123\","
            "\"private_key\":\"-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\\n-----END PRIVATE "
            "KEY-----\\n\","
            "\"client_x509_cert_url\":\"https://www.googleapis.com/robot/v1/metadata/x509/"
            "bot%40proj-1.iam.gserviceaccount.com\","
            "\"auth_uri\":\"https://accounts.google.com/o/oauth2/auth\","
            "\"auth_provider_x509_cert_url\":\"https://www.googleapis.com/oauth2/v1/certs\","
            "\"token_uri\":\"https://oauth2.googleapis.com/token\"}");
}

TEST(GoogleCredentials, RoundTripIgnoresTheComputedAddresses) {
  GoogleCredentials c = Complete();
  std::string json = *c.MarshalJSON();
  GoogleCredentials back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back, c);
  // Address fields in the input are not taken: they are recomputed from the e-mail.
  GoogleCredentials other;
  ASSERT_FALSE(other.UnmarshalJSON(
      "{\"PROJECT_ID\":\"proj-1\",\"client_id\":\"1234567890\",\"client_email\":\"bot@proj-1.iam.gserviceaccount.com\","
      "\"private_key_id\":\"abcdef0123\",\"private_key\":\"-----BEGIN PRIVATE KEY-----\\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\\n-----END "
      "PRIVATE KEY-----\\n\",\"client_x509_cert_url\":\"https://elsewhere\",\"type\":\"other\"}"));
  EXPECT_EQ(other, c);
  EXPECT_NE(other.MarshalJSON()->find("x509/bot%40proj-1"), std::string::npos);
}

TEST(GoogleCredentials, ValidateCollectsEveryFailureInRuleOrder) {
  GoogleCredentials c = Complete();
  c.ProjectID.clear();
  c.ClientEmail = "no-at-sign";
  c.PrivateKey.clear();
  core::Err err = c.Validate();
  ASSERT_TRUE(err);
  const auto& rec = Rec(err);
  ASSERT_EQ(rec.Causes.size(), 3u);
  EXPECT_TRUE(errors::Is(rec.Causes[0], errors::ArgumentMissing));
  EXPECT_EQ(Rec(rec.Causes[0]).What, "project_id");
  EXPECT_TRUE(errors::Is(rec.Causes[1], errors::ArgumentInvalid));
  EXPECT_EQ(Rec(rec.Causes[1]).What, "client_email");
  EXPECT_EQ(Rec(rec.Causes[1]).Value, core::Value("no-at-sign"));
  EXPECT_TRUE(errors::Is(rec.Causes[2], errors::ArgumentMissing));
  EXPECT_EQ(Rec(rec.Causes[2]).What, "private_key");
}

TEST(GoogleCredentials, ValidateTable) {
  struct Case {
    const char* name;
    void (*change)(GoogleCredentials&);
    std::vector<std::pair<const errors::Error*, std::string>> want;
  } cases[] = {
      {"complete", [](GoogleCredentials&) {}, {}},
      {"empty", [](GoogleCredentials& c) { c = GoogleCredentials(); },
       {{&errors::ArgumentMissing, "project_id"},
        {&errors::ArgumentMissing, "client_id"},
        {&errors::ArgumentMissing, "client_email"},
        {&errors::ArgumentMissing, "private_key_id"},
        {&errors::ArgumentMissing, "private_key"}}},
      {"client id", [](GoogleCredentials& c) { c.ClientID.clear(); }, {{&errors::ArgumentMissing, "client_id"}}},
      {"key id", [](GoogleCredentials& c) { c.PrivateKeyID.clear(); }, {{&errors::ArgumentMissing, "private_key_id"}}},
      {"rsa key", [](GoogleCredentials& c) { c.PrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nabc\n"; },
       {{&errors::ArgumentInvalid, "private_key"}}},
      {"encrypted key", [](GoogleCredentials& c) { c.PrivateKey = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nabc\n"; },
       {{&errors::ArgumentInvalid, "private_key"}}},
      {"leading blank", [](GoogleCredentials& c) { c.PrivateKey = " " + kKey; },
       {{&errors::ArgumentInvalid, "private_key"}}},
  };
  for (const auto& c : cases) {
    GoogleCredentials creds = Complete();
    c.change(creds);
    core::Err err = creds.Validate();
    if (c.want.empty()) {
      EXPECT_FALSE(err) << c.name;
      continue;
    }
    ASSERT_TRUE(err) << c.name;
    const auto& rec = Rec(err);
    ASSERT_EQ(rec.Causes.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_TRUE(errors::Is(rec.Causes[i], *c.want[i].first)) << c.name;
      EXPECT_EQ(Rec(rec.Causes[i]).What, c.want[i].second) << c.name;
    }
  }
}

TEST(GoogleCredentials, PrivateKeyNeverShown) {
  GoogleCredentials c = Complete();
  c.PrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nSECRETSECRET\n";
  core::Err err = c.Validate();
  ASSERT_TRUE(err);
  const auto& invalid = Rec(Rec(err).Causes[0]);
  EXPECT_EQ(invalid.Value, core::Value("[REDACTED]"));
  EXPECT_EQ(err.Message().find("SECRETSECRET"), std::string::npos);
  EXPECT_NE(err.Message().find("[REDACTED]"), std::string::npos);
  EXPECT_EQ(core::Sprintf("%+v", err).find("SECRETSECRET"), std::string::npos);
  EXPECT_EQ(core::Sprintf("%#v", err).find("SECRETSECRET"), std::string::npos);
  std::string json;
  core::JsonWriter w(json);
  Rec(err).WriteJSON(w);
  EXPECT_EQ(json.find("SECRETSECRET"), std::string::npos);
  for (const char* verb : {"%v", "%+v", "%#v", "%s", "%q"}) {
    std::string text = core::Sprintf(verb, c);
    EXPECT_EQ(text.find("SECRETSECRET"), std::string::npos) << verb;
    EXPECT_NE(text.find("[REDACTED]"), std::string::npos) << verb << " " << text;
  }
  // Read failures do not show it either.
  GoogleCredentials target;
  core::Err read = target.UnmarshalJSON(
      "{\"project_id\":\"p\",\"client_id\":\"c\",\"client_email\":\"a@b\",\"private_key_id\":\"k\",\"private_key\":\"SECRETSECRET\"}");
  ASSERT_TRUE(read);
  EXPECT_EQ(core::Sprintf("%+v", read).find("SECRETSECRET"), std::string::npos);
  EXPECT_EQ(core::Sprintf("%#v", read).find("SECRETSECRET"), std::string::npos);
}

TEST(GoogleCredentials, ReadFailuresLeaveTheRecordUnchanged) {
  struct Case {
    const char* json;
    bool validation;  // a validation record inside, else a decoder failure
  } cases[] = {
      {"{\"project_id\":5}", false},
      {"[]", false},
      {"{", false},
      {"{}", true},
      {"null", true},
      {"{\"project_id\":\"p\",\"client_id\":\"c\",\"client_email\":\"nope\",\"private_key_id\":\"k\",\"private_key\":\"-----BEGIN PRIVATE KEY-----\"}",
       true},
  };
  for (const auto& c : cases) {
    GoogleCredentials target = Complete();
    core::Err err = target.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u);
    const auto* inner = dynamic_cast<const errors::Error*>(Rec(err).Causes[0].get());
    EXPECT_EQ(inner != nullptr && !inner->Causes.empty(), c.validation) << c.json;
    EXPECT_EQ(target, Complete()) << c.json;
  }
}

TEST(GoogleDialogFlow, DefaultsOnRead) {
  GoogleDialogFlow d;
  ASSERT_FALSE(d.UnmarshalJSON("{}"));
  EXPECT_EQ(d.Location, "us");
  EXPECT_EQ(d.Language, "en-US");
  EXPECT_EQ(d.EnvironmentID, "draft");
  EXPECT_EQ(d.UserID, "");
  EXPECT_EQ(*d.MarshalJSON(), "{\"location\":\"us\",\"language\":\"en-US\",\"environmentId\":\"draft\"}");
}

TEST(GoogleDialogFlow, KeepsGivenValues) {
  GoogleDialogFlow d;
  ASSERT_FALSE(d.UnmarshalJSON("{\"Location\":\"eu\",\"language\":\"fr-FR\",\"environmentID\":\"prod\",\"userId\":\"u<1>\"}"));
  EXPECT_EQ(d.Location, "eu");
  EXPECT_EQ(d.Language, "fr-FR");
  EXPECT_EQ(d.EnvironmentID, "prod");
  EXPECT_EQ(d.UserID, "u<1>");
  EXPECT_EQ(*d.MarshalJSON(), "{\"location\":\"eu\",\"language\":\"fr-FR\",\"environmentId\":\"prod\",\"userId\":\"u\\u003c1\\u003e\"}");
}

TEST(GoogleDialogFlow, ValidateFillsDefaultsAndNeverFails) {
  GoogleDialogFlow d;
  d.Language = "de-DE";
  EXPECT_FALSE(d.Validate());
  EXPECT_EQ(d.Location, "us");
  EXPECT_EQ(d.Language, "de-DE");
  EXPECT_EQ(d.EnvironmentID, "draft");
}

TEST(GoogleDialogFlow, ReadFailure) {
  GoogleDialogFlow d;
  d.Location = "kept";
  core::Err err = d.UnmarshalJSON("{\"location\":true}");
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError));
  EXPECT_EQ(d.Location, "kept");
}
