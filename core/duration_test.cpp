/*
 * Table tests for Duration: JSON reading from numbers and both string forms, failures that must
 * keep the old value, millisecond output, each parser on its own, and compact text that must parse
 * back to the same count. Every row runs through the same checks, with its input printed when one
 * fails.
 */
#include "core/duration.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"
#include "core/json.hpp"

using namespace tes::core;

namespace {

// A day of 24 hours; the ISO reader counts weeks, months and years as 7, 30 and 365 of these.
constexpr int64_t kDay = 24 * Duration::Hour;

}  // namespace

TEST(Duration, ReadsJSON) {
  // in is raw JSON text, so the string cases carry their own quotes and escapes.
  struct Case {
    const char* in;
    int64_t ns;
  } cases[] = {
      {"1500", 1500 * Duration::Millisecond},
      {"1.9", 1900000},
      {"-1.9", -1900000},
      {"0", 0},
      {"2.5e3", 2500 * Duration::Millisecond},
      {"0.0000001", 0},  // 0.1 ns, truncated
      {"-0.0000019", -1},
      {"1E3", Duration::Second},
      {"0.000001e3", 1000},
      {"123456789.123456789", 123456789123456},
      // Exact however large: no floating-point rounding on the way.
      {"7777777777771", 7777777777771000000},
      {"9223372036854.775807", INT64_MAX},
      {"-9223372036854.775808", INT64_MIN},
      {"-0", 0},
      {"\"PT1H30M\"", 90 * Duration::Minute},
      {"\"P1M\"", 30 * kDay},
      {"\"PT1M\"", Duration::Minute},
      {"\"P1Y2M3DT4H5M6S\"", 428 * kDay + 4 * Duration::Hour + 5 * Duration::Minute + 6 * Duration::Second},
      {"\"P2W\"", 14 * kDay},
      {"\"P1D1M\"", kDay + Duration::Minute},
      {"\"90m\"", 90 * Duration::Minute},
      {"\" PT5M\"", 5 * Duration::Minute},
      {"\"\\tPT5M\"", 5 * Duration::Minute},
      {"\"\u00a0PT5M\"", 5 * Duration::Minute},
      {"\"\u3000P1D\"", kDay},
      {"\"1h30m\"", 90 * Duration::Minute},
      {"\"300ms\"", 300 * Duration::Millisecond},
      {"\"-1.5s\"", -1500 * Duration::Millisecond},
      {"\"0\"", 0},
      {"\"PT1.5S\"", 0},  // the fraction stops the match
  };
  for (const auto& c : cases) {
    // Starting from a nonzero value shows that each success overwrites ns, including the cases
    // whose result is 0.
    Duration d(12345);
    Err err = d.UnmarshalJSON(c.in);
    // ASSERT leaves the test at the first failed read, so the EXPECT below never looks at a value
    // from a failed parse.
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(d.ns, c.ns) << c.in;
  }
}

TEST(Duration, ReadFailuresLeaveTheValue) {
  struct Case {
    const char* in;
    // msg is the exact error text, which pins the wording of each failure path: the JSON decoder,
    // the number conversion, both parsers and the ISO digit reader.
    const char* msg;
  } cases[] = {
      {"true", "Invalid Duration"},
      {"null", "Invalid Duration"},
      {"[1]", "Invalid Duration"},
      {"{\"a\":1}", "Invalid Duration"},
      {"\"5\"", "time: missing unit in duration \"5\""},
      {"\"\"", "time: invalid duration \"\""},
      {"\" 90m\"", "time: invalid duration \" 90m\""},  // the compact form is not trimmed
      {"\"90x\"", "time: unknown unit \"x\" in duration \"90x\""},
      {"\"P99999999999999999999D\"", "strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
      {"1e400", "json: cannot unmarshal number 1e400 into value of type float64"},
      {"1e300", "Invalid Duration"},
      {"9223372036854.775808", "Invalid Duration"},
      {"-9223372036854775808", "Invalid Duration"},
      {"\"1h", "unexpected end of JSON input"},
      {"", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    // 777 must survive every failure; "1e300" passes the double decode but its exact product needs
    // more than 19 digits, and "9223372036854.775808" is one nanosecond past INT64_MAX.
    Duration d(777);
    Err err = d.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
    EXPECT_EQ(d.ns, 777) << c.in;
  }
}

TEST(Duration, WritesWholeMilliseconds) {
  struct Case {
    Duration d;
    const char* json;
  } cases[] = {
      {Duration::Minutes(5), "300000"},
      {Duration::Seconds(90), "90000"},
      {Duration(1500000), "1"},
      {Duration(-1500000), "-1"},
      {Duration(999999), "0"},
      {Duration(INT64_MIN), "-9223372036854"},
  };
  // Output truncates toward zero to whole milliseconds, which is why INT64_MIN writes
  // -9223372036854 rather than a rounded value.
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.MarshalJSON(), c.json) << c.d.String();
  }
  // A Duration passed to Field appears in the same millisecond form inside an object.
  JsonWriter w;
  w.BeginObject();
  w.Field("purgeDelay", Duration::Hours(1));
  w.EndObject();
  EXPECT_EQ(w.Take(), R"({"purgeDelay":3600000})");
}

