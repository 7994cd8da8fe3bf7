/*
 * Matches fault rules against API requests, checks the refuse list, and converts a fault set to
 * and from its JSON form. FromJSON parses into a fresh Faults value. ReadRule decodes, validates
 * and normalizes each rule: it upper-cases the method and strips leading slashes from the path.
 * The result is assigned to *this only after every rule has passed, so a failing document leaves
 * the current faults as they were. ToJSON writes the same keys back, with the delay in
 * milliseconds.
 */
#include "tools/sandbox_faults.hpp"

#include "core/format.hpp"
#include "core/json.hpp"

namespace tes::tools {

// An empty method matches any method. The comparison is exact, so it relies on ReadRule having
// upper-cased the rule's method. A path matches itself or anything below it at a '/' boundary:
// with path "storages", "storages/abc" matches but "storagesx" does not, because the character
// right after the prefix must be '/'.
bool FaultRule::Matches(std::string_view m, std::string_view api_path) const {
  if (!method.empty() && method != m) return false;
  if (path.empty() || path == "*") return true;
  if (api_path == path) return true;
  return api_path.size() > path.size() && api_path.starts_with(path) && api_path[path.size()] == '/';
}

// Empty entries are skipped, so a record whose name or id is empty is never refused because the
// list holds an empty string.
bool Faults::Refuses(std::string_view name, std::string_view id) const {
  for (const auto& r : refuse) {
    if (!r.empty() && (r == name || r == id)) return true;
  }
  return false;
}

std::string Faults::ToJSON() const {
  core::JsonWriter w;
  w.BeginObject();
  w.Field("refuse", refuse);
  w.Key("rules");
  w.BeginArray();
  for (const auto& r : rules) {
    w.BeginObject();
    w.Field("method", r.method);
    w.Field("path", r.path);
    // The delay is written as milliseconds, a form the delay decoder in ReadRule reads back.
    w.Field("delay", r.delay.Milliseconds());
    w.Field("status", r.status);
    w.Field("body", r.body);
    w.Field("contentType", r.content_type);
    w.Field("drop", r.drop);
    w.Field("times", r.times);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

namespace {

core::Err BadFaults(std::string message) { return core::MakeError("tools.FaultError", std::move(message)); }

core::Err ReadRule(const core::JsonValue& v, FaultRule& r) {
  if (!v.IsObject()) return BadFaults("a fault rule must be a JSON object");
  // Every DecodeField call shares first, which is checked once after all fields are read. The
  // delay's error only fills it when nothing earlier failed, so the first error in field order is
  // the one reported.
  core::Err first;
  core::DecodeField(v, "method", r.method, first);
  core::DecodeField(v, "path", r.path, first);
  core::DecodeField(v, "status", r.status, first);
  core::DecodeField(v, "body", r.body, first);
  core::DecodeField(v, "contentType", r.content_type, first);
  core::DecodeField(v, "drop", r.drop, first);
  core::DecodeField(v, "times", r.times, first);
  if (auto d = v.Find("delay"); d && !d->IsNull()) {
    if (core::Err err = r.delay.UnmarshalJSON(*d); err && !first) first = err;
  }
  if (first) return first;
  // Zero means no status override. Any other value must lie in 100..599, so 99 or 42 is rejected.
  if (r.status != 0 && (r.status < 100 || r.status > 599)) {
    return BadFaults(core::Sprintf("fault status %d is not an HTTP status", r.status));
  }
  if (r.delay.ns < 0 || r.times < 0) return BadFaults("fault delay and times must not be negative");
  // The method is upper-cased so that Matches can compare exactly: "delete" becomes "DELETE".
  for (char& c : r.method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  while (r.path.starts_with('/')) r.path.erase(0, 1);
  return core::Err();
}

}  // namespace

core::Err Faults::FromJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return err;
  core::JsonValue root = doc.Root();
  // A JSON null document is valid and resets to no refusals and no rules.
  if (root.IsNull()) {
    *this = Faults();
    return core::Err();
  }
  if (!root.IsObject()) return BadFaults("faults must be a JSON object");
  // Everything is decoded into next and moved into *this only at the end, so each early return
  // leaves the current faults untouched.
  Faults next;
  core::Err first;
  core::DecodeField(root, "refuse", next.refuse, first);
  if (first) return first;
  if (auto rules = root.Find("rules"); rules && !rules->IsNull()) {
    // An absent or null "rules" leaves the list empty. The first bad rule aborts the whole load.
    if (!rules->IsArray()) return BadFaults("\"rules\" must be a JSON array");
    for (const auto& e : rules->Elements()) {
      FaultRule r;
      if (core::Err err = ReadRule(e, r)) return err;
      next.rules.push_back(std::move(r));
    }
  }
  *this = std::move(next);
  return core::Err();
}

}  // namespace tes::tools
