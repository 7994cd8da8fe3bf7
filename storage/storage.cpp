#include "storage/storage.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "errors/sentinels.hpp"

namespace tes::storage {

namespace {

// The proxy as the object of its parts; "User" is {} when the URL has user information,
// whose name and password stay out of the document.
void WriteProxy(core::JsonWriter& w, const core::URL& u) {
  w.BeginObject();
  w.Field("Scheme", u.Scheme);
  w.Field("Opaque", u.Opaque);
  w.Key("User");
  if (u.User) {
    w.BeginObject();
    w.EndObject();
  } else {
    w.Null();
  }
  w.Field("Host", u.Host);
  w.Field("Path", u.Path);
  w.Field("RawPath", u.RawPath);
  w.Field("ForceQuery", u.ForceQuery);
  w.Field("RawQuery", u.RawQuery);
  w.Field("Fragment", u.Fragment);
  w.Field("RawFragment", u.RawFragment);
  w.EndObject();
}

core::Err DecodeProxy(const core::JsonValue& v, std::optional<core::URL>& out) {
  if (v.IsNull()) {
    out.reset();
    return core::Err();
  }
  if (!v.IsObject()) return core::JsonTypeError(v, "url.URL");
  core::URL u;
  core::Err first;
  auto f = core::FindFields<10>(
      v, {"Scheme", "Opaque", "User", "Host", "Path", "RawPath", "ForceQuery", "RawQuery", "Fragment", "RawFragment"});
  core::DecodeFound(f[0], u.Scheme, first);
  core::DecodeFound(f[1], u.Opaque, first);
  if (f[2].valid()) {
    if (f[2].IsObject()) {
      u.User = core::Userinfo();  // its parts are never carried
    } else if (!f[2].IsNull() && !first) {
      first = core::JsonTypeError(f[2], "url.Userinfo");
    }
  }
  core::DecodeFound(f[3], u.Host, first);
  core::DecodeFound(f[4], u.Path, first);
  core::DecodeFound(f[5], u.RawPath, first);
  core::DecodeFound(f[6], u.ForceQuery, first);
  core::DecodeFound(f[7], u.RawQuery, first);
  core::DecodeFound(f[8], u.Fragment, first);
  core::DecodeFound(f[9], u.RawFragment, first);
  if (first) return first;
  out = std::move(u);
  return core::Err();
}

core::Err DecodeConfig(const core::JsonValue& v, std::optional<std::map<std::string, std::string>>& out) {
  if (v.IsNull()) {
    out.reset();
    return core::Err();
  }
  if (!v.IsObject()) return core::JsonTypeError(v, "map[string]string");
  std::map<std::string, std::string> m;
  core::Err first;
  std::string key;
  v.ForEachMember([&](core::JsonValue k, core::JsonValue e) {
    if (first) return;
    std::string value;
    if (core::Err err = core::Decode(e, value)) {
      first = err;
      return;
    }
    m.insert_or_assign(k.Str(), std::move(value));  // the last of duplicate keys wins
  });
  if (first) return first;
  out = std::move(m);
  return core::Err();
}

}  // namespace

void Storage::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name);
  w.Field("default", Default);
  if (Proxy) {
    w.Key("proxy");
    WriteProxy(w, *Proxy);
  }
  w.Field("provider", Provider);
  w.Key("config");
  if (Config) {
    core::WriteJSON(w, *Config);
  } else {
    w.Null();
  }
  w.Field("type", kType);
  w.Field("id", ID);
  // Whole milliseconds, truncated; a delay shorter than a millisecond but not zero is
  // written as one millisecond, since zero would read back as the 5-minute default.
  core::Duration delay = PurgeDelay;
  if (delay.ns > 0 && delay.ns < core::Duration::Millisecond) delay = core::Duration::Milliseconds(1);
  if (delay.ns < 0 && delay.ns > -core::Duration::Millisecond) delay = core::Duration::Milliseconds(-1);
  w.Field("purgeDelay", delay);
  w.EndObject();
}

core::Result<std::string> Storage::MarshalJSON() const { return core::ToJSON(*this); }

core::Err Storage::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err Storage::UnmarshalJSON(const core::JsonValue& v) {
  // Step one: every member into fresh values; any failure leaves the record as it was.
  std::string name, provider, type, id;
  bool isDefault = false;
  std::optional<core::URL> proxy;
  std::optional<std::map<std::string, std::string>> config;
  core::Duration purgeDelay;
  if (!v.IsNull()) {
    if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "storage.Storage"));
    core::Err first;
    auto f = core::FindFields<8>(v, {"name", "default", "proxy", "provider", "config", "type", "id", "purgeDelay"});
    core::DecodeFound(f[0], name, first);
    core::DecodeFound(f[1], isDefault, first);
    if (f[2].valid() && !first) first = DecodeProxy(f[2], proxy);
    core::DecodeFound(f[3], provider, first);
    if (f[4].valid() && !first) first = DecodeConfig(f[4], config);
    core::DecodeFound(f[5], type, first);  // read and ignored
    core::DecodeFound(f[6], id, first);
    core::DecodeFound(f[7], purgeDelay, first);
    if (first) return errors::JSONUnmarshalError.Wrap(first);
  }

  Name = std::move(name);
  Default = isDefault;
  Proxy = std::move(proxy);
  Provider = std::move(provider);
  Config = std::move(config);
  Uploader.reset();
  Purger.reset();
  PurgeDelay = purgeDelay.ns == 0 ? kDefaultPurgeDelay : purgeDelay;

  if (id.empty()) {
    ID = core::UUID::New();
    return core::Err();
  }
  auto parsed = core::UUID::Parse(id);
  if (!parsed) {
    ID = core::UUID();
    errors::Error invalid = errors::ArgumentInvalid;
    invalid.What = "id";
    invalid.Value = core::Value(id);
    return errors::JSONUnmarshalError.Wrap(invalid.Wrap(parsed.err()));
  }
  ID = *parsed;
  return core::Err();
}

void Storage::Format(std::string& out, const core::FmtSpec& spec) const {
  std::string config;
  if (Config) {
    config = "map[";
    bool firstKey = true;
    for (const auto& [key, value] : *Config) {
      if (!firstKey) config.push_back(' ');
      firstKey = false;
      config.append(key);
      config.append(value.empty() ? ":" : ":[REDACTED]");
    }
    config.push_back(']');
  } else {
    config = "map[]";
  }
  std::string proxy = Proxy ? Proxy->Redacted() : std::string("<nil>");
  std::string text;
  if (spec.sharp) {
    core::Appendf(text, "storage.Storage{ID:%q, Name:%q, Default:%t, Proxy:%q, PurgeDelay:%s, Provider:%q, Config:%s}",
                  ID.String(), Name, Default, proxy, PurgeDelay.String(), Provider, config);
  } else {
    core::Appendf(text, "{%s %s %t %s %s %s %s}", ID.String(), Name, Default, proxy, PurgeDelay.String(), Provider, config);
  }
  core::FmtSpec plain = spec;
  plain.sharp = false;
  plain.plus = false;
  core::FormatString(out, text, plain);
}

}  // namespace tes::storage
