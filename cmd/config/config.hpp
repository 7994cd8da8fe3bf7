#pragma once
// Config: the backup document, everything the tool copies from a Tessaro service, as one
// compact JSON object. `tes-cli backup` writes it; `tes-cli restore` reads it and writes
// its contents back into a service.
//
// Keys in the order written: "backupDate" (RFC 3339 in UTC with up to nine fractional
// digits, trailing zeros dropped), "overwrite", "proxy" (left out when empty), "storages",
// "tenants" (left out when empty), "defaultCommander" (left out when absent) and, last,
// "destinations" (left out when empty), each element by its own record's JSON form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/time.hpp"
#include "emitter/types.hpp"
#include "storage/storage.hpp"
#include "tesclient/commander.hpp"
#include "tesclient/tenant.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::cmd {

struct Options;

class Config {
 public:
  core::Time BackupDate;                          // "backupDate": when the backup was taken (UTC)
  bool Overwrite = false;                         // "overwrite": restore deletes what the service holds first
  std::string Proxy;                              // "proxy": the service's outbound proxy
  std::vector<emitter::EmitterPtr> Destinations;  // "destinations"
  std::vector<storage::Storage> Storages;         // "storages"
  std::vector<tesclient::Tenant> Tenants;         // "tenants"
  std::optional<tesclient::Commander> Commander;  // "defaultCommander"

  // Writes the document; fails with JSONMarshalError (wrapping the reason) when a record
  // cannot be written: a verbatim tenant value that is not JSON, a backup date whose year
  // is outside 0 to 9999.
  core::Err Write(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  // The writer alone, for callers that embed the document; an unwritable part is null.
  void WriteJSON(core::JsonWriter& w) const { (void)Write(w); }

  // Reads a document. Every key but "destinations" is decoded first (records by their own
  // rules); a failure there is a JSONMarshalError wrapping the decoder's failure. Then the
  // destinations are read with emitter::UnmarshalEmitters; a failure there is a
  // JSONUnmarshalError. On any failure the record is left unchanged. Keys not known are
  // ignored; missing keys leave their fields empty.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // Writes the document into the service named by the options (the restore command): the
  // proxy, the destinations, the storages, the default commander and the tenants, in this
  // order and only what the document holds; every failure is gathered into one error.
  // Defined with the restore command.
  core::Err Restore(const Options& options) const;

  // Field by field; destinations by kind and fields.
  friend bool operator==(const Config& a, const Config& b);
};

}  // namespace tes::cmd
