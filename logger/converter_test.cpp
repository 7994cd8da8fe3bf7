/*
 * Checks each converter's Convert against exact field values and JSON, and checks that ConvertView
 * on a view of the same record writes the identical line. Further tests check that converting
 * leaves the input record untouched, that LOG_CONVERTER picks the expected converter, and that the
 * redactor masks matches.
 */
#include "logger/converter.hpp"

#include <gtest/gtest.h>

#include "core/time.hpp"
#include "logger/record_view.hpp"
#include "logger/redactor.hpp"
#include "logger/testing.hpp"

namespace tes::logger {
namespace {

Record Default(Level level = Level::INFO) {
  Record r;
  r.Set("time", core::Time::Date(2022, 6, 30, 12, 34, 56, 789000000))
      .Set("level", level)
      .Set("msg", "hello <you>")
      .Set("name", "tes-cli")
      .Set("hostname", "box")
      .Set("pid", 42)
      .Set("topic", "main")
      .Set("scope", "main")
      .Set("v", 0);
  return r;
}

// The line a stream writes: the converter's fast path on a view.
std::string ViaView(const Converter& c, const Record& r) {
  detail::EntryList view;
  detail::ViewOf(r, view);
  detail::ConvertScratch scratch;
  c.ConvertView(view, scratch);
  std::string out;
  detail::AppendLineJSON(out, view);
  return out;
}

TEST(Converter, Bunyan) {
  Record in = Default();
  Record out = BunyanConverter().Convert(in);
  EXPECT_EQ(out.Get("time").AsString(), "2022-06-30T12:34:56Z");
  // Keys come out sorted, and under Bunyan the level stays the number 30.
  EXPECT_EQ(out.MarshalJSON().value(),
            R"({"hostname":"box","level":30,"msg":"hello \u003cyou\u003e","name":"tes-cli","pid":42,)"
            R"("scope":"main","time":"2022-06-30T12:34:56Z","topic":"main","v":0})");
  EXPECT_EQ(ViaView(BunyanConverter(), in), out.MarshalJSON().value());
  // Not a time: left alone.
  Record text;
  text.Set("time", "yesterday");
  EXPECT_EQ(BunyanConverter().Convert(text).Get("time").AsString(), "yesterday");
  // A time in another zone keeps its offset.
  Record zoned;
  // An offset of 7200 seconds gives "+02:00". The view path takes the uncached branch that nonzero
  // offsets use.
  zoned.Set("time", core::Time::Date(2022, 6, 30, 14, 34, 56, 0, 7200, "CEST"));
  EXPECT_EQ(BunyanConverter().Convert(zoned).Get("time").AsString(), "2022-06-30T14:34:56+02:00");
  EXPECT_EQ(ViaView(BunyanConverter(), zoned), R"({"time":"2022-06-30T14:34:56+02:00"})");
}

TEST(Converter, CloudWatch) {
  Record in = Default(Level::WARN);
  Record out = CloudWatchConverter().Convert(in);
  EXPECT_EQ(out.Get("level").AsString(), "WARN");
  EXPECT_EQ(out.Get("message").AsString(), "hello <you>");
  EXPECT_EQ(out.Get("time").AsString(), "2022-06-30T12:34:56Z");
  EXPECT_FALSE(out.Has("name"));
  EXPECT_FALSE(out.Has("msg"));
  EXPECT_FALSE(out.Has("v"));
  EXPECT_TRUE(out.Has("hostname"));
  EXPECT_EQ(ViaView(CloudWatchConverter(), in), out.MarshalJSON().value());

  // With no "msg" and no "level", both paths must write "message":null and set the level to
  // "INFO".
  Record bare;
  bare.Set("other", 1);
  Record b = CloudWatchConverter().Convert(bare);
  EXPECT_EQ(b.Get("level").AsString(), "INFO");
  EXPECT_TRUE(b.Has("message"));
  EXPECT_EQ(b.MarshalJSON().value(), R"({"level":"INFO","message":null,"other":1})");
  EXPECT_EQ(ViaView(CloudWatchConverter(), bare), b.MarshalJSON().value());

  Record textLevel;
  // Text that is not a level passes through unchanged.
  textLevel.Set("level", "custom");
  EXPECT_EQ(CloudWatchConverter().Convert(textLevel).Get("level").AsString(), "custom");
}

TEST(Converter, StackDriver) {
  Record in = Default(Level::WARN);
  Record out = StackDriverConverter().Convert(in);
  EXPECT_EQ(out.Get("severity").AsInt(), 400);
  EXPECT_FALSE(out.Has("level"));
  EXPECT_EQ(out.Get("message").AsString(), "hello <you>");
  EXPECT_NE(out.MarshalJSON().value().find(R"("severity":400)"), std::string::npos);
  EXPECT_EQ(ViaView(StackDriverConverter(), in), out.MarshalJSON().value());

  // 70 is not a named level and 0 is unset, so both fall to the default 200, while 255 maps to
  // 800.
  struct Case {
    int level;
    int severity;
  } cases[] = {{10, 100}, {20, 100}, {30, 200}, {40, 400}, {50, 500}, {60, 600}, {255, 800}, {70, 200}, {0, 200}};
  for (const auto& c : cases) {
    Record r = Default(Level(static_cast<uint8_t>(c.level)));
    EXPECT_EQ(StackDriverConverter().Convert(r).Get("severity").AsInt(), c.severity) << c.level;
    EXPECT_NE(ViaView(StackDriverConverter(), r).find("\"severity\":" + std::to_string(c.severity)), std::string::npos);
  }
  Record none;
  EXPECT_EQ(StackDriverConverter().Convert(none).Get("severity").AsInt(), 200);
}

TEST(Converter, InputLeftUnchanged) {
  // Convert and ConvertView both run on the same const record. Afterwards "time" must still hold a
  // time value rather than text, so neither path wrote into the input.
  const Record in = Default(Level::ERROR);
  const std::string before = in.MarshalJSON().value();
  for (const Converter* c : std::initializer_list<const Converter*>{new BunyanConverter, new CloudWatchConverter,
                                                                    new StackDriverConverter}) {
    (void)c->Convert(in);
    (void)ViaView(*c, in);
    delete c;
  }
  EXPECT_EQ(in.MarshalJSON().value(), before);
  EXPECT_NE(in.Find("time")->AsTime(), nullptr);
  EXPECT_EQ(GetLevelFromRecord(in), Level::ERROR);
  EXPECT_EQ(in.Get("msg").AsString(), "hello <you>");
}

TEST(Converter, FromEnvironment) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {{nullptr, "bunyan"},   {"", "bunyan"},         {"Bunyan", "bunyan"}, {"default", "bunyan"},
               {"xyz", "bunyan"},     {"AWS", "cloudwatch"},  {"cloudwatch", "cloudwatch"},
               {"Google", "google"},  {"gcp", "google"},      {"stackdriver", "google"}};
  for (const auto& c : cases) {
    testing::ScopedEnv e("LOG_CONVERTER", c.value);
    auto conv = GetConverterFromEnvironment();
    // The converter's kind is found by dynamic_cast. "Google" checks that matching ignores case,
    // and "xyz" checks that unknown text gives Bunyan.
    std::string got = dynamic_cast<const CloudWatchConverter*>(conv.get())    ? "cloudwatch"
                      : dynamic_cast<const StackDriverConverter*>(conv.get()) ? "google"
                      : dynamic_cast<const BunyanConverter*>(conv.get())      ? "bunyan"
                                                                              : "?";
    EXPECT_EQ(got, c.want) << (c.value ? c.value : "-");
  }
}

TEST(Redactor, MasksEveryMatch) {
  // Each match of the pattern becomes REDACTED. Text with no match comes back unchanged with ok
  // still true, a copy keeps working, and an unbalanced pattern fails to build.
  auto r = Redactor::New("[0-9]{4}").value();
  auto [text, ok] = r.Redact("card 1234 5678 end");
  EXPECT_EQ(text, "card REDACTED REDACTED end");
  EXPECT_TRUE(ok);
  auto [same, ok2] = r.Redact("nothing");
  EXPECT_EQ(same, "nothing");
  EXPECT_TRUE(ok2);
  Redactor copy = r;
  EXPECT_EQ(copy.Redact("0000").first, "REDACTED");
  EXPECT_FALSE(Redactor::New("(unclosed").ok());
}

}  // namespace
}  // namespace tes::logger
