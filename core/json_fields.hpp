#pragma once
// Reading several members of a JSON object in one pass over its members, with the lookup
// rule of JsonValue::Find for each key: an exact match first (the last of duplicates), else
// the first match without regard to letter case. Records with many members read faster
// this way than with one Find per key.
//
//   auto f = FindFields<3>(obj, {"id", "name", "auth"});
//   if (f[0].valid()) ...     // an absent member is an invalid JsonValue
#include <array>
#include <cstddef>
#include <string_view>

#include "core/err.hpp"
#include "core/json.hpp"

namespace tes::core {

// True when a and b are equal without regard to ASCII letter case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

template <size_t N>
std::array<JsonValue, N> FindFields(const JsonValue& obj, const std::array<std::string_view, N>& keys) {
  std::array<JsonValue, N> exact{};
  std::array<JsonValue, N> folded{};
  if (!obj.valid() || !obj.IsObject()) return exact;
  std::string tmp;
  obj.ForEachMember([&](JsonValue key, JsonValue value) {
    std::string_view k = key.StrView(tmp);
    for (size_t i = 0; i < N; ++i) {
      if (k.size() != keys[i].size()) continue;
      if (k == keys[i]) {
        exact[i] = value;
      } else if (!folded[i].valid() && EqualFoldASCII(k, keys[i])) {
        folded[i] = value;
      }
    }
  });
  for (size_t i = 0; i < N; ++i) {
    if (!exact[i].valid()) exact[i] = folded[i];
  }
  return exact;
}

// Decodes a member found by FindFields, when present, into out; keeps the first failure.
template <class T>
void DecodeFound(const JsonValue& member, T& out, Err& first) {
  if (!member.valid()) return;
  Err err = Decode(member, out);
  if (err && !first) first = err;
}

}  // namespace tes::core
