#pragma once
// Storage: one place where the messaging service keeps media and file content for its
// tenants: the provider backing it, the provider's settings and credentials, an optional
// outbound proxy and how long content waits before it may be purged.
//
// The same record travels as JSON (management API, backup document), is persisted in the
// key-value database, and is the handle through which content is uploaded and purged by
// the Uploader and Purger a hosting service attaches. A record read from JSON has neither.
//
// Config holds provider credentials in clear text: text forms of the record never show its
// values, nor the proxy's password.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.hpp"
#include "core/err.hpp"
#include "core/format.hpp"
#include "core/url.hpp"
#include "core/uuid.hpp"
#include "logger/logger.hpp"
#include "storage/purger.hpp"
#include "storage/uploader.hpp"

namespace tes::storage {

class Storage {
 public:
  // Fields in declaration order; the database mapper walks them in this order.
  core::UUID ID;                                             // db "key"
  std::string Name;                                          // db "index"
  bool Default = false;                                      // db "-": persisted separately
  std::optional<core::URL> Proxy;                            // db "omitempty"
  core::Duration PurgeDelay = kDefaultPurgeDelay;            //
  std::string Provider;                                      // db "index"
  std::optional<std::map<std::string, std::string>> Config;  // no map: JSON null
  std::shared_ptr<storage::Uploader> Uploader;               // db "-", not in JSON
  std::shared_ptr<storage::Purger> Purger;                   // db "-", not in JSON
  logger::LoggerPtr Logger;                                  // db "-", not in JSON

  static constexpr core::Duration kDefaultPurgeDelay = core::Duration::Minutes(5);
  static constexpr std::string_view kType = "storage";

  const core::UUID& GetID() const { return ID; }
  std::string GetType() const { return std::string(kType); }

  // Members in this order: "name", "default", "proxy" (only when set, as the URL's parts
  // with "User" null or {}: a proxy's user name and password are never written),
  // "provider", "config" (keys in ascending byte order, or null), "type" ("storage"),
  // "id", "purgeDelay" (whole milliseconds, truncated; a non-zero delay under a
  // millisecond is written as 1 or -1, never as 0, which would read as the default).
  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;

  // Replaces every field from JSON, keeps Logger and drops Uploader and Purger. A syntax
  // error or a member of the wrong kind fails with JSONUnmarshalError and leaves the record
  // unchanged. An "id" that is not a UUID fails with JSONUnmarshalError wrapping
  // ArgumentInvalid ("id", the text) wrapping the parser's failure; the other fields are
  // then already replaced and the identifier is the all-zero UUID. An absent or empty "id"
  // gives a new random identifier; a zero purge delay becomes 5 minutes.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "storage.Storage"; }

  // The JSON-carried fields are equal and the attached behaviours are the same objects.
  friend bool operator==(const Storage&, const Storage&) = default;
};

}  // namespace tes::storage
