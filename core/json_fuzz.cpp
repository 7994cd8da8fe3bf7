// Feeds arbitrary bytes to the JSON reader. A document read is walked value by value (raw
// text, decoded text, lookups), turned into a dynamic Value, formatted and written; the
// written text must read again and write the same text. The tape-less check and the
// shallow reads fail with the same text as the full read, and a shallow document walked
// piece by piece gives the same value; one checked only as it is read finds every fault
// when walked through.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/format.hpp"
#include "core/json.hpp"
#include "core/value.hpp"

using namespace tes::core;

namespace {

void Walk(const JsonValue& v, size_t& count) {
  ++count;
  (void)v.Raw();
  std::string tmp;
  (void)v.StrView(tmp);
  switch (v.type()) {
    case JsonType::Object:
      v.ForEachMember([&](JsonValue k, JsonValue e) {
        std::string key = k.Str();
        if (!v.FindExact(key)) __builtin_trap();
        if (!v.Find(key)) __builtin_trap();
        Walk(e, count);
      });
      (void)v.Find("type");
      break;
    case JsonType::Array:
      v.ForEachElement([&](JsonValue e) { Walk(e, count); });
      break;
    case JsonType::Number: {
      double d = 0;
      int64_t i = 0;
      (void)Decode(v, d);
      (void)Decode(v, i);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  JsonDoc doc;
  Err err = doc.ParseView(input);
  Err checked = ValidateJSON(input);
  if (bool(checked) != bool(err) || (err && checked.Message() != err.Message())) __builtin_trap();
  for (unsigned depth = 0; depth < 3; ++depth) {
    JsonDoc shallow;
    Err part = shallow.ParseViewShallow(input, depth);
    if (bool(part) != bool(err) || (err && part.Message() != err.Message())) __builtin_trap();
    if (!err && Value::FromJSON(shallow.Root()).ToJSON() != Value::FromJSON(doc.Root()).ToJSON()) __builtin_trap();
    // Checked only as read: a walk through everything finds any fault the full read finds.
    JsonDoc lazy;
    if (!lazy.ParseViewShallow(input, depth, JsonDoc::Deferral::CheckWhenRead)) {
      std::string walked = Value::FromJSON(lazy.Root()).ToJSON();
      if (lazy.HasUncheckedParts() != bool(err)) __builtin_trap();
      if (!err && walked != Value::FromJSON(doc.Root()).ToJSON()) __builtin_trap();
    } else if (!err) {
      __builtin_trap();
    }
  }
  if (err) return 0;
  size_t count = 0;
  Walk(doc.Root(), count);
  Value v = Value::FromJSON(doc.Root());
  (void)Sprintf("%v %+v %#v %q %s", v, v, v, v, v);
  std::string first = v.ToJSON();
  JsonDoc again;
  if (again.ParseView(first)) __builtin_trap();
  if (Value::FromJSON(again.Root()).ToJSON() != first) __builtin_trap();
  return 0;
}
