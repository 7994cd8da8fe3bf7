// Feeds arbitrary bytes to a type registry holding records made of the core values. The
// first byte picks the kind tags; the rest is the payload. Nothing may fault, and a record
// read must report the kind it was registered under.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.hpp"
#include "core/flexint.hpp"
#include "core/registry.hpp"
#include "core/time.hpp"
#include "core/url.hpp"

using namespace tes::core;

namespace {

struct Hook : TypeCarrier {
  std::string type;
  URL url;
  Duration delay;
  std::vector<std::string> tags;
  std::string GetType() const override { return "hook"; }
  Err UnmarshalJSON(const JsonValue& v) {
    if (!v.IsObject()) return JsonTypeError(v, "Hook");
    Err first;
    DecodeField(v, "type", type, first);
    DecodeField(v, "url", url, first);
    DecodeField(v, "delay", delay, first);
    DecodeField(v, "tags", tags, first);
    return first;
  }
};

struct Stamp : TypeCarrier {
  Time at;
  Timestamp ts;
  FlexInt code;
  std::string GetType() const override { return "7"; }
  Err UnmarshalJSON(const JsonValue& v) {
    if (!v.IsObject()) return JsonTypeError(v, "Stamp");
    Err first;
    DecodeField(v, "at", at, first);
    DecodeField(v, "ts", ts, first);
    DecodeField(v, "code", code, first);
    return first;
  }
};

const TypeRegistry& Registry() {
  static const TypeRegistry reg = [] {
    TypeRegistry r;
    r.Add(Hook{}, Stamp{});
    return r;
  }();
  return reg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto read = [&]() -> Result<TypeRegistry::Record> {
    switch (data[0] % 3) {
      case 0:
        return Registry().UnmarshalJSON(payload);
      case 1:
        return Registry().UnmarshalJSON(payload, {"kind", "type"});
      default:
        return Registry().UnmarshalJSON(payload, std::vector<std::string>{"kind"});
    }
  };
  Result<TypeRegistry::Record> r = read();
  if (r.ok()) {
    if (!*r) __builtin_trap();
    std::string kind = (*r)->GetType();
    if (kind != "hook" && kind != "7") __builtin_trap();
  } else if (*r) {
    __builtin_trap();
  }
  return 0;
}
