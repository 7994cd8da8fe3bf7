#include "tesclient/commander.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "errors/sentinels.hpp"

using namespace tes;
using tes::tesclient::Commander;

namespace {

const errors::Error& Rec(const core::Err& e) {
  const auto* r = dynamic_cast<const errors::Error*>(e.get());
  EXPECT_NE(r, nullptr);
  static const errors::Error none;
  return r ? *r : none;
}

Commander Sample() {
  Commander c;
  c.ID = *core::UUID::Parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  c.Credentials.ProjectID = "proj";
  c.Credentials.ClientID = "42";
  c.Credentials.ClientEmail = "bot@proj.iam.gserviceaccount.com";
  c.Credentials.PrivateKeyID = "kid";
  c.Credentials.PrivateKey = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  c.DialogFlow.Location = "eu";
  c.DialogFlow.Language = "en-GB";
  c.DialogFlow.EnvironmentID = "prod";
  c.DialogFlow.UserID = "user-1";
  return c;
}

const char* kCredentials =
    "{\"project_id\":\"proj\",\"client_id\":\"42\",\"client_email\":\"bot@proj.iam.gserviceaccount.com\","
    "\"private_key_id\":\"kid\",\"private_key\":\"-----BEGIN PRIVATE KEY-----\\nAAAA\\n-----END PRIVATE KEY-----\\n\"}";

}  // namespace

TEST(Commander, TypeAndWrittenForm) {
  Commander c = Sample();
  EXPECT_EQ(c.GetType(), "commander");
  std::string json = *c.MarshalJSON();
  EXPECT_EQ(json.rfind("{\"type\":\"commander\",\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"credentials\":{\"type\":"
                       "\"service_account\",",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find("},\"dialogflow\":{\"location\":\"eu\",\"language\":\"en-GB\",\"environmentId\":\"prod\",\"userId\":"
                      "\"user-1\"}}"),
            std::string::npos)
      << json;
  Commander none;
  none.Credentials = c.Credentials;
  EXPECT_NE(none.MarshalJSON()->find("\"id\":\"00000000-0000-0000-0000-000000000000\""), std::string::npos);
}

TEST(Commander, RoundTrip) {
  Commander c = Sample();
  Commander back;
  ASSERT_FALSE(back.UnmarshalJSON(*c.MarshalJSON()));
  EXPECT_EQ(back, c);
}

TEST(Commander, ReadsDefaultsAndAnEmptyID) {
  Commander c;
  std::string json = std::string("{\"type\":\"commander\",\"id\":\"\",\"credentials\":") + kCredentials + ",\"dialogflow\":{}}";
  ASSERT_FALSE(c.UnmarshalJSON(json));
  EXPECT_TRUE(c.ID.IsNil());
  EXPECT_EQ(c.DialogFlow.Location, "us");
  EXPECT_EQ(c.DialogFlow.Language, "en-US");
  EXPECT_EQ(c.DialogFlow.EnvironmentID, "draft");
  EXPECT_EQ(c.Credentials.ProjectID, "proj");
}

TEST(Commander, ReadFailures) {
  struct Case {
    std::string json;
    const errors::Error* cause;  // the cause inside the JSONUnmarshalError, nullptr for a decoder failure
    std::string what;
    core::Value value;
  } cases[] = {
      {"{\"id\":\"\"}", &errors::InvalidType, "type", core::Value("")},
      {"{\"type\":\"Commander\"}", &errors::InvalidType, "type", core::Value("Commander")},
      {"{\"type\":\"slack\"}", &errors::InvalidType, "type", core::Value("slack")},
      {std::string("{\"type\":\"commander\",\"id\":\"not-a-uuid\",\"credentials\":") + kCredentials + "}", nullptr, "",
       core::Value()},
      {"{\"type\":\"commander\",\"id\":7}", nullptr, "", core::Value()},
      {"{\"type\":\"commander\",\"credentials\":{}}", &errors::JSONUnmarshalError, "", core::Value()},
      {"{\"type\":\"commander\"}", &errors::JSONUnmarshalError, "", core::Value()},
      {"{\"type\":\"commander\",\"credentials\":null}", &errors::JSONUnmarshalError, "", core::Value()},
      {"{\"type\":\"commander\",\"dialogflow\":[]}", &errors::JSONUnmarshalError, "", core::Value()},
      {"[1,2]", nullptr, "", core::Value()},
      {"{\"type\":", nullptr, "", core::Value()},
  };
  for (const auto& c : cases) {
    Commander target = Sample();
    core::Err err = target.UnmarshalJSON(c.json);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(Rec(err).ID, "error.json.unmarshal") << c.json;
    ASSERT_EQ(Rec(err).Causes.size(), 1u) << c.json;
    const core::Err& cause = Rec(err).Causes[0];
    const auto* rec = dynamic_cast<const errors::Error*>(cause.get());
    if (c.cause == nullptr) {
      EXPECT_EQ(rec, nullptr) << c.json << ": " << err.Message();
    } else {
      ASSERT_NE(rec, nullptr) << c.json;
      EXPECT_EQ(rec->ID, c.cause->ID) << c.json;
      if (!c.what.empty()) {
        EXPECT_EQ(rec->What, c.what);
        EXPECT_EQ(rec->Value, c.value);
      }
    }
    EXPECT_EQ(target, Sample()) << c.json;
  }
}

TEST(Commander, AbsentDialogflowGetsItsDefaults) {
  Commander c;
  ASSERT_FALSE(c.UnmarshalJSON(std::string("{\"type\":\"commander\",\"credentials\":") + kCredentials + "}"));
  EXPECT_EQ(c.DialogFlow.Location, "us");
  EXPECT_EQ(c.DialogFlow.Language, "en-US");
  EXPECT_EQ(c.DialogFlow.EnvironmentID, "draft");
}

TEST(Commander, TextFormsHideThePrivateKey) {
  Commander c = Sample();
  c.Credentials.PrivateKey = "-----BEGIN PRIVATE KEY-----\nTOPSECRET\n";
  for (const char* verb : {"%v", "%+v", "%#v", "%s"}) {
    std::string text = core::Sprintf(verb, c);
    EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
    EXPECT_NE(text.find("0f8fad5b"), std::string::npos) << text;
  }
}
