/*
 * Shared pieces of the destination readers and writers: the optional URL, the default topic and
 * the shaping of read failures into a single JSONUnmarshalError layer.
 */
#include "emitter/fields.hpp"

#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::emitter::fields {

core::Err DecodeURL(const core::JsonValue& v, std::optional<core::URL>& out) {
  if (v.IsNull()) {
    out.reset();
    return core::Err();
  }
  core::URL url;
  if (core::Err err = url.UnmarshalJSON(v)) return err;
  out = std::move(url);
  return core::Err();
}

void WriteURL(core::JsonWriter& w, const std::optional<core::URL>& url) {
  if (url) {
    w.String(url->String());
  } else {
    w.Null();
  }
}

std::string_view TopicOrDefault(const std::string& topic) {
  // The view refers to topic, so it is valid only while that string lives.
  return topic.empty() ? kDefaultTopic : std::string_view(topic);
}

core::Err DecodeFailure(const core::Err& err) {
  if (!err) return err;
  // An existing JSONUnmarshalError is returned as it is, so callers see one layer, not two.
  if (const auto* rec = dynamic_cast<const errors::Error*>(err.get()); rec && rec->ID == errors::JSONUnmarshalError.ID) {
    return err;
  }
  return errors::JSONUnmarshalError.Wrap(err);
}

core::Err WrongType(std::string_view found, std::string_view want) {
  return errors::JSONUnmarshalError.Wrap(errors::InvalidType.With(found, want));
}

}  // namespace tes::emitter::fields
