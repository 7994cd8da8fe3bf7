#pragma once
// PagerDuty: a PagerDuty service reached through the Events API.
#include <string>

#include "emitter/types.hpp"

namespace tes::emitter {

class PagerDuty : public Emitter {
 public:
  std::string ID;          // key; a UUID in canonical text when the system makes one
  std::string Topic;       // index; "default" when none is given
  std::string RoutingKey;  // the Events API routing key of the target service

  static constexpr std::string_view kType = "pagerduty";

  std::string GetID() const override { return ID; }
  std::string GetTopic() const override { return Topic; }
  std::string GetType() const override { return std::string(kType); }

  // {"type":"pagerduty","id":...,"topic":...,"routingKey":...}
  void WriteJSON(core::JsonWriter& w) const override;
  core::Err UnmarshalJSON(const core::JsonValue& v) override;
  using Emitter::UnmarshalJSON;

  friend bool operator==(const PagerDuty& a, const PagerDuty& b) {
    return a.ID == b.ID && a.Topic == b.Topic && a.RoutingKey == b.RoutingKey;
  }
};

}  // namespace tes::emitter