TEST(ParseDuration, ISO8601) {
  struct Case {
    const char* in;
    int64_t ns;
  } cases[] = {
      {"PT1H30M", 90 * Duration::Minute},
      {"P1M", 30 * kDay},
      {"PT1M", Duration::Minute},
      {"P1Y", 365 * kDay},
      {"P1Y2M3DT4H5M6S", 428 * kDay + 4 * Duration::Hour + 5 * Duration::Minute + 6 * Duration::Second},
      {"P2W", 14 * kDay},
      {"P1W1D", 8 * kDay},
      {"P1D1M", kDay + Duration::Minute},  // M after the days group is minutes
      {"P1M1M", 30 * kDay + Duration::Minute},
      {"PT10S", 10 * Duration::Second},
      {" PT5M", 5 * Duration::Minute},
      {"PT1.5S", 0},
      {"-P1D", kDay},  // the sign is not looked at
      {"P", 0},
      {"PT", 0},
      {"xxPT1Hyy", Duration::Hour},  // searched anywhere
      {"1hP1D", kDay},               // a P anywhere wins over the compact form
      {"P0001D", kDay},
      {"PT1S2H", Duration::Second},  // groups only in their fixed order
  };
  // Every row must succeed: the ISO reader accepts a P with no groups, ignores a leading sign and
  // stops at a fraction, so "PT1.5S" yields only the matched "PT", that is 0.
  for (const auto& c : cases) {
    Result<Duration> r = ParseDuration(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.err().Message();
    EXPECT_EQ(r->ns, c.ns) << c.in;
  }
}

TEST(ParseDuration, CompactAndErrors) {
  struct Case {
    const char* in;
    int64_t ns;
    const char* msg;  // null: success
  } cases[] = {
      {"90m", 90 * Duration::Minute, nullptr},
      {"10s", 10 * Duration::Second, nullptr},
      {"1.5h", 90 * Duration::Minute, nullptr},
      {"2h45m", 165 * Duration::Minute, nullptr},
      {"-3ms", -3 * Duration::Millisecond, nullptr},
      {"5", 0, "\"5\" is not an ISO8601 duration"},
      {"10", 0, "\"10\" is not an ISO8601 duration"},
      {"", 0, "\"\" is not an ISO8601 duration"},
      {"1d", 0, "\"1d\" is not an ISO8601 duration"},
      {"1xs", 0, "time: unknown unit \"xs\" in duration \"1xs\""},
      {"h", 0, "time: invalid duration \"h\""},
      {"P99999999999999999999Y", 0, "strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
  };
  // "1xs" ends in s and so gets the compact unknown-unit message, while "5", "10" and "1d" never
  // reach the compact parser and get the ISO message.
  for (const auto& c : cases) {
    Result<Duration> r = ParseDuration(c.in);
    // A null msg marks a success row; otherwise only the exact error text is compared.
    if (c.msg == nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.err().Message();
      EXPECT_EQ(r->ns, c.ns) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.err().Message(), c.msg) << c.in;
    }
  }
}

TEST(ParseCompactDuration, Syntax) {
  struct Case {
    const char* in;
    int64_t ns;
    const char* msg;  // null: success
  } cases[] = {
      {"0", 0, nullptr},
      {"-0", 0, nullptr},
      {"+0", 0, nullptr},
      {"300ms", 300 * Duration::Millisecond, nullptr},
      {"1.5h", 90 * Duration::Minute, nullptr},
      {"2h45m", 165 * Duration::Minute, nullptr},
      {"1h2m3s4ms5us6ns", Duration::Hour + 2 * Duration::Minute + 3 * Duration::Second + 4 * Duration::Millisecond +
                              5 * Duration::Microsecond + 6, nullptr},
      {"1\u00b5s", Duration::Microsecond, nullptr},  // micro sign
      {"1\u03bcs", Duration::Microsecond, nullptr},  // Greek mu
      {"+5s", 5 * Duration::Second, nullptr},
      {"-1.5s", -1500 * Duration::Millisecond, nullptr},
      {".5s", 500 * Duration::Millisecond, nullptr},
      {"5.s", 5 * Duration::Second, nullptr},
      {"1.0000000001s", Duration::Second, nullptr},
      {"0.3333333333333333333h", 1200 * Duration::Second, nullptr},
      {"9223372036854775807ns", INT64_MAX, nullptr},
      {"-9223372036854775808ns", INT64_MIN, nullptr},
      {"2562047h47m16.854775807s", INT64_MAX, nullptr},
      {"", 0, "time: invalid duration \"\""},
      {"-", 0, "time: invalid duration \"-\""},
      {".s", 0, "time: invalid duration \".s\""},
      {"3", 0, "time: missing unit in duration \"3\""},
      {"1d", 0, "time: unknown unit \"d\" in duration \"1d\""},
      {"1s ", 0, "time: unknown unit \"s \" in duration \"1s \""},
      {"s", 0, "time: invalid duration \"s\""},
      {"9223372036854775808ns", 0, "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", 0, "time: invalid duration \"3000000h\""},
      {"99999999999999999999ns", 0, "time: invalid duration \"99999999999999999999ns\""},
      {"1\xffs", 0, "time: unknown unit \"\\xffs\" in duration \"1\\xffs\""},
      {"1\n", 0, "time: unknown unit \"\\x0a\" in duration \"1\\x0a\""},
  };
  // Rows cover the sign, both micro spellings, a missing integer or fraction part, fraction digits
  // finer than a nanosecond and both ends of the int64_t range; "3000000h" fails because only
  // 2562047 whole hours fit.
  for (const auto& c : cases) {
    Result<Duration> r = ParseCompactDuration(c.in);
    if (c.msg == nullptr) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.err().Message();
      EXPECT_EQ(r->ns, c.ns) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.err().Message(), c.msg) << c.in;
    }
  }
}

