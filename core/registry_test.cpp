/*
 * Tests TypeRegistry with small TypeCarrier records. It covers reading by the default and by
 * custom tags, the exact message and kind for each way a payload fails, and kinds written as
 * numbers. It also covers replacement on a later registration, reading elements of an already
 * parsed document, and many threads reading one const registry. Filled() builds a fresh registry
 * in each test, so no test sees another's registrations.
 */
#include "core/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tes::core;

namespace {

// Two kinds of record sharing one JSON shape, as notifier destinations do.
struct Hook : TypeCarrier {
  // The payload's "type" member is decoded into this field as ordinary data, so the kind tag also
  // reaches the record.
  std::string type = "hook";
  std::string url;
  std::string GetType() const override { return "hook"; }
  Err UnmarshalJSON(const JsonValue& v) {
    if (!v.IsObject()) return JsonTypeError(v, "core.Hook");
    Err first;
    DecodeField(v, "type", type, first);
    DecodeField(v, "url", url, first);
    return first;
  }
};

// This record checks no object shape and fails on an empty routingKey. That gives a record-level
// error which the registry passes back unchanged.
struct Pager : TypeCarrier {
  std::string kind;
  std::string routingKey;
  std::string GetType() const override { return "pager"; }
  Err UnmarshalJSON(const JsonValue& v) {
    Err first;
    DecodeField(v, "kind", kind, first);
    DecodeField(v, "routingKey", routingKey, first);
    // Set only when decoding succeeded, so a decode error stays the one reported.
    if (!first && routingKey.empty()) first = PlainError("routingKey is required");
    return first;
  }
};

// A kind named by a number.
struct Five : TypeCarrier {
  // Registered under "5", so both the JSON number 5 and the string "5" select it, because the kind
  // is raw text with its quotes stripped.
  std::string GetType() const override { return "5"; }
  Err UnmarshalJSON(const JsonValue&) { return Err(); }
};

// A second record type that claims the name "hook".
struct OtherHook : TypeCarrier {
  // Shares Hook's name, so adding it after Hook overwrites Hook's reader.
  std::string GetType() const override { return "hook"; }
  Err UnmarshalJSON(const JsonValue&) { return Err(); }
};

// Add returns the registry, so registrations chain.
TypeRegistry Filled() {
  TypeRegistry reg;
  reg.Add(Hook{}, Pager{}).Add<Five>();
  return reg;
}

}  // namespace

TEST(TypeRegistry, ReadsTheRegisteredType) {
  TypeRegistry reg = Filled();
  // Names come from the map in std::less order, so the digit name sorts before the letters.
  EXPECT_EQ(reg.Names(), (std::vector<std::string>{"5", "hook", "pager"}));

  // Member order does not matter, and Hook's reader ignores unknown members such as "extra".
  auto r = reg.UnmarshalJSON(R"({"url":"http://h","type":"hook","extra":1})");
  ASSERT_TRUE(r.ok()) << r.err().Message();
  auto* hook = dynamic_cast<Hook*>(r->get());
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->url, "http://h");
  EXPECT_EQ(hook->type, "hook");

  auto p = reg.UnmarshalJSON(R"({"type":"pager","routingKey":"abc"})");
  ASSERT_TRUE(p.ok()) << p.err().Message();
  ASSERT_NE(dynamic_cast<Pager*>(p->get()), nullptr);
  EXPECT_EQ((*p)->GetType(), "pager");

  // Each reading gives a fresh record.
  auto again = reg.UnmarshalJSON(R"({"type":"hook"})");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(dynamic_cast<Hook*>(again->get())->url, "");
  // ReadAs builds a new object on each read, so the pointers differ and the earlier url is not
  // carried over.
  EXPECT_NE(again->get(), r->get());
}

TEST(TypeRegistry, Errors) {
  TypeRegistry reg = Filled();
  // Each case pairs a payload with the exact message expected.
  struct Case {
    const char* payload;
    const char* msg;
  } cases[] = {
      {R"({"url":"x"})", "Missing JSON Property \"type\""},
      {R"({"type":""})", "Missing JSON Property \"type\""},
      // Only the surrounding quotes go: the raw text "\"\"" leaves \"\ .
      {R"({"type":"\"\""})", R"(Unsupported Type "\"\")"},
      {R"({"Type":"hook"})", "Missing JSON Property \"type\""},  // names are exact
      {"null", "Missing JSON Property \"type\""},
      {"{}", "Missing JSON Property \"type\""},
      {R"({"type":"Hook"})", "Unsupported Type \"Hook\""},
      {R"({"type":"slack"})", "Unsupported Type \"slack\""},
      {R"({"type":"h\u006fok"})", "Unsupported Type \"h\\u006fok\""},  // escapes stay as written
      {R"({"type":6})", "Unsupported Type \"6\""},
      {R"({"type":true})", "Unsupported Type \"true\""},
      {R"({"type":null})", "Unsupported Type \"null\""},
      {R"({"type":"pager"})", "routingKey is required"},
      {R"({"type":"hook","url":5})", "json: cannot unmarshal number 5 into value of type string"},
      {R"([{"type":"hook"}])", "json: cannot unmarshal array into value of type map[string]json.RawMessage"},
      {R"("hook")", "json: cannot unmarshal string into value of type map[string]json.RawMessage"},
      {"not json", "invalid character 'o' in literal null (expecting 'u')"},
      {"", "unexpected end of JSON input"},
      {R"({"type":"hook")", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto r = reg.UnmarshalJSON(c.payload);
    ASSERT_FALSE(r.ok()) << c.payload;
    EXPECT_EQ(r.err().Message(), c.msg) << c.payload;
    // A failed result still dereferences to a null record, and this is checked for every case.
    EXPECT_EQ(*r, nullptr) << c.payload;
  }
  // The registry's own failures are plain errors; a record's failure comes back as it was.
  EXPECT_TRUE(reg.UnmarshalJSON("{}").err()->IsPlain());
  // An unknown kind is also a failure of the registry itself, so it is plain.
  EXPECT_TRUE(reg.UnmarshalJSON(R"({"type":"x"})").err()->IsPlain());
  // The record's decode error keeps its own kind rather than being wrapped.
  EXPECT_EQ(reg.UnmarshalJSON(R"({"type":"hook","url":5})").err()->Kind(), "json.UnmarshalTypeError");
}

