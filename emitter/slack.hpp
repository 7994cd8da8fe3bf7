#pragma once
// Slack: a Slack incoming webhook and the channel it posts into.
#include <optional>
#include <string>

#include "core/url.hpp"
#include "emitter/types.hpp"

namespace tes::emitter {

class Slack : public Emitter {
 public:
  std::string ID;                  // key; a UUID in canonical text when the system makes one
  std::string Topic;               // index; "default" when none is given
  std::optional<core::URL> URL;    // the incoming-webhook address
  std::string Channel;

  static constexpr std::string_view kType = "slack";

  std::string GetID() const override { return ID; }
  std::string GetTopic() const override { return Topic; }
  std::string GetType() const override { return std::string(kType); }

  // {"type":"slack","URL":...,"id":...,"topic":...,"channel":...}
  void WriteJSON(core::JsonWriter& w) const override;
  core::Err UnmarshalJSON(const core::JsonValue& v) override;
  using Emitter::UnmarshalJSON;

  friend bool operator==(const Slack& a, const Slack& b) {
    return a.ID == b.ID && a.Topic == b.Topic && a.URL == b.URL && a.Channel == b.Channel;
  }
};

}  // namespace tes::emitter
