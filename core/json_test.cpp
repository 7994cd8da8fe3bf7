#include "core/json.hpp"

#include <gtest/gtest.h>

#include "core/value.hpp"

using namespace tes::core;

TEST(JsonWriter, EscapesHtmlAndLineSeparators) {
  JsonWriter w;
  w.String("a<b>&c\u2028\u2029\"\\\n\x01");
  EXPECT_EQ(w.Take(), "\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\\\"\\\\\\n\\u0001\"");
}

TEST(JsonReader, RawAndCaseInsensitiveLookup) {
  JsonDoc doc;
  ASSERT_FALSE(doc.Parse(R"({"Name":"x","name":"y","Other": {"a" : [1, 2.5e3]}})"));
  auto root = doc.Root();
  EXPECT_EQ(root.Find("name")->Str(), "y");
  EXPECT_EQ(root.Find("NAME")->Str(), "x");
  EXPECT_EQ(root.Find("other")->Raw(), R"({"a" : [1, 2.5e3]})");
  EXPECT_FALSE(root.Find("missing"));
}

TEST(JsonReader, SyntaxErrors) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    Err err = doc.Parse(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
  }
}

TEST(Value, RoundTripAndForms) {
  JsonDoc doc;
  ASSERT_FALSE(doc.Parse(R"({"b":[1,"x",true,null],"a":1.5})"));
  Value v = Value::FromJSON(doc.Root());
  EXPECT_EQ(v.ToJSON(), R"({"a":1.5,"b":[1,"x",true,null]})");
  EXPECT_EQ(v.String(), "map[a:1.5 b:[1 x true <nil>]]");
}

TEST(JsonReader, InvalidUTF8ReadsAsReplacement) {
  struct Case {
    const char* in;
    const char* decoded;
  } cases[] = {
      {"\"a\xff" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},                                    // valid stays
      {"\"\xC3\"", "\xEF\xBF\xBD"},                                    // cut short
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // an encoded surrogate
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // overlong
      {"\"\\ud800x\"", "\xEF\xBF\xBDx"},                               // lone surrogate escape
      {"\"\\n\xff\"", "\n\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    ASSERT_FALSE(doc.Parse(c.in)) << c.in;
    EXPECT_EQ(doc.Root().Str(), c.decoded) << c.in;
    EXPECT_EQ(doc.Root().Raw(), c.in) << c.in;  // the raw text stays verbatim
  }
  JsonDoc doc;
  ASSERT_FALSE(doc.Parse("{\"k\xff\":1}"));
  EXPECT_TRUE(doc.Root().Find("k\xEF\xBF\xBD"));
}
