/*
 * Checks Time and Timestamp against fixed expectations: RFC 3339 parsing, JSON written in UTC at
 * whole seconds, reads that keep the text's offset, failed reads that leave the value untouched,
 * day boundaries, 24-hour steps, comparisons, saturation, layouts and Timestamp milliseconds.
 * Tests that depend on the local zone build a ScopedTZ first, so that Local() and String() see
 * that zone, and the zone is restored when the test ends. Most cases are tables looped over, with
 * the input streamed into each failure message.
 */
#include "core/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/format.hpp"
#include "core/json.hpp"

using namespace tes::core;

namespace {

// Puts the process in a given local zone for one test, and back afterwards.
class ScopedTZ {
 public:
  // The old value is copied into a string before setenv, because setenv may invalidate the pointer
  // getenv returned; tzset makes the C library reread TZ, without which local conversions would
  // keep the previous zone.
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Restores or removes TZ and calls tzset again, so later tests do not run in this test's zone.
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset, so the destructor removes the variable instead of setting it to a
  // value.
  std::optional<std::string> old_;
};

// Central European time with its daylight-saving rules, written out so that no zone
// database is needed: summer time from the last Sunday of March 02:00 to the last Sunday
// of October 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// A parse failure is recorded as a non-fatal expectation carrying the text and the error message,
// and the test continues.
Time MustParse(std::string_view text) {
  Result<Time> r = Time::ParseRFC3339(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.err().Message();
  return r.value();
}

}  // namespace

// Unix(0) is not zero because IsZero needs sec_ to equal kZeroSec, the seconds of year 1, and not
// the epoch.
TEST(Time, ZeroTime) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.MarshalJSON(), "\"0001-01-01T00:00:00Z\"");
  EXPECT_EQ(zero.String(), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(zero.Location(), "UTC");
  EXPECT_EQ(zero.Date(), std::make_tuple(1, 1, 1));
  EXPECT_FALSE(Time::Unix(0).IsZero());
  // The clock cannot reach year 1: the earliest point it has stands in.
  EXPECT_EQ(zero.AsTime(), std::chrono::system_clock::time_point::min());
}

// 1656592496 seconds plus half a second gives 1656592496500000000 nanoseconds.
TEST(Time, AsTimeGivesTheClockValue) {
  Time t = Time::Unix(1656592496, 500000000);
  auto since = t.AsTime().time_since_epoch();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count(), 1656592496500000000);
}

