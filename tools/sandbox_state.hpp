#pragma once
// The sandbox's in-memory state, kept as JSON texts so that it does not depend on the
// records it stands in for: what a Tessaro service holds (proxy, notifier destinations,
// storages, tenants, default commander), and what a legacy Brindle server shows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/json.hpp"

namespace tes::tools {

// One stored record: its identifier, its name (empty for destinations) and its JSON text.
struct SandboxItem {
  std::string id;
  std::string name;
  std::string json;
};

// What a Tessaro service holds. Seeded from, and dumped as, a backup document.
struct ServiceState {
  std::string proxy;
  std::vector<SandboxItem> destinations;
  std::vector<SandboxItem> storages;
  std::vector<SandboxItem> tenants;
  std::optional<std::string> commander;

  // Replaces the state with the contents of a backup document ({"proxy", "storages",
  // "tenants", "defaultCommander", "destinations"}; other keys ignored). Every stored
  // record must be a JSON object; one without an identifier gets a new one. On failure
  // the state is left unchanged.
  core::Err Load(std::string_view document);
  // The state as a backup document without "backupDate": {"overwrite": false, "proxy",
  // "storages", "tenants", "defaultCommander" (left out when there is none),
  // "destinations"}.
  std::string Dump() const;
};

// What a legacy server shows. Each value is kept verbatim and answered as it is, so a
// seed can also hold wrong shapes on purpose.
struct LegacyState {
  std::string proxy;
  std::string destinations = "[]";      // answer of "notifier/destinations"
  std::optional<std::string> storage;   // the "storage" of the "quillbridge" answer
  std::string tenants = "[]";           // answer of "tenants"

  // Replaces the state with a legacy seed: {"proxy": text, "destinations": [...],
  // "storage": {...}, "tenants": [...]}. On failure the state is left unchanged.
  core::Err Load(std::string_view document);
  // The state in the seed's own form.
  std::string Dump() const;
};

// Makes an item of a stored record: the record must be a JSON object; its identifier is
// read from "id" and replaced by a new UUID when it is empty, absent or all zeros.
core::Result<SandboxItem> MakeItem(const core::JsonValue& record, std::string_view kind);

// Finds an item by identifier (letter case ignored); nullptr when there is none.
const SandboxItem* FindItem(const std::vector<SandboxItem>& items, std::string_view id);

}  // namespace tes::tools
