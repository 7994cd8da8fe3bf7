/*
 * Writes a PagerDuty destination as JSON and reads one back through the shared field helpers.
 */
#include "emitter/pagerduty.hpp"

#include "core/json.hpp"
#include "emitter/fields.hpp"

namespace tes::emitter {

void PagerDuty::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", kType);
  w.Field("id", ID);
  w.Field("topic", fields::TopicOrDefault(Topic));
  w.Field("routingKey", RoutingKey);
  w.EndObject();
}

core::Err PagerDuty::UnmarshalJSON(const core::JsonValue& v) {
  std::string type;
  // Fields are read into a scratch record and moved in only after every check passes, so a failed
  // read keeps this one as it was.
  PagerDuty in;
  std::array<std::string_view, 4> keys = {"type", "id", "topic", "routingKey"};
  core::Err err = fields::DecodeCommon(v, keys, type, in.ID, in.Topic,
                                       [&](const auto& f, core::Err& first) { core::DecodeFound(f[3], in.RoutingKey, first); });
  if (err) return err;
  if (type != kType) return fields::WrongType(type, kType);
  // An empty or absent topic becomes "default".
  if (in.Topic.empty()) in.Topic = fields::kDefaultTopic;
  ID = std::move(in.ID);
  Topic = std::move(in.Topic);
  RoutingKey = std::move(in.RoutingKey);
  return core::Err();
}

}  // namespace tes::emitter
