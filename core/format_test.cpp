/*
 * Checks Sprintf output against fixed texts: verbs with flags and widths, the natural forms of
 * Value and Duration, and the %! markers for mismatched, missing, surplus or absent verbs.
 */
#include "core/format.hpp"

#include <gtest/gtest.h>

#include "core/duration.hpp"
#include "core/value.hpp"

using namespace tes::core;

TEST(Format, Verbs) {
  EXPECT_EQ(Sprintf("%s|%d|%t|%q|%v", "a", 42, true, "x\"y\n", 1.5), "a|42|true|\"x\\\"y\\n\"|1.5");
  // %05d puts the sign before the zeros and fills five columns, giving "-0042".
  EXPECT_EQ(Sprintf("%5d|%-5s|%05d|%x|%%", 42, "ab", -42, 255), "   42|ab   |-0042|ff|%");
  EXPECT_EQ(Sprintf("%v %v", Value(), Duration::Seconds(90)), "<nil> 1m30s");
  EXPECT_EQ(Sprintf("%#v", std::string("q")), "\"q\"");
  EXPECT_EQ(Sprintf("%v", 1e6), "1e+06");
  EXPECT_EQ(Sprintf("%v", 123456.0), "123456");
}

TEST(Format, MismatchesMissingAndExtra) {
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(Sprintf("%s", "a", 1), "a%!(EXTRA int=1)");
  EXPECT_EQ(Sprintf("100%"), "100%!(NOVERB)");
}
