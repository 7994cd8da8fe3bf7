/*
 * Checks that FlexInt reads plain and quoted numbers, that a failed read keeps the old value, and
 * that it writes, decodes inside a struct and formats as an integer.
 */
#include "core/flexint.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"
#include "core/json.hpp"

using namespace tes::core;

TEST(FlexInt, ReadsNumbersAndQuotedNumbers) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"42", 42},
      {"\"42\"", 42},
      {"\"-7\"", -7},
      {"-7", -7},
      {"\"+3\"", 3},
      {"0", 0},
      {" 500 ", 500},
      {"\"9223372036854775807\"", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  // Both forms read alike. A leading +, whitespace around the JSON and both int64 limits are
  // accepted.
  for (const auto& c : cases) {
    FlexInt f(99);
    Err err = f.UnmarshalJSON(c.in);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(f.value, c.want) << c.in;
  }
}

TEST(FlexInt, ReadFailuresLeaveTheValue) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"4.0", "strconv.ParseInt: parsing \"4.0\": invalid syntax"},
      {"null", "strconv.ParseInt: parsing \"null\": invalid syntax"},
      {"\"\"", "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"\"4 \"", "strconv.ParseInt: parsing \"4 \": invalid syntax"},
      {"\"0x10\"", "strconv.ParseInt: parsing \"0x10\": invalid syntax"},
      {"\"1_000\"", "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"1e2", "strconv.ParseInt: parsing \"1e2\": invalid syntax"},
      {"true", "strconv.ParseInt: parsing \"true\": invalid syntax"},
      {"[1]", "strconv.ParseInt: parsing \"[1]\": invalid syntax"},
      {"\"-\"", "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"9223372036854775808", "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"\"-9223372036854775809\"", "strconv.ParseInt: parsing \"-9223372036854775809\": value out of range"},
      {"42x", "invalid character 'x' after top-level value"},
  };
  // Messages show the text after quote removal, so "4 " reports 4 with its space. 42x fails in the
  // JSON parse, before ParseInt is reached.
  for (const auto& c : cases) {
    // Starting from 99 lets each case check that a failed read leaves the value untouched.
    FlexInt f(99);
    Err err = f.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
    EXPECT_EQ(f.value, 99) << c.in;
  }
}

TEST(FlexInt, WritesAPlainNumber) {
  EXPECT_EQ(FlexInt(404).MarshalJSON(), "404");
  EXPECT_EQ(FlexInt(-7).MarshalJSON(), "-7");
  struct Doc {
    FlexInt status;
    Err UnmarshalJSON(const JsonValue& v) {
      Err first;
      DecodeField(v, "http_status", status, first);
      return first;
    }
  } doc;
  // The key differs from http_status only in letter case and still decodes, and the quoted 503 is
  // read as a number.
  ASSERT_FALSE(Unmarshal(R"({"HTTP_STATUS":"503"})", doc));
  EXPECT_EQ(doc.status, 503);
  // FlexInt formats as its integer under %d, %v and a width, so %5d of 42 gives three spaces then
  // 42.
  EXPECT_EQ(Sprintf("%d|%v|%5d", doc.status, doc.status, FlexInt(42)), "503|503|   42");
  // The implicit conversion lets a FlexInt be used directly as an int64_t.
  int64_t plain = doc.status;
  EXPECT_EQ(plain, 503);
}
