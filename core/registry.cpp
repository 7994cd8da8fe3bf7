/*
 * Resolves a JSON payload to one registered record type. The text overloads parse into a local
 * JsonDoc, and the vector overload turns its strings into views. Every path meets in Read, which
 * finds the kind text under the tags, looks it up in types_ and hands the whole payload to the
 * stored reader.
 */
#include "core/registry.hpp"

namespace tes::core {

namespace {

// Has static storage so that Read can point its tags at it.
constexpr std::string_view kDefaultTag = "type";

}  // namespace

Result<TypeRegistry::Record> TypeRegistry::Read(const JsonValue& payload, const std::string_view* tags,
                                                size_t ntags) const {
  if (ntags == 0) {
    tags = &kDefaultTag;
    ntags = 1;
  }
  // null passes this check; FindExact then finds no member, so it ends as the missing-property
  // error.
  if (!payload.IsNull() && !payload.IsObject()) return JsonTypeError(payload, "map[string]json.RawMessage");
  // The kind is the member's raw text with its surrounding double quotes taken off; it is
  // not decoded further, so a number gives its digits and escapes stay as written.
  std::string_view kind;
  // Every tag is tried, and each one present overwrites kind. The last present tag in the list
  // therefore wins, even when its text is empty.
  for (size_t i = 0; i < ntags; ++i) {
    if (auto member = payload.FindExact(tags[i])) {
      std::string_view raw = member->Raw();
      while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
      while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
      kind = raw;
    }
  }
  // An absent kind and an empty kind give the same message, which names "type" even when other
  // tags were asked for.
  if (kind.empty()) return PlainError("Missing JSON Property \"type\"");
  // types_ compares with std::less<>, so the view is looked up without building a string.
  auto it = types_.find(kind);
  if (it == types_.end()) {
    std::string msg = "Unsupported Type \"";
    msg += kind;
    msg += '"';
    return PlainError(std::move(msg));
  }
  return it->second(payload);
}

Result<TypeRegistry::Record> TypeRegistry::UnmarshalJSON(const JsonValue& payload,
                                                         std::initializer_list<std::string_view> tags) const {
  return Read(payload, tags.begin(), tags.size());
}

Result<TypeRegistry::Record> TypeRegistry::UnmarshalJSON(const JsonValue& payload,
                                                         const std::vector<std::string>& tags) const {
  // The views point into the caller's strings, which live until Read returns.
  std::vector<std::string_view> views(tags.begin(), tags.end());
  return Read(payload, views.data(), views.size());
}

Result<TypeRegistry::Record> TypeRegistry::UnmarshalJSON(std::string_view payload,
                                                         std::initializer_list<std::string_view> tags) const {
  JsonDoc doc;
  if (Err err = doc.ParseView(payload)) return err;
  return UnmarshalJSON(doc.Root(), tags);
}

Result<TypeRegistry::Record> TypeRegistry::UnmarshalJSON(std::string_view payload,
                                                         const std::vector<std::string>& tags) const {
  JsonDoc doc;
  if (Err err = doc.ParseView(payload)) return err;
  return UnmarshalJSON(doc.Root(), tags);
}

std::vector<std::string> TypeRegistry::Names() const {
  std::vector<std::string> names;
  names.reserve(types_.size());
  for (const auto& [name, reader] : types_) names.push_back(name);
  return names;
}

}  // namespace tes::core
