/*
 * Checks level names, stepping, filtering, parsing and the environment default, including the edge
 * values of the 8-bit range.
 */
#include "logger/level.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"
#include "logger/testing.hpp"

namespace tes::logger {
namespace {

// This object is constructed once at namespace scope, before any test in this file runs.
testing::ClearLoggerEnvironment clear_env;

TEST(Level, Names) {
  struct Case {
    int value;
    const char* name;
  } cases[] = {{0, "UNSET"}, {1, "NEVER"}, {9, "NEVER"},  {10, "TRACE"}, {15, "TRACE"}, {20, "DEBUG"},
               {30, "INFO"}, {40, "WARN"}, {50, "ERROR"}, {60, "FATAL"}, {61, "ALWAYS"}, {70, "ALWAYS"},
               {255, "ALWAYS"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Level(static_cast<uint8_t>(c.value)).String(), c.name) << c.value;
  }
  EXPECT_EQ(core::Sprintf("%s %v %d", Level::WARN, Level::INFO, Level::ERROR), "WARN INFO 50");
}

TEST(Level, NextAndPrevious) {
  EXPECT_EQ(Level::FATAL.Next().value(), 70);
  // Only 255 is pinned going up, so NEVER (1) steps to 11, a legal unnamed value.
  EXPECT_EQ(Level::NEVER.Next().value(), 11);
  EXPECT_EQ(Level::ALWAYS.Next(), Level::ALWAYS);
  EXPECT_EQ(Level::NEVER.Previous(), Level::NEVER);
  EXPECT_EQ(Level::TRACE.Previous(), Level::UNSET);
  // Only 1 is pinned going down, so UNSET (0) wraps in 8 bits: 0 - 10 gives 246.
  EXPECT_EQ(Level::UNSET.Previous().value(), 246);
  EXPECT_EQ(Level::INFO.Next(), Level::WARN);
}

// Rows read level, filter and expected result. Levels 0 and 1 are never written, even under
// ALWAYS. A filter of 70 passes ALWAYS (255) but not FATAL (60), because unnamed filters compare
// numerically.
TEST(Level, ShouldWrite) {
  struct Case {
    Level level, filter;
    bool want;
  } cases[] = {
      {Level::NEVER, Level::UNSET, false}, {Level::UNSET, Level::ALWAYS, false}, {Level::TRACE, Level::UNSET, true},
      {Level::TRACE, Level::ALWAYS, true}, {Level::FATAL, Level::NEVER, false},  {Level::INFO, Level::INFO, true},
      {Level::DEBUG, Level::INFO, false},  {Level::ALWAYS, Level(70), true},     {Level::FATAL, Level(70), false},
      {Level(11), Level::NEVER, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.level.ShouldWrite(c.filter), c.want) << c.level.value() << " " << c.filter.value();
  }
}

TEST(Level, Parse) {
  EXPECT_EQ(ParseLevel("info"), Level::INFO);
  EXPECT_EQ(ParseLevel("Warn"), Level::WARN);
  EXPECT_EQ(ParseLevel("ALWAYS"), Level::ALWAYS);
  EXPECT_EQ(ParseLevel("unset"), Level::UNSET);
  EXPECT_EQ(ParseLevel(""), Level::NEVER);
  EXPECT_EQ(ParseLevel("verbose"), Level::NEVER);
}

// An empty LOG_LEVEL parses to NEVER and still wins over DEBUG=1. DEBUG counts only when it is
// exactly "1", so "true" leaves INFO.
TEST(Level, FromEnvironment) {
  struct Case {
    const char* log_level;
    const char* debug;
    Level want;
  } cases[] = {
      {nullptr, nullptr, Level::INFO}, {"warn", nullptr, Level::WARN}, {"", nullptr, Level::NEVER},
      {"xyz", "1", Level::NEVER},      {nullptr, "1", Level::DEBUG},   {nullptr, "true", Level::INFO},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv a("LOG_LEVEL", c.log_level);
    testing::ScopedEnv b("DEBUG", c.debug);
    EXPECT_EQ(GetLevelFromEnvironment(), c.want) << (c.log_level ? c.log_level : "-") << (c.debug ? c.debug : "-");
  }
}

}  // namespace
}  // namespace tes::logger
