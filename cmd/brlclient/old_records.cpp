#include "cmd/brlclient/old_records.hpp"

#include <string_view>
#include <utility>

#include "core/uuid.hpp"
#include "emitter/slack.hpp"
#include "errors/sentinels.hpp"

namespace tes::brlclient {

namespace {

// One row of the conversion table: the old kind's keys, and what the current storage gets.
struct StorageKind {
  std::string_view type;
  std::string_view name;
  std::string_view provider;
  std::vector<std::string_view> old_keys;                                  // read from the old storage
  std::vector<std::pair<std::string_view, std::string_view>> carried;      // new key <- old key
  std::vector<std::pair<std::string_view, std::string_view>> fixed;        // new key = value
};

const std::vector<StorageKind>& Kinds() {
  static const std::vector<StorageKind> kinds = [] {
    StorageKind aws{"aws",
                    "Amazon AWS S3 Storage",
                    "aws",
                    {"access_key_id", "secret_access_key", "region", "bucket_name"},
                    {{"accessKeyId", "access_key_id"},
                     {"secretAccessKey", "secret_access_key"},
                     {"region", "region"},
                     {"bucket", "bucket_name"}},
                    {}};
    StorageKind s3 = aws;
    s3.type = "s3";
    return std::vector<StorageKind>{
        aws,
        s3,
        {"azure",
         "Microsoft Azure",
         "azure",
         {"account", "account_key", "container"},
         {{"account", "account"}, {"account_key", "account_key"}, {"container", "container"}},
         {}},
        {"box",
         kBoxStorageName,
         "box",
         {"client_id", "client_secret", "public_key_id", "private_key", "passphrase", "enterprise_id"},
         {{"clientId", "client_id"},
          {"clientSecret", "client_secret"},
          {"publicKeyId", "public_key_id"},
          {"privateKey", "private_key"},
          {"passphrase", "passphrase"},
          {"enterpriseId", "enterprise_id"}},
         {}},
        {"dropbox", "Dropbox", "dropbox", {"access_token", "root_path"}, {{"accessToken", "access_token"}}, {}},
        {"google",
         "Google",
         "google",
         {"project_id", "bucket_name", "region"},
         {{"project_id", "project_id"}, {"region", "region"}, {"bucket_name", "bucket_name"}},
         {{"storage_class", "regional"},
          {"private_key_id", ""},
          {"private_key", ""},
          {"client_id", ""},
          {"client_email", ""}}},
        {"local", "Local", "local", {"url", "local_path"}, {{"url", "url"}, {"local_path", "local_path"}}, {}},
    };
  }();
  return kinds;
}

const StorageKind* FindKind(std::string_view type) {
  for (const auto& k : Kinds()) {
    if (k.type == type) return &k;
  }
  return nullptr;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads "type": a decoding failure is JSONMarshalError wrapping it, an empty or absent type
// is ArgumentMissing ("type").
core::Err ReadType(const core::JsonValue& v, std::string& type) {
  if (!v.IsObject()) return errors::JSONMarshalError.Wrap(core::JsonTypeError(v, "object"));
  core::Err err;
  core::DecodeField(v, "type", type, err);
  if (err) return errors::JSONMarshalError.Wrap(err);
  if (type.empty()) return errors::ArgumentMissing.With("type");
  return core::Err();
}

}  // namespace

core::Err OldDestination::UnmarshalJSON(const core::JsonValue& v) {
  std::string type;
  if (core::Err err = ReadType(v, type)) return err;
  if (type != "slack") return core::Err();  // not understood: an empty element
  OldDestination next;
  next.slack = true;
  core::Err err;
  core::DecodeField(v, "id", next.ID, err);
  core::DecodeField(v, "topic", next.Topic, err);
  core::DecodeField(v, "channel", next.Channel, err);
  if (auto url = v.Find("URL"); url && !url->IsNull()) {
    core::URL parsed;
    if (core::Err uerr = parsed.UnmarshalJSON(*url); uerr && !err) {
      err = uerr;
    } else {
      next.URL = std::move(parsed);
    }
  }
  if (err) return errors::JSONMarshalError.Wrap(err);
  *this = std::move(next);
  return core::Err();
}

core::Err OldDestinationList::UnmarshalJSON(const core::JsonValue& v) {
  items.clear();
  if (v.IsNull()) return core::Err();
  if (!v.IsArray()) return core::JsonTypeError(v, "[]brlclient.OldDestination");
  for (const auto& e : v.Elements()) {
    OldDestination d;
    if (core::Err err = d.UnmarshalJSON(e)) return err;
    items.push_back(std::move(d));
  }
  return core::Err();
}

std::vector<std::shared_ptr<emitter::Emitter>> OldDestinationList::Convert() const {
  std::vector<std::shared_ptr<emitter::Emitter>> out;
  for (const auto& d : items) {
    if (!d.slack) continue;
    auto slack = std::make_shared<emitter::Slack>();
    slack->ID = d.ID;
    slack->Topic = d.Topic;
    slack->URL = d.URL;
    slack->Channel = d.Channel;
    out.push_back(std::move(slack));
  }
  return out;
}

core::Err OldStorage::UnmarshalJSON(const core::JsonValue& v) {
  std::string raw_type;
  if (core::Err err = ReadType(v, raw_type)) return err;
  const StorageKind* kind = FindKind(Lower(raw_type));
  if (kind == nullptr) {
    *this = OldStorage();  // a kind this tool does not know: nothing to convert
    return core::Err();
  }
  OldStorage next;
  next.known = true;
  next.type = std::string(kind->type);
  core::Err err;
  core::DecodeField(v, "purge_delay", next.purge_delay, err);
  for (std::string_view key : kind->old_keys) {
    std::string value;
    core::DecodeField(v, key, value, err);
    next.keys[std::string(key)] = std::move(value);
  }
  if (err) return errors::JSONMarshalError.Wrap(err);
  *this = std::move(next);
  return core::Err();
}

std::optional<storage::Storage> OldStorage::Convert() const {
  if (!known) return std::nullopt;
  const StorageKind* kind = FindKind(type);
  if (kind == nullptr) return std::nullopt;
  storage::Storage s;
  s.ID = core::UUID::New();
  s.Name = std::string(kind->name);
  s.Default = true;
  s.PurgeDelay = core::Duration::Milliseconds(purge_delay);
  s.Provider = std::string(kind->provider);
  std::map<std::string, std::string> config;
  for (const auto& [to, value] : kind->fixed) config[std::string(to)] = std::string(value);
  for (const auto& [to, from] : kind->carried) {
    auto it = keys.find(std::string(from));
    config[std::string(to)] = it != keys.end() ? it->second : std::string();
  }
  s.Config = std::move(config);
  return s;
}

core::Err StorageAnswer::UnmarshalJSON(const core::JsonValue& v) {
  storage.reset();
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return core::JsonTypeError(v, "brlclient.StorageAnswer");
  auto s = v.Find("storage");
  if (!s || s->IsNull()) return core::Err();
  OldStorage old;
  if (core::Err err = old.UnmarshalJSON(*s)) return err;
  storage = std::move(old);
  return core::Err();
}

core::Err TenantList::UnmarshalJSON(const core::JsonValue& v) {
  items.clear();
  if (v.IsNull()) return core::Err();
  if (!v.IsArray()) return core::JsonTypeError(v, "[]tesclient.Tenant");
  for (const auto& e : v.Elements()) {
    tesclient::Tenant t;
    if (core::Err err = t.UnmarshalJSON(e)) return err;
    items.push_back(std::move(t));
  }
  return core::Err();
}

}  // namespace tes::brlclient
