#pragma once
// Reading and writing pieces shared by the destination records.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "core/url.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::emitter::fields {

constexpr std::string_view kDefaultTopic = "default";

// "URL": a JSON string (the empty string gives an empty URL) or null (no URL).
core::Err DecodeURL(const core::JsonValue& v, std::optional<core::URL>& out);
// The URL's text, or null when there is none.
void WriteURL(core::JsonWriter& w, const std::optional<core::URL>& url);
// The topic as written: "default" when empty.
std::string_view TopicOrDefault(const std::string& topic);

// A decoding failure as the readers report it: a JSONUnmarshalError stays as it is, any
// other failure is wrapped in one.
core::Err DecodeFailure(const core::Err& err);
// The failure for a record whose "type" is not its own: InvalidType (what the type found,
// value the expected one) inside a JSONUnmarshalError.
core::Err WrongType(std::string_view found, std::string_view want);

// Reads the members every destination has ("type", "id", "topic") and lets extra read the
// record's own ones (given as found by FindFields after the three common keys); gives the
// decoding failure, if any, as DecodeFailure does.
template <size_t N, class F>
core::Err DecodeCommon(const core::JsonValue& v, const std::array<std::string_view, N>& keys, std::string& type,
                       std::string& id, std::string& topic, F&& extra);

}  // namespace tes::emitter::fields

#include "core/json.hpp"
#include "core/json_fields.hpp"

namespace tes::emitter::fields {

template <size_t N, class F>
core::Err DecodeCommon(const core::JsonValue& v, const std::array<std::string_view, N>& keys, std::string& type,
                       std::string& id, std::string& topic, F&& extra) {
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return DecodeFailure(core::JsonTypeError(v, "object"));
  core::Err first;
  auto f = core::FindFields<N>(v, keys);
  core::DecodeFound(f[0], type, first);
  core::DecodeFound(f[1], id, first);
  core::DecodeFound(f[2], topic, first);
  extra(f, first);
  return DecodeFailure(first);
}

}  // namespace tes::emitter::fields
