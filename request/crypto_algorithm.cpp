/*
 * Converts CryptoAlgorithm between its number, its text name and JSON. String maps the known
 * values to names and anything else to "Unknown <n>". Formatting with %d prints the number. JSON
 * reading accepts only the exact names and falls back to NONE with an error.
 */
#include "request/crypto_algorithm.hpp"

#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::request {

std::string CryptoAlgorithm::String() const {
  switch (v_) {
    case 0:
      return "NONE";
    case 1:
      return "AESCTR";
    default:
      return core::Sprintf("Unknown %d", v_);
  }
}

void CryptoAlgorithm::Format(std::string& out, const core::FmtSpec& spec) const {
  // Only the 'd' verb prints the raw number; every other verb formats the name text with the given
  // width and flags.
  if (spec.verb == 'd') {
    core::FormatOne(out, core::MakeFmtArg(v_), spec);
    return;
  }
  core::FormatString(out, String(), spec);
}

std::string CryptoAlgorithm::MarshalJSON() const { return core::ToJSON(*this); }

void CryptoAlgorithm::WriteJSON(core::JsonWriter& w) const { w.String(String()); }

core::Result<CryptoAlgorithm> CryptoAlgorithmFromString(std::string_view text) {
  if (text == "NONE") return CryptoAlgorithm::NONE;
  if (text == "AESCTR") return CryptoAlgorithm::AESCTR;
  return core::Result<CryptoAlgorithm>(CryptoAlgorithm::NONE, errors::ArgumentInvalid.With("algorithm", std::string(text)));
}

core::Err CryptoAlgorithm::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err CryptoAlgorithm::UnmarshalJSON(const core::JsonValue& v) {
  // null reads as the empty text, which names no algorithm.
  if (!v.IsString() && !v.IsNull()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "string"));
  std::string text = v.IsNull() ? std::string() : v.Str();
  auto r = CryptoAlgorithmFromString(text);
  *this = r.value();
  if (r.err()) return errors::JSONUnmarshalError.Wrap(r.err());
  return core::Err();
}

}  // namespace tes::request
