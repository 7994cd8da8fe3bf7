/*
 * Checks the environment readers against tables of values. Each case sets or clears one process
 * variable through ScopedEnv, then compares the reader's result with the expected value or
 * fallback.
 */
#include "core/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tes::core;

namespace {

constexpr const char* kVar = "TES_CORE_ENV_TEST";

// Sets the test variable (or unsets it for null) for one check.
class ScopedEnv {
 public:
  // A non-null value overwrites any existing setting (third argument 1), while null unsets, so the
  // unset and empty-string cases stay distinct.
  explicit ScopedEnv(const char* value) {
    if (value) {
      setenv(kVar, value, 1);
    } else {
      unsetenv(kVar);
    }
  }
  // Unsets on scope exit so no value carries into the next case or test.
  ~ScopedEnv() { unsetenv(kVar); }
};

}  // namespace

TEST(Env, GetEnvAsString) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {nullptr, "fallback"},
      {"", "fallback"},
      {"value", "value"},
      {" ", " "},
  };
  for (const auto& c : cases) {
    // Built inside the loop body so each case sets and clears the variable exactly once.
    ScopedEnv env(c.value);
    EXPECT_EQ(GetEnvAsString(kVar, "fallback"), c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(Env, GetEnvAsBool) {
  struct Case {
    const char* value;
    bool fallback;
    bool want;
  } cases[] = {
      {nullptr, true, true},   {nullptr, false, false}, {"", true, true},      {"", false, false},
      {"TRUE", false, true},   {"true", false, true},   {"True", false, true}, {"1", false, true},
      {"on", false, true},     {"ON", false, true},     {"yes", false, true},  {"YeS", false, true},
      {"no", true, false},     {"0", true, false},      {"off", true, false},  {"false", true, false},
      {"e", false, true},      {"rue", false, true},    {"1on", false, true},  {"1onyestrue", false, true},
      {"yes ", true, false},   {"enabled", true, false}, {"2", true, false},   {"truex", true, false},
  };
  // The table includes bare fragments such as e and rue, which read as true because any piece of
  // 1onyestrue matches. It also includes yes with a trailing space, which does not match.
  for (const auto& c : cases) {
    ScopedEnv env(c.value);
    EXPECT_EQ(GetEnvAsBool(kVar, c.fallback), c.want)
        << (c.value ? c.value : "(unset)") << " fallback " << c.fallback;
  }
}

TEST(Env, GetEnvAsDuration) {
  const Duration fallback = Duration::Minutes(7);
  struct Case {
    const char* value;
    Duration want;
  } cases[] = {
      {nullptr, fallback},
      {"", fallback},
      {"10s", Duration::Seconds(10)},
      {"10", fallback},
      {"PT10S", Duration::Seconds(10)},
      {"1h30m", Duration::Minutes(90)},
      {"P1D", Duration::Hours(24)},
      {"10x", fallback},
      {"abc", fallback},
      {"P99999999999999999999D", fallback},
  };
  // A unit is required: a bare 10 and the unknown suffix x fall back, as does the twenty-digit day
  // count, while P1D reads as 24 hours.
  for (const auto& c : cases) {
    ScopedEnv env(c.value);
    EXPECT_EQ(GetEnvAsDuration(kVar, fallback), c.want) << (c.value ? c.value : "(unset)");
  }
}
