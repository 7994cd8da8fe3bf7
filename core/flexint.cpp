/*
 * Moves FlexInt to and from JSON. Text is parsed as a document first; then the root's raw text,
 * with every double quote dropped, goes to ParseInt, and value changes only after that succeeds.
 */
#include "core/flexint.hpp"

#include "core/json.hpp"
#include "core/parseint.hpp"

namespace tes::core {

void FlexInt::WriteJSON(JsonWriter& w) const { w.Int(value); }

std::string FlexInt::MarshalJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

Err FlexInt::UnmarshalJSON(std::string_view json) {
  JsonDoc doc;
  if (Err err = doc.ParseView(json)) return err;
  return UnmarshalJSON(doc.Root());
}

Err FlexInt::UnmarshalJSON(const JsonValue& v) {
  std::string_view raw = v.Raw();
  std::string digits;
  digits.reserve(raw.size());
  for (char c : raw) {
    if (c != '"') digits.push_back(c);
  }
  Result<int64_t> n = ParseInt(digits);
  if (!n.ok()) return n.err();
  value = *n;
  return Err();
}

}  // namespace tes::core
