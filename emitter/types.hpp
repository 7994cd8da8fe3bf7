#pragma once
// Notifier destinations: the places where the messaging service sends its notifications
// (a Slack incoming webhook, a Discord webhook, a PagerDuty service). Every destination
// is an Emitter; its JSON form carries its kind under "type", by which a list of mixed
// destinations is read (UnmarshalEmitters).
//
// Delivery (EmitMessage: status, message, params, optional proxy URL, logger) and
// persistence (Save: database connection, option mappings) are operations of the same
// interface, provided by the delivery and database layers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/registry.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::emitter {

class Emitter : public core::TypeCarrier {
 public:
  // The destination's identifier.
  virtual std::string GetID() const = 0;
  // The topic the destination listens to.
  virtual std::string GetTopic() const = 0;
  // "slack", "discord" or "pagerduty".
  std::string GetType() const override = 0;

  // The JSON form, "type" first.
  virtual void WriteJSON(core::JsonWriter& w) const = 0;
  core::Result<std::string> MarshalJSON() const;
  // Reads the record's own JSON form; a failure is a JSONUnmarshalError and leaves the
  // record unchanged.
  virtual core::Err UnmarshalJSON(const core::JsonValue& v) = 0;
  core::Err UnmarshalJSON(std::string_view json);
};

using EmitterPtr = std::shared_ptr<Emitter>;

// Reads a JSON array of destinations of mixed kinds, in array order; null gives an empty
// list. A payload that is not an array gives the decoder's failure as it is; an element
// that cannot be read gives a JSONUnmarshalError (ArgumentMissing "type" for an element
// without kind, InvalidType naming an unknown kind, else the element's own failure).
core::Result<std::vector<EmitterPtr>> UnmarshalEmitters(std::string_view payload);
core::Result<std::vector<EmitterPtr>> UnmarshalEmitters(const core::JsonValue& payload);

// Same kind and same fields.
bool Equal(const Emitter& a, const Emitter& b);

}  // namespace tes::emitter