// The offset is subtracted and the fraction is dropped, not rounded: .999 still writes :56, and
// 00:30+01:00 falls back across the year to 2021-12-31T23:30Z.
TEST(Time, WritesUTCAtWholeSeconds) {
  struct Case {
    const char* in;
    const char* json;
  } cases[] = {
      {"2022-06-30T12:34:56+02:00", "\"2022-06-30T10:34:56Z\""},
      {"2022-06-30T12:34:56.999Z", "\"2022-06-30T12:34:56Z\""},
      {"2022-01-01T00:30:00-01:00", "\"2022-01-01T01:30:00Z\""},
      {"2022-01-01T00:30:00+01:00", "\"2021-12-31T23:30:00Z\""},
      {"1970-01-01T00:00:00Z", "\"1970-01-01T00:00:00Z\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MustParse(c.in).MarshalJSON(), c.json) << c.in;
  }
}

// 7200 is +02:00 in seconds; an unnamed offset uses the offset as its abbreviation, so "+0200"
// shows twice. The second read reuses t to show that the offset resets to 0.
TEST(Time, ReadKeepsTheOffsetOfTheText) {
  Time t;
  ASSERT_FALSE(t.UnmarshalJSON("\"2022-06-30T12:34:56.5+02:00\""));
  EXPECT_EQ(t.Offset(), 7200);
  EXPECT_EQ(t.Clock(), std::make_tuple(12, 34, 56));
  EXPECT_EQ(t.Nanosecond(), 500000000);
  EXPECT_EQ(t.String(), "2022-06-30 12:34:56.5 +0200 +0200");
  EXPECT_EQ(t.UTC().String(), "2022-06-30 10:34:56.5 +0000 UTC");
  EXPECT_TRUE(t.Equal(MustParse("2022-06-30T10:34:56.5Z")));

  ASSERT_FALSE(t.UnmarshalJSON("\"2022-06-30T12:34:56Z\""));
  EXPECT_EQ(t.Offset(), 0);
  EXPECT_EQ(t.Location(), "UTC");
}

// An empty string, null and null with spaces around it all overwrite the earlier value with the
// zero time and report no error.
TEST(Time, ReadEmptyOrNullGivesZero) {
  for (const char* in : {"\"\"", "null", " null "}) {
    Time t = Time::Unix(1000);
    EXPECT_FALSE(t.UnmarshalJSON(in)) << in;
    EXPECT_TRUE(t.IsZero()) << in;
  }
}

// Each case starts from a copy of a time with a +01:00 offset; operator== also compares the
// offset, so a partly written value is caught.
TEST(Time, ReadFailuresLeaveTheValue) {
  struct Case {
    const char* in;
    const char* msg;  // empty: any message
  } cases[] = {
      {"5", "json: cannot unmarshal number 5 into value of type string"},
      {"true", "json: cannot unmarshal bool into value of type string"},
      {"{}", "json: cannot unmarshal object into value of type string"},
      {"\"2022-06-30\"", "parsing time \"2022-06-30\" as \"2006-01-02T15:04:05Z07:00\": cannot parse date"},
      {"\"2022-06-30T12:34:56\"", "parsing time \"2022-06-30T12:34:56\" as \"2006-01-02T15:04:05Z07:00\": missing time zone"},
      {"\"2022-13-01T00:00:00Z\"", "parsing time \"2022-13-01T00:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": month out of range"},
      {"\"2022-02-29T00:00:00Z\"", "parsing time \"2022-02-29T00:00:00Z\" as \"2006-01-02T15:04:05Z07:00\": day out of range"},
      {"\"2022-06-30T24:00:00Z\"", ""},
      {"\"2022-06-30T12:60:00Z\"", ""},
      {"\"2022-06-30T12:00:60Z\"", ""},
      {"\"2022-06-30T12:00:00.Z\"", ""},
      {"\"2022-06-30T12:00:00+2:00\"", ""},
      {"\"2022-06-30T12:00:00+25:00\"", ""},
      {"\"2022-06-30T12:00:00Zjunk\"", ""},
      {"\"2022-06-30 12:00:00Z\"", ""},
      {"\"+2022-06-30T12:00:00Z\"", ""},
      {"\"garbage\"", ""},
      {"\"2022-06-30T12:00:00Z", "unexpected end of JSON input"},
  };
  const Time before = MustParse("2001-02-03T04:05:06+01:00");
  for (const auto& c : cases) {
    Time t = before;
    Err err = t.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    // A non-empty message must match exactly; otherwise only the failure itself is checked.
    if (*c.msg) {
      EXPECT_EQ(err.Message(), c.msg) << c.in;
    }
    EXPECT_EQ(t, before) << c.in;
  }
}

TEST(Time, LeapDayAndFractionForms) {
  EXPECT_EQ(MustParse("2024-02-29T23:59:59Z").Date(), std::make_tuple(2024, 2, 29));
  EXPECT_EQ(MustParse("2022-06-30T12:34:56,25Z").Nanosecond(), 250000000);
  EXPECT_EQ(MustParse("2022-06-30T12:34:56.1234567891Z").Nanosecond(), 123456789);
  EXPECT_EQ(MustParse("2022-06-30T12:34:56.000000001Z").String(), "2022-06-30 12:34:56.000000001 +0000 UTC");
}

// The day is taken in the time's own zone: 01:00+02:00 is 23:00Z the day before, yet its
// boundaries stay on 06-30 at +0200.
TEST(Time, BeginAndEndOfDay) {
  struct Case {
    const char* in;
    const char* begin;
    const char* end;
  } cases[] = {
      {"2022-06-30T12:34:56.789Z", "2022-06-30 00:00:00 +0000 UTC", "2022-06-30 23:59:59 +0000 UTC"},
      {"2022-06-30T00:00:00Z", "2022-06-30 00:00:00 +0000 UTC", "2022-06-30 23:59:59 +0000 UTC"},
      {"2022-06-30T23:59:59.999999999Z", "2022-06-30 00:00:00 +0000 UTC", "2022-06-30 23:59:59 +0000 UTC"},
      {"2022-06-30T01:00:00+02:00", "2022-06-30 00:00:00 +0200 +0200", "2022-06-30 23:59:59 +0200 +0200"},
      {"2022-12-31T23:00:00-05:00", "2022-12-31 00:00:00 -0500 -0500", "2022-12-31 23:59:59 -0500 -0500"},
  };
  for (const auto& c : cases) {
    Time t = MustParse(c.in);
    EXPECT_EQ(t.BeginOfDay().String(), c.begin) << c.in;
    EXPECT_EQ(t.EndOfDay().String(), c.end) << c.in;
    EXPECT_EQ(t.EndOfDay().Nanosecond(), 0) << c.in;
  }
}

// The day begins at 00:00 CET (2022-03-26T23:00Z) and ends at 23:59:59 CEST
// (2022-03-27T21:59:59Z), 22h59m59s apart, because the day has only 23 hours.
TEST(Time, LocalDaysFollowDaylightSaving) {
  ScopedTZ tz(kBerlin);
  // 2022-03-27: clocks go from 02:00 CET to 03:00 CEST.
  Time noon = MustParse("2022-03-27T12:00:00+02:00").Local();
  EXPECT_TRUE(noon.IsLocal());
  EXPECT_EQ(noon.Location(), "Local");
  EXPECT_EQ(noon.String(), "2022-03-27 12:00:00 +0200 CEST");
  EXPECT_EQ(noon.BeginOfDay().String(), "2022-03-27 00:00:00 +0100 CET");
  EXPECT_EQ(noon.EndOfDay().String(), "2022-03-27 23:59:59 +0200 CEST");
  EXPECT_EQ(noon.EndOfDay().Sub(noon.BeginOfDay()), Duration::Hours(23) - Duration::Seconds(1) + Duration::Hours(0));
}

// A local time adds 24 real hours, so the wall clock shifts at a change: 12:00 CET becomes 13:00
// CEST in spring, and 12:00 CEST becomes 11:00 CET in autumn.
TEST(Time, TomorrowAndYesterdayAreExactly24Hours) {
  ScopedTZ tz(kBerlin);
  struct Case {
    const char* in;
    const char* tomorrow;
    const char* yesterday;
  } cases[] = {
      // Across the spring change: the wall clock moves by an hour.
      {"2022-03-26T12:00:00+01:00", "2022-03-27 13:00:00 +0200 CEST", "2022-03-25 12:00:00 +0100 CET"},
      // Across the autumn change.
      {"2022-10-29T12:00:00+02:00", "2022-10-30 11:00:00 +0100 CET", "2022-10-28 12:00:00 +0200 CEST"},
      {"2022-06-30T12:00:00+02:00", "2022-07-01 12:00:00 +0200 CEST", "2022-06-29 12:00:00 +0200 CEST"},
  };
  for (const auto& c : cases) {
    Time t = MustParse(c.in).Local();
    EXPECT_EQ(t.Tomorrow().Sub(t), Duration::Hours(24)) << c.in;
    EXPECT_EQ(t.Sub(t.Yesterday()), Duration::Hours(24)) << c.in;
    EXPECT_EQ(t.Tomorrow().String(), c.tomorrow) << c.in;
    EXPECT_EQ(t.Yesterday().String(), c.yesterday) << c.in;
  }
  // A time in a fixed zone keeps its offset.
  Time fixed = MustParse("2022-03-26T12:00:00+01:00");
  // Only a local time's offset follows the instant, so a fixed +01:00 time stays at +0100 across
  // the change date.
  EXPECT_EQ(fixed.Tomorrow().String(), "2022-03-27 12:00:00 +0100 +0100");
}

// Equal, After and Before look at the instant only; a and b differ in offset, so operator== would
// call them different.
TEST(Time, CompareInstantsNotZones) {
  Time a = MustParse("2022-06-30T12:00:00+02:00");
  Time b = MustParse("2022-06-30T10:00:00Z");
  Time c = MustParse("2022-06-30T10:00:00.000000001Z");
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a.After(b));
  EXPECT_FALSE(a.Before(b));
  EXPECT_TRUE(c.After(a));
  EXPECT_TRUE(a.Before(c));
  EXPECT_FALSE(a.Equal(c));
}

// 23:30 at -02:00 is 01:30Z the next day, so the UTC date moves to July 1.
TEST(Time, DateIsInTheTimesOwnZone) {
  Time t = MustParse("2022-06-30T23:30:00-02:00");
  EXPECT_EQ(t.Date(), std::make_tuple(2022, 6, 30));
  EXPECT_EQ(t.UTC().Date(), std::make_tuple(2022, 7, 1));
}

// The gap between year 1 and year 9999 exceeds the roughly 292 years int64 nanoseconds can hold,
// so Sub gives the limits. In the last case 10.000000005 s minus 8.00000001 s is 1.999999995 s.
TEST(Time, SubSaturates) {
  Time far = MustParse("9999-12-31T23:59:59Z");
  EXPECT_EQ(far.Sub(Time()), Duration(INT64_MAX));
  EXPECT_EQ(Time().Sub(far), Duration(INT64_MIN));
  EXPECT_EQ(Time::Unix(10, 5).Sub(Time::Unix(8, 10)), Duration(1999999995));
}

// 2022-06-03 is a Friday; _2 pads the day with a space, 3 gives the hour on a 12-hour clock
// without padding, and .000 keeps exactly three digits.
TEST(Time, FormatsWithLayouts) {
  Time t = MustParse("2022-06-03T15:04:05.123+02:00");
  EXPECT_EQ(t.Format("2006-01-02T15:04:05Z07:00"), "2022-06-03T15:04:05+02:00");
  EXPECT_EQ(t.Format("Mon Jan _2 3:04PM"), "Fri Jun  3 3:04PM");
  EXPECT_EQ(t.Format("15:04:05.000"), "15:04:05.123");
  EXPECT_EQ(t.RFC3339Nano(), "2022-06-03T15:04:05.123+02:00");
  EXPECT_EQ(Sprintf("%v", t.UTC()), "2022-06-03 13:04:05.123 +0000 UTC");
}

// A Time written as an object field goes through the same UTC whole-second form as MarshalJSON.
TEST(Time, WritesInsideRecords) {
  JsonWriter w;
  w.BeginObject();
  w.Field("expires", MustParse("2022-06-30T12:34:56+02:00"));
  w.EndObject();
  EXPECT_EQ(w.Take(), R"({"expires":"2022-06-30T10:34:56Z"})");
}

// The result truncates toward zero: -1 s plus 0.500000001 s is -0.499999999 s, giving -499 and not
// -500; 1999999 ns gives 1.
TEST(Timestamp, JSEpoch) {
  struct Case {
    Time t;
    int64_t ms;
  } cases[] = {
      {Time::Unix(1), 1000},
      {Time::Unix(0), 0},
      {Time::Unix(0, 1999999), 1},
      {Time::Unix(-1, 500000000), -500},
      {Time::Unix(-1, 500000001), -499},  // toward zero, not down
      {Time::Unix(-1, 0), -1000},
      {Time::UnixMilli(-1), -1},
      {Time::UnixMilli(1656592496123), 1656592496123},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Timestamp(c.t).JSEpoch(), c.ms) << c.t.String();
  }
}

