/*
 * Checks that Set and Merge keep the first value and drop nulls, that JSON encoding sorts keys by
 * byte and writes each special value kind its own way, the level helpers, and JSON decoding,
 * including that a failed decode leaves the record as it was.
 */
#include "logger/record.hpp"

#include <gtest/gtest.h>

#include "core/time.hpp"
#include "errors/error.hpp"
#include "errors/sentinels.hpp"

namespace tes::logger {
namespace {

// Stands in for a secret: the encoder must write its Redact() result, "***", and never the object
// itself.
class Secret final : public Redactable {
 public:
  core::Value Redact() const override { return core::Value("***"); }
};

TEST(Record, SetNeverReplacesNorStoresNull) {
  Record r;
  // Only "a" survives: the second "a" is ignored, and nullptr, the null Value and the empty Err
  // all count as null and are dropped, so the size is 1.
  r.Set("a", 1).Set("a", 2).Set("b", nullptr).Set("c", core::Value()).Set("d", core::Err());
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.Get("a").AsInt(), 1);
  EXPECT_TRUE(r.Get("b").IsNil());

  Record src;
  src.Set("a", 9).Set("z", "zz");
  r.Merge(src);
  EXPECT_EQ(r.Get("a").AsInt(), 1);
  EXPECT_EQ(r.Get("z").AsString(), "zz");
}

TEST(Record, EmptyEncodesAsNull) {
  Record r;
  EXPECT_EQ(r.MarshalJSON().value(), "null");
}

TEST(Record, MarshalSortsKeysAndEscapes) {
  Record nested;
  nested.Set("y", true).Set("x", 1.5);
  Record r;
  r.Set("zeta", "<a & b>")
      .Set("B", 3)
      .Set("alpha", Level::WARN)
      .Set("nested", nested)
      .Set("when", core::Time::Date(2022, 6, 30, 12, 34, 56, 500000000))
      .Set("calls", Deferred([] { return core::Value("deferred"); }))
      .Set("secret", std::shared_ptr<const Redactable>(std::make_shared<Secret>()))
      .Set("ratio", 0.1)
      .Set("err", core::PlainError("boom"));
  EXPECT_EQ(r.MarshalJSON().value(),
            R"({"B":3,"alpha":40,"calls":"deferred","err":"boom","nested":{"x":1.5,"y":true},"ratio":0.1,)"
            R"("secret":"***","when":"2022-06-30T12:34:56.5Z","zeta":"\u003ca \u0026 b\u003e"})");
}

TEST(Record, KeysInByteOrder) {
  Record r;
  // Byte order puts uppercase letters and '_' before lowercase ones and a prefix before its
  // extensions, so the order is "B", "_", "a", "aa", "ab", "b".
  r.Set("b", 1).Set("_", 1).Set("B", 1).Set("a", 1).Set("ab", 1).Set("aa", 1);
  EXPECT_EQ(r.MarshalJSON().value(), R"({"B":1,"_":1,"a":1,"aa":1,"ab":1,"b":1})");
}

TEST(Record, LevelValues) {
  Record r;
  r.Set("level", Level::ERROR);
  EXPECT_EQ(GetLevelFromRecord(r), Level::ERROR);
  Record other;
  other.Set("level", "ERROR");
  EXPECT_EQ(GetLevelFromRecord(other), Level::NEVER);
  EXPECT_EQ(GetLevelFromRecord(Record()), Level::NEVER);
  EXPECT_EQ(AsLevel(LevelValue(Level(70)))->value(), 70);
  EXPECT_FALSE(AsLevel(core::Value(30)).has_value());
}

TEST(Record, Unmarshal) {
  Record r;
  // Numbers come back as doubles, yet 1.0 re-encodes as "1"; the null under "e" is kept, though
  // Set would have dropped it.
  ASSERT_FALSE(r.UnmarshalJSON(R"({"a":1,"b":"x","c":{"d":[1,2]},"e":null})"));
  EXPECT_EQ(r.size(), 4u);
  EXPECT_EQ(r.Get("a").kind(), core::Value::Kind::Double);
  EXPECT_EQ(r.Get("a").AsDouble(), 1.0);
  EXPECT_EQ(r.Get("b").AsString(), "x");
  EXPECT_NE(r.Get("c").AsMap(), nullptr);
  EXPECT_EQ(r.MarshalJSON().value(), R"({"a":1,"b":"x","c":{"d":[1,2]},"e":null})");
}

TEST(Record, UnmarshalFailureLeavesRecordUnchanged) {
  Record r;
  r.Set("keep", 1);
  for (const char* bad : {"{", "[1,2]", "\"text\"", "{\"a\":}"}) {
    core::Err err = r.UnmarshalJSON(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError)) << bad;
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r.Get("keep").AsInt(), 1);
  }
}

}  // namespace
}  // namespace tes::logger
