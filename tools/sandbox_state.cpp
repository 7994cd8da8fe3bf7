/*
 * Builds, loads and dumps the sandbox's stored state. MakeItem turns one JSON record into a
 * SandboxItem; when the record's id is empty or all zeros, it gives the record a fresh UUID and
 * writes that UUID into the record's JSON. LoadItems applies MakeItem to one array of a seed and
 * rejects ids that repeat without regard to case. ServiceState::Load and LegacyState::Load parse
 * into a fresh value and assign it only on success, so a bad seed leaves the current state as it
 * was; a JSON null seed resets it. Dump writes the stored record texts back verbatim.
 */
#include "tools/sandbox_state.hpp"

#include <strings.h>

#include <algorithm>
#include <unordered_set>

#include "core/format.hpp"
#include "tools/sandbox_documents.hpp"

namespace tes::tools {

core::Result<SandboxItem> MakeItem(const core::JsonValue& record, std::string_view kind) {
  if (!record.IsObject()) {
    return core::MakeError("tools.SeedError",
                           core::Sprintf("a %s must be a JSON object, not %s", kind, core::JsonTypeName(record.type())));
  }
  SandboxItem item;
  item.id = StringMember(record, "id");
  item.name = StringMember(record, "name");
  if (IsZeroID(item.id)) {
    item.id = NewUUID();
    // The new id is JSON-escaped into raw and spliced in place of the existing "id" member, or
    // appended when there is none, so item.id and the stored text agree.
    std::string raw;
    core::JsonWriter::AppendEscaped(raw, item.id);
    item.json = WithMember(record, "id", raw);
  } else {
    // A record with a usable id keeps its original text byte for byte, so a dump echoes the seed
    // exactly.
    item.json = std::string(record.Raw());
  }
  return item;
}

const SandboxItem* FindItem(const std::vector<SandboxItem>& items, std::string_view id) {
  for (const auto& item : items) {
    // Lengths are compared first, then the text without regard to letter case, so "0B1E…" and
    // "0b1e…" find the same item.
    if (item.id.size() == id.size() && ::strncasecmp(item.id.data(), id.data(), id.size()) == 0) return &item;
  }
  return nullptr;
}

namespace {

core::Err LoadItems(const core::JsonValue& doc, std::string_view key, std::string_view kind,
                    std::vector<SandboxItem>& out) {
  // out is cleared first, so an absent or null key yields an empty list rather than keeping
  // earlier items.
  out.clear();
  auto list = doc.Find(key);
  if (!list || list->IsNull()) return core::Err();
  if (!list->IsArray()) {
    return core::MakeError("tools.SeedError", core::Sprintf("%q must be a JSON array", key));
  }
  core::Err first;
  // Seeds can be large: duplicates are found through a set, not by scanning the list.
  std::unordered_set<std::string> seen;
  list->ForEachElement([&](core::JsonValue e) {
    // The callback cannot stop the iteration, so once an error is recorded the remaining elements
    // are skipped by returning early.
    if (first) return;
    auto item = MakeItem(e, kind);
    if (!item.ok()) {
      first = item.err();
      return;
    }
    // Ids are keyed lower-case to match FindItem's case-blind lookup: "a" and "A" count as the
    // same record, and the second is an error.
    if (!seen.insert(Lower(item->id)).second) {
      first = core::MakeError("tools.SeedError", core::Sprintf("%s %s is listed twice", kind, item->id));
      return;
    }
    out.push_back(std::move(item.value()));
  });
  return first;
}

core::Err ReadText(const core::JsonValue& doc, std::string_view key, std::string& out) {
  auto v = doc.Find(key);
  if (!v || v->IsNull()) return core::Err();
  if (!v->IsString()) return core::MakeError("tools.SeedError", core::Sprintf("%q must be a JSON string", key));
  out = v->Str();
  return core::Err();
}

void WriteItems(core::JsonWriter& w, std::string_view key, const std::vector<SandboxItem>& items) {
  w.Key(key);
  w.BeginArray();
  // Each record goes out as its stored JSON text, unchanged.
  for (const auto& item : items) w.Raw(item.json);
  w.EndArray();
}

core::Err ParseObject(core::JsonDoc& doc, std::string_view text) {
  if (core::Err err = doc.ParseView(text)) return err;
  // A null root passes here, and both Load functions treat it as a reset to empty state. Any other
  // non-object root, such as "[1]", is refused.
  if (!doc.Root().IsObject() && !doc.Root().IsNull()) {
    return core::MakeError("tools.SeedError", "the seed must be a JSON object");
  }
  return core::Err();
}

}  // namespace

core::Err ServiceState::Load(std::string_view document) {
  core::JsonDoc doc;
  if (core::Err err = ParseObject(doc, document)) return err;
  ServiceState next;
  core::JsonValue root = doc.Root();
  if (root.IsNull()) {
    *this = std::move(next);
    return core::Err();
  }
  if (core::Err err = ReadText(root, "proxy", next.proxy)) return err;
  if (core::Err err = LoadItems(root, "destinations", "destination", next.destinations)) return err;
  if (core::Err err = LoadItems(root, "storages", "storage", next.storages)) return err;
  if (core::Err err = LoadItems(root, "tenants", "tenant", next.tenants)) return err;
  // Only an object is kept as the commander. When the key is absent or null, commander stays empty
  // and Dump leaves the key out.
  if (auto c = root.Find("defaultCommander"); c && !c->IsNull()) {
    if (!c->IsObject()) return core::MakeError("tools.SeedError", "\"defaultCommander\" must be a JSON object");
    next.commander = std::string(c->Raw());
  }
  *this = std::move(next);
  return core::Err();
}

std::string ServiceState::Dump() const {
  core::JsonWriter w;
  w.BeginObject();
  // Keys come out in backup-document order. Load reads keys by name, so loading a dump and dumping
  // again gives the same text.
  w.Field("overwrite", false);
  w.Field("proxy", proxy);
  WriteItems(w, "storages", storages);
  WriteItems(w, "tenants", tenants);
  if (commander) {
    w.Key("defaultCommander");
    w.Raw(*commander);
  }
  WriteItems(w, "destinations", destinations);
  w.EndObject();
  return w.Take();
}

core::Err LegacyState::Load(std::string_view document) {
  core::JsonDoc doc;
  if (core::Err err = ParseObject(doc, document)) return err;
  LegacyState next;
  core::JsonValue root = doc.Root();
  if (root.IsNull()) {
    *this = std::move(next);
    return core::Err();
  }
  if (core::Err err = ReadText(root, "proxy", next.proxy)) return err;
  // Unlike in ServiceState, these values are kept as raw text whatever their JSON type. An absent
  // key keeps the default "[]", while a null is stored as the text null.
  if (auto v = root.Find("destinations")) next.destinations = std::string(v->Raw());
  if (auto v = root.Find("storage"); v && !v->IsNull()) next.storage = std::string(v->Raw());
  if (auto v = root.Find("tenants")) next.tenants = std::string(v->Raw());
  *this = std::move(next);
  return core::Err();
}

std::string LegacyState::Dump() const {
  core::JsonWriter w;
  w.BeginObject();
  w.Field("proxy", proxy);
  w.Key("destinations");
  w.Raw(destinations);
  w.Key("storage");
  // A missing storage is written as JSON null, so the dump always has all four keys.
  if (storage) {
    w.Raw(*storage);
  } else {
    w.Null();
  }
  w.Key("tenants");
  w.Raw(tenants);
  w.EndObject();
  return w.Take();
}

}  // namespace tes::tools