// 999999 ns is under a millisecond, so Unix(2, 999999) writes 2000; ToJSON gives the same text as
// MarshalJSON.
TEST(Timestamp, WritesMilliseconds) {
  EXPECT_EQ(Timestamp(Time::Unix(1)).MarshalJSON(), "1000");
  EXPECT_EQ(Timestamp(Time::UnixMilli(-1500)).MarshalJSON(), "-1500");
  EXPECT_EQ(ToJSON(Timestamp(Time::Unix(2, 999999))), "2000");
}

// Bare and quoted numbers, a leading plus and spaces outside the quotes are accepted, across the
// full int64 range, and every read gives a local-zone time.
TEST(Timestamp, ReadsNumbersAndQuotedNumbers) {
  struct Case {
    const char* in;
    int64_t ms;
  } cases[] = {
      {"1000", 1000},
      {"\"1000\"", 1000},
      {" \"1000\" ", 1000},
      {"-1500", -1500},
      {"\"+5\"", 5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    Timestamp ts;
    ASSERT_FALSE(ts.UnmarshalJSON(c.in)) << c.in;
    EXPECT_EQ(ts.JSEpoch(), c.ms) << c.in;
    EXPECT_TRUE(ts.IsLocal()) << c.in;
  }
  Timestamp ts;
  ASSERT_FALSE(ts.UnmarshalJSON("\"1000\""));
  EXPECT_TRUE(ts.Equal(Time::Unix(1)));
}

// 1000 ms is 00:00:01Z and displays as 01:00:01 CET, yet it writes back as 1000 whatever the zone.
TEST(Timestamp, ReadsInTheLocalZone) {
  ScopedTZ tz(kBerlin);
  Timestamp ts;
  ASSERT_FALSE(ts.UnmarshalJSON("1000"));
  EXPECT_EQ(ts.String(), "1970-01-01 01:00:01 +0100 CET");
  EXPECT_EQ(ts.MarshalJSON(), "1000");
}

// Unlike Time, null and "" are errors here; the messages quote the text inside any quotes, one
// past INT64_MAX is out of range, and junk after the value is a JSON error.
TEST(Timestamp, ReadFailuresLeaveTheValue) {
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"null", "strconv.ParseInt: parsing \"null\": invalid syntax"},
      {"\"\"", "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"1.5", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"1e3", "strconv.ParseInt: parsing \"1e3\": invalid syntax"},
      {"true", "strconv.ParseInt: parsing \"true\": invalid syntax"},
      {"\"abc\"", "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"\"+-5\"", "strconv.ParseInt: parsing \"+-5\": invalid syntax"},
      {"\" 5\"", "strconv.ParseInt: parsing \" 5\": invalid syntax"},
      {"9223372036854775808", "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"[1]", "strconv.ParseInt: parsing \"[1]\": invalid syntax"},
      {"1000 x", "invalid character 'x' after top-level value"},
  };
  const Timestamp before(Time::Unix(42));
  for (const auto& c : cases) {
    Timestamp ts = before;
    Err err = ts.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.msg) << c.in;
    EXPECT_EQ(ts, before) << c.in;
  }
}
