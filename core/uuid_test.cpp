#include "core/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

using tes::core::UUID;

TEST(UUID, NewIsVersion4AndCanonical) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    UUID u = UUID::New();
    std::string s = u.String();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << s;
    EXPECT_TRUE(seen.insert(s).second);
    auto back = UUID::Parse(s);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, u);
  }
}

TEST(UUID, ParseForms) {
  const std::string canon = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  for (std::string text : {canon, std::string("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), "{" + canon + "}",
                           "urn:uuid:" + canon, std::string("6ba7b8109dad11d180b400c04fd430c8")}) {
    auto u = UUID::Parse(text);
    ASSERT_TRUE(u.ok()) << text << ": " << u.err().Message();
    EXPECT_EQ(u->String(), canon);
  }
}

TEST(UUID, ParseFailures) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "invalid UUID length: 0"},
      {"abc", "invalid UUID length: 3"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format"},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format"},
      {"(6ba7b810-9dad-11d1-80b4-00c04fd430c8)", "invalid UUID format"},
      {"urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urn:uuix:\""},
  };
  for (const auto& c : cases) {
    auto u = UUID::Parse(c.text);
    ASSERT_FALSE(u.ok()) << c.text;
    EXPECT_EQ(u.err().Message(), c.message);
  }
}

TEST(UUID, NilAndOrder) {
  UUID zero;
  EXPECT_TRUE(zero.IsNil());
  EXPECT_EQ(zero.String(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(UUID::New().IsNil());
}
