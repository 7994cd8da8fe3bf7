/*
 * Unit tests for the JSON writer and reader: escaping of risky characters at any position, exact
 * and case-insensitive lookup, syntax error messages shared by the full, tape-less and shallow
 * reads, piece-by-piece reading of shallow documents, invalid UTF-8 replaced on decoding while raw
 * text stays verbatim, exact number conversion and number formatting.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>

#include "core/value.hpp"

using namespace tes::core;

TEST(JsonWriter, EscapesHtmlAndLineSeparators) {
  JsonWriter w;
  w.String("a<b>&c\u2028\u2029\"\\\n\x01");
  EXPECT_EQ(w.Take(), "\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\\\"\\\\\\n\\u0001\"");
}

TEST(JsonReader, RawAndCaseInsensitiveLookup) {
  JsonDoc doc;
  // "name" matches exactly and gives "y"; "NAME" has no exact match, so the first case-insensitive
  // one, "Name", gives "x". Raw keeps the spacing inside "Other" as written.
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
    // The checks that keep no tape, or only part of one, fail alike.
    EXPECT_EQ(ValidateJSON(c.in).Message(), c.msg) << c.in;
    JsonDoc shallow;
    // Depth 0 defers the root itself, yet each failure still matches the full read's message.
    Err part = shallow.ParseViewShallow(c.in, 0);
    ASSERT_TRUE(part) << c.in;
    EXPECT_EQ(part.Message(), c.msg) << c.in;
  }
  // A syntax error deep inside a list that is not put on the tape is still found.
  JsonDoc doc;
  // Depth 1 tapes the root and defers "list"; the fault sits two levels inside it and is still
  // found, because deferred contents are checked while reading unless CheckWhenRead is asked for.
  EXPECT_EQ(doc.ParseViewShallow(R"({"list":[{"a":1},{"a":[1 2]}]})", 1).Message(),
            "invalid character '2' after array element");
}

TEST(JsonReader, ShallowDocumentsReadTheirListsPieceByPiece) {
  const std::string text = R"({"n":1,"list":[{"a":[1,2]},"s",{"b":{"c":null}},[]],"obj":{"k":[true]}})";
  JsonDoc full, shallow;
  ASSERT_FALSE(full.ParseView(text));
  ASSERT_FALSE(shallow.ParseViewShallow(text, 1));
  auto root = shallow.Root();
  EXPECT_FALSE(root.Deferred());
  EXPECT_EQ(root.Find("n")->Raw(), "1");

  auto list = *root.Find("list");
  EXPECT_TRUE(list.Deferred());
  EXPECT_EQ(list.Size(), 4u);  // known without reading the elements in
  EXPECT_EQ(list.Raw(), full.Root().Find("list")->Raw());
  // Elements refuses deferred containers, so their elements are reached only through
  // ForEachElement.
  EXPECT_TRUE(list.Elements().empty());
  std::vector<std::string> raws;
  list.ForEachElement([&](JsonValue e) {
    EXPECT_FALSE(e.Deferred());  // each element comes whole
    raws.push_back(std::string(e.Raw()));
    if (e.IsObject() && e.Find("a")) {
      EXPECT_EQ(e.Find("a")->Size(), 2u);
    }
  });
  EXPECT_EQ(raws, (std::vector<std::string>{R"({"a":[1,2]})", R"("s")", R"({"b":{"c":null}})", "[]"}));

  auto obj = *root.Find("obj");
  EXPECT_TRUE(obj.Deferred());
  EXPECT_FALSE(obj.Find("k"));  // lookups need the whole value
  JsonDoc holder;
  // Expanded parses obj's raw text into holder, whose tape is complete, so Find works on the
  // result.
  auto whole = Expanded(obj, holder);
  EXPECT_FALSE(whole.Deferred());
  EXPECT_EQ(whole.Find("k")->Raw(), "[true]");
  obj.ForEachMember([&](JsonValue k, JsonValue v) {
    EXPECT_EQ(k.Str(), "k");
    EXPECT_EQ(v.Size(), 1u);
  });

  // Read through the piecemeal walks, both tapes give the same value.
  EXPECT_EQ(Value::FromJSON(shallow.Root()).ToJSON(), Value::FromJSON(full.Root()).ToJSON());

  // A decoder that walks its lists reads a shallow document like a full one.
  struct List {
    std::vector<std::vector<int64_t>> data;
    Err UnmarshalJSON(const JsonValue& v) {
      Err first;
      DecodeField(v, "data", data, first);
      return first;
    }
  } a, b;
  const std::string lists = R"({"data":[[1,2],[],[3]],"other":{"x":1}})";
  ASSERT_FALSE(Unmarshal(lists, a));
  // At depth 1 "data" is deferred, yet decoding it gives the same nested lists as the full read.
  ASSERT_FALSE(UnmarshalShallow(lists, 1, b));
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(b.data.size(), 3u);
}

TEST(Value, RoundTripAndForms) {
  JsonDoc doc;
  ASSERT_FALSE(doc.Parse(R"({"b":[1,"x",true,null],"a":1.5})"));
  Value v = Value::FromJSON(doc.Root());
  // Keys come out sorted, a before b, whatever their order in the text, and null prints as <nil>
  // in the String form.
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
  // A key with a bad byte is found under its decoded form, with U+FFFD in that byte's place.
  EXPECT_TRUE(doc.Root().Find("k\xEF\xBF\xBD"));
}

TEST(JsonReader, NumbersReadExactly) {
  // The short path and the general one agree with the correctly rounded value.
  const char* cases[] = {"0",     "-0",        "0.1",   "1.5e3",  "4.35",      "123456789012345", "1234567890123456789",
                         "1e22",  "1e23",      "1e-22", "9.007199254740993", "0.000001", "-2.5E-3", "1e308",
                         "5e-324", "123.456e10", "0.3333333333333333"};
  for (const char* c : cases) {
    JsonDoc doc;
    ASSERT_FALSE(doc.Parse(c)) << c;
    double got = 0;
    ASSERT_FALSE(Decode(doc.Root(), got)) << c;
    double want = 0;
    std::string_view t(c);
    std::from_chars(t.data(), t.data() + t.size(), want);
    // Bits are compared with memcmp, so -0 and 0 would count as different results.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c;
  }
}

TEST(JsonWriter, EscapesAtEveryPositionOfLongTexts) {
  // Long texts take the sixteen-byte scan: a special byte anywhere must still be escaped.
  for (size_t at = 0; at < 40; ++at) {
    for (char special : {'<', '"', '\n', '&'}) {
      std::string text(40, 'a');
      text[at] = special;
      std::string want = "\"" + std::string(at, 'a');
      want += special == '<' ? "\\u003c" : special == '"' ? "\\\"" : special == '\n' ? "\\n" : "\\u0026";
      want += std::string(39 - at, 'a') + "\"";
      std::string out;
      JsonWriter::AppendEscaped(out, text);
      EXPECT_EQ(out, want) << at;
      // And it reads back.
      JsonDoc doc;
      ASSERT_FALSE(doc.Parse(out)) << at;
      EXPECT_EQ(doc.Root().Str(), text) << at;
    }
  }
  std::string utf8 = std::string(20, 'x') + "\xC3\xA9\xE2\x80\xA8" + std::string(20, 'y') + "\xFF";
  std::string out;
  JsonWriter::AppendEscaped(out, utf8);
  // The valid two-byte sequence passes unchanged, U+2028 is written as an escape and the lone 0xFF
  // becomes U+FFFD.
  EXPECT_EQ(out, "\"" + std::string(20, 'x') + "\xC3\xA9\\u2028" + std::string(20, 'y') + "\xEF\xBF\xBD\"");
}

TEST(JsonWriter, WholeNumbersAndFractions) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {{4711, "4711"}, {-0.0, "-0"}, {0, "0"}, {1.5, "1.5"}, {-12345678901234.0, "-12345678901234"},
               {1e21, "1e+21"}, {1e-7, "1e-7"}, {9007199254740993.0, "9007199254740992"}};
  for (const auto& c : cases) {
    JsonWriter w;
    // 9007199254740993 has no exact double; the literal rounds to 9007199254740992, which is what
    // gets written, and 1e21 switches to exponent form.
    w.Double(c.d);
    EXPECT_EQ(w.Take(), c.text) << c.d;
  }
}
