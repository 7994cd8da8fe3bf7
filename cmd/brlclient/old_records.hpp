#pragma once
// The records of the legacy API and their conversion into the current records.
//
// The list readers are lenient the way the legacy backup has always been: a list keeps the
// elements read before the first element that fails, and the failure itself is only
// reported to the request layer (which logs it).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/err.hpp"
#include "core/json.hpp"
#include "core/url.hpp"
#include "emitter/types.hpp"
#include "storage/storage.hpp"
#include "tesclient/tenant.hpp"

namespace tes::brlclient {

// An old notifier destination. Only "slack" (exactly) is understood; any other type reads
// as an empty element.
struct OldDestination {
  bool slack = false;  // a Slack destination was read
  std::string ID;
  std::string Topic;
  std::optional<core::URL> URL;
  std::string Channel;

  // Fails (and ends the list) when "type" does not decode or is empty, or when a Slack
  // element's keys do not decode.
  core::Err UnmarshalJSON(const core::JsonValue& v);
};

// The answer of "notifier/destinations": a JSON array of old destinations.
struct OldDestinationList {
  std::vector<OldDestination> items;
  core::Err UnmarshalJSON(const core::JsonValue& v);
  // The Slack elements, in order, as current Slack destinations (topic unchanged).
  std::vector<std::shared_ptr<emitter::Emitter>> Convert() const;
};

// An old storage: its lower-cased "type", "purge_delay" (milliseconds) and the text keys of
// its kind. A type not known leaves it empty (known false) without failing.
struct OldStorage {
  bool known = false;
  std::string type;  // lower case
  int64_t purge_delay = 0;
  std::map<std::string, std::string> keys;

  core::Err UnmarshalJSON(const core::JsonValue& v);
  // The current storage of a known kind: a new random identifier, Default on, no proxy, the
  // purge delay, and the name, provider and configuration of its kind; none when unknown.
  std::optional<storage::Storage> Convert() const;
};

// The answer of "quillbridge": {"storage": old storage}.
struct StorageAnswer {
  std::optional<OldStorage> storage;
  core::Err UnmarshalJSON(const core::JsonValue& v);
};

// The answer of "tenants": a JSON array of tenants in the current form.
struct TenantList {
  std::vector<tesclient::Tenant> items;
  core::Err UnmarshalJSON(const core::JsonValue& v);
};

// The display name of converted Box storages: the Box service's web domain.
inline constexpr const char* kBoxStorageName = "box.com";

}  // namespace tes::brlclient
