/*
 * Writes a Discord destination as JSON and reads one back through the shared field helpers.
 */
#include "emitter/discord.hpp"

#include "core/json.hpp"
#include "emitter/fields.hpp"

namespace tes::emitter {

void Discord::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", kType);
  w.Key("URL");
  fields::WriteURL(w, URL);
  w.Field("id", ID);
  w.Field("topic", fields::TopicOrDefault(Topic));
  w.EndObject();
}

core::Err Discord::UnmarshalJSON(const core::JsonValue& v) {
  std::string type;
  // Decoding goes into a scratch record, so any failure leaves this one unchanged.
  Discord in;
  std::array<std::string_view, 4> keys = {"type", "id", "topic", "URL"};
  core::Err err = fields::DecodeCommon(v, keys, type, in.ID, in.Topic, [&](const auto& f, core::Err& first) {
    // An absent "URL" leaves no URL.
    if (f[3].valid()) {
      if (core::Err e = fields::DecodeURL(f[3], in.URL); e && !first) first = e;
    }
  });
  if (err) return err;
  // A null document decodes nothing, so its empty type also fails here.
  if (type != kType) return fields::WrongType(type, kType);
  if (in.Topic.empty()) in.Topic = fields::kDefaultTopic;
  ID = std::move(in.ID);
  Topic = std::move(in.Topic);
  URL = std::move(in.URL);
  return core::Err();
}

}  // namespace tes::emitter
