/*
 * Checks that Box acts as an optional value that owns its contents: a copy is independent,
 * assignment copies the value, and equality compares contents, or emptiness on both sides.
 */
#include "core/box.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tes::core {

TEST(Box, BehavesLikeAnOptionalValue) {
  Box<std::string> empty;
  EXPECT_FALSE(empty.has_value());
  EXPECT_FALSE(empty);
  EXPECT_THROW((void)empty.value(), std::bad_optional_access);

  Box<std::string> a = std::string("x");
  Box<std::string> b = a;  // a copy owns its own value
  b->append("y");
  EXPECT_EQ(*a, "x");
  EXPECT_EQ(*b, "xy");
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == empty);
  EXPECT_TRUE(empty == Box<std::string>(std::nullopt));

  Box<std::string> moved = std::move(b);
  EXPECT_EQ(*moved, "x");
  moved = std::nullopt;
  EXPECT_FALSE(moved.has_value());
  // emplace forwards its arguments to the string constructor, so (3, 'z') builds three 'z'
  // characters.
  EXPECT_EQ(moved.emplace(3, 'z'), "zzz");
  moved.reset();
  EXPECT_FALSE(moved);
}

}  // namespace tes::core