TEST(TypeRegistry, NumberKind) {
  TypeRegistry reg = Filled();
  // The raw text of the number is 5, with no quotes to strip, so it matches the name "5".
  auto r = reg.UnmarshalJSON(R"({"type":5})");
  ASSERT_TRUE(r.ok()) << r.err().Message();
  EXPECT_NE(dynamic_cast<Five*>(r->get()), nullptr);
  EXPECT_TRUE(reg.UnmarshalJSON(R"({"type":"5"})").ok());
}

TEST(TypeRegistry, Tags) {
  TypeRegistry reg = Filled();
  struct Case {
    const char* payload;
    std::initializer_list<std::string_view> tags;
    const char* want;  // GetType() of the record, or the error message
  } cases[] = {
      // The later tag in the list wins when both are present.
      {R"({"kind":"hook","type":"pager","routingKey":"k"})", {"kind", "type"}, "pager"},
      {R"({"kind":"hook","type":"pager","routingKey":"k"})", {"type", "kind"}, "hook"},
      {R"({"kind":"hook"})", {"kind", "type"}, "hook"},
      {R"({"type":"hook"})", {"kind", "type"}, "hook"},
      {R"({"type":"hook"})", {"kind"}, "Missing JSON Property \"type\""},
      {R"({"kind":"pager","routingKey":"k"})", {"kind"}, "pager"},
      // A later tag present with an empty value still overrides.
      {R"({"kind":"hook","type":""})", {"kind", "type"}, "Missing JSON Property \"type\""},
  };
  for (const auto& c : cases) {
    // Here the tags are passed explicitly, and got holds either a kind or a message, so one
    // comparison covers both outcomes.
    auto r = reg.UnmarshalJSON(c.payload, c.tags);
    std::string got = r.ok() ? (*r)->GetType() : r.err().Message();
    EXPECT_EQ(got, c.want) << c.payload;
  }
  // Goes through the vector overload, which copies the strings to views before Read.
  auto dyn = reg.UnmarshalJSON(R"({"kind":"hook"})", std::vector<std::string>{"kind"});
  ASSERT_TRUE(dyn.ok());
}

TEST(TypeRegistry, LaterRegistrationReplaces) {
  TypeRegistry reg = Filled();
  // Add with a name already present replaces the map entry.
  reg.Add(OtherHook{});
  auto r = reg.UnmarshalJSON(R"({"type":"hook"})");
  ASSERT_TRUE(r.ok());
  EXPECT_NE(dynamic_cast<OtherHook*>(r->get()), nullptr);
  EXPECT_TRUE(reg.Has("hook"));
  EXPECT_FALSE(reg.Has("slack"));
}

TEST(TypeRegistry, ReadsElementsOfAParsedDocument) {
  TypeRegistry reg = Filled();
  JsonDoc doc;
  ASSERT_FALSE(doc.Parse(R"([{"type":"hook","url":"a"},{"type":"pager","routingKey":"k"},{"type":"nope"}])"));
  std::vector<std::string> got;
  // Each element is read through the JsonValue overload without parsing again, and a bad element
  // yields its own error without stopping the rest.
  doc.Root().ForEachElement([&](JsonValue e) {
    auto r = reg.UnmarshalJSON(e);
    got.push_back(r.ok() ? (*r)->GetType() : r.err().Message());
  });
  EXPECT_EQ(got, (std::vector<std::string>{"hook", "pager", "Unsupported Type \"nope\""}));
}

TEST(TypeRegistry, ReadsFromManyThreads) {
  // Four threads of 200 reads each share one const registry, and all 800 reads are expected to
  // succeed.
  const TypeRegistry reg = Filled();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (reg.UnmarshalJSON(R"({"type":"hook","url":"x"})").ok()) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 800);
}