TEST(Duration, String) {
  struct Case {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1500, "1.5\u00b5s"},
      {1000, "1\u00b5s"},
      {300 * Duration::Millisecond, "300ms"},
      {1500000, "1.5ms"},
      {Duration::Second, "1s"},
      {1500 * Duration::Millisecond, "1.5s"},
      {125 * Duration::Second, "2m5s"},
      {90 * Duration::Minute, "1h30m0s"},
      {Duration::Hour, "1h0m0s"},
      {Duration::Hour + 1, "1h0m0.000000001s"},
      {-1500 * Duration::Millisecond, "-1.5s"},
      {-1, "-1ns"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  // Each row also round-trips: the text String writes, including the negative extreme and the
  // micro sign, must parse back to the exact count, which ties the writer's units to the parser's.
  for (const auto& c : cases) {
    EXPECT_EQ(Duration(c.ns).String(), c.text) << c.ns;
    // The text reads back to the same duration.
    Result<Duration> back = ParseCompactDuration(c.text);
    // ASSERT keeps a failed parse from being dereferenced on the next line.
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back->ns, c.ns) << c.text;
  }
  // Both %v and %s print a Duration as its compact text.
  EXPECT_EQ(Sprintf("%v|%s", Duration::Seconds(90), Duration(1500)), "1m30s|1.5\u00b5s");
}
