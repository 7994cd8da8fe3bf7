#pragma once
// Discord: a Discord webhook.
#include <optional>
#include <string>

#include "core/url.hpp"
#include "emitter/types.hpp"

namespace tes::emitter {

class Discord : public Emitter {
 public:
  std::string ID;                // key; a UUID in canonical text when the system makes one
  std::string Topic;             // index; "default" when none is given
  std::optional<core::URL> URL;  // the webhook address

  static constexpr std::string_view kType = "discord";

  std::string GetID() const override { return ID; }
  std::string GetTopic() const override { return Topic; }
  std::string GetType() const override { return std::string(kType); }

  // {"type":"discord","URL":...,"id":...,"topic":...}
  void WriteJSON(core::JsonWriter& w) const override;
  core::Err UnmarshalJSON(const core::JsonValue& v) override;
  using Emitter::UnmarshalJSON;

  friend bool operator==(const Discord& a, const Discord& b) {
    return a.ID == b.ID && a.Topic == b.Topic && a.URL == b.URL;
  }
};

}  // namespace tes::emitter
