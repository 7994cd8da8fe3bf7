/*
 * Writes a Slack destination as JSON and reads one back through the shared field helpers.
 */
#include "emitter/slack.hpp"

#include "core/json.hpp"
#include "emitter/fields.hpp"

namespace tes::emitter {

void Slack::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", kType);
  w.Key("URL");
  fields::WriteURL(w, URL);
  w.Field("id", ID);
  w.Field("topic", fields::TopicOrDefault(Topic));
  w.Field("channel", Channel);
  w.EndObject();
}

core::Err Slack::UnmarshalJSON(const core::JsonValue& v) {
  std::string type;
  Slack in;
  // DecodeCommon reads f[0] to f[2] as type, id and topic, so those keys lead; "URL" is f[3] and
  // "channel" f[4].
  std::array<std::string_view, 5> keys = {"type", "id", "topic", "URL", "channel"};
  core::Err err = fields::DecodeCommon(v, keys, type, in.ID, in.Topic, [&](const auto& f, core::Err& first) {
    if (f[3].valid()) {
      // Only the first failure is kept; "URL":null clears the URL and an absent one leaves it
      // unset.
      if (core::Err e = fields::DecodeURL(f[3], in.URL); e && !first) first = e;
    }
    core::DecodeFound(f[4], in.Channel, first);
  });
  if (err) return err;
  if (type != kType) return fields::WrongType(type, kType);
  if (in.Topic.empty()) in.Topic = fields::kDefaultTopic;
  ID = std::move(in.ID);
  Topic = std::move(in.Topic);
  URL = std::move(in.URL);
  Channel = std::move(in.Channel);
  return core::Err();
}

}  // namespace tes::emitter
