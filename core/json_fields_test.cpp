/*
 * Checks that FindFields picks the same member as JsonValue::Find for every listed case (plain
 * keys, case folding, duplicates, escaped keys, near misses and non-objects), and that DecodeFound
 * decodes only present members while keeping the first decode failure.
 */
#include "core/json_fields.hpp"

#include <gtest/gtest.h>

using namespace tes::core;

TEST(FindFields, SameRuleAsFind) {
  struct Case {
    const char* json;
    const char* key;
    const char* want;  // raw text of the value found; nullptr for none
  } cases[] = {
      {"{\"id\":1,\"name\":2}", "id", "1"},
      {"{\"ID\":1}", "id", "1"},
      {"{\"Id\":1,\"id\":2}", "id", "2"},
      {"{\"id\":1,\"ID\":2}", "id", "1"},
      {"{\"ID\":1,\"iD\":2}", "id", "1"},
      {"{\"id\":1,\"id\":3}", "id", "3"},
      {"{\"i\\u0064\":7}", "id", "7"},
      {"{\"idx\":1}", "id", nullptr},
      {"[]", "id", nullptr},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    ASSERT_FALSE(doc.ParseView(c.json));
    // The second key never appears in any case, so f[1] must stay invalid each time, showing that
    // one key's match does not spill into another slot.
    auto f = FindFields<2>(doc.Root(), {c.key, "other"});
    auto find = doc.Root().Find(c.key);
    if (c.want == nullptr) {
      EXPECT_FALSE(f[0].valid()) << c.json;
      EXPECT_FALSE(find.has_value()) << c.json;
    } else {
      ASSERT_TRUE(f[0].valid()) << c.json;
      EXPECT_EQ(f[0].Raw(), c.want) << c.json;
      EXPECT_EQ(find->Raw(), c.want) << c.json;
    }
    EXPECT_FALSE(f[1].valid());
  }
}

TEST(FindFields, DecodeFoundKeepsTheFirstFailure) {
  JsonDoc doc;
  ASSERT_FALSE(doc.ParseView("{\"a\":\"x\",\"b\":1,\"c\":true}"));
  auto f = FindFields<4>(doc.Root(), {"a", "b", "c", "d"});
  std::string a, b, d = "kept";
  bool c = false;
  Err first;
  DecodeFound(f[0], a, first);
  // The number 1 into a string sets first; c still decodes afterwards, and the absent d keeps its
  // value.
  DecodeFound(f[1], b, first);
  DecodeFound(f[2], c, first);
  DecodeFound(f[3], d, first);
  EXPECT_EQ(a, "x");
  EXPECT_TRUE(c);
  EXPECT_EQ(d, "kept");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Message(), "json: cannot unmarshal number 1 into value of type string");
}
