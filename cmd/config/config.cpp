#include "cmd/config/config.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "errors/sentinels.hpp"

namespace tes::cmd {

namespace {

// RFC 3339 in UTC with the fraction's trailing zeros dropped; fails for years that the
// format cannot carry.
core::Err WriteBackupDate(core::JsonWriter& w, const core::Time& t) {
  core::Time utc = t.UTC();
  auto [year, month, day] = utc.Date();
  (void)month;
  (void)day;
  if (year < 0 || year > 9999) {
    w.Null();
    return errors::JSONMarshalError.Wrap(core::PlainError("Time.MarshalJSON: year outside of range [0,9999]"));
  }
  w.String(utc.RFC3339Nano());
  return core::Err();
}

core::Err DecodeBackupDate(const core::JsonValue& v, core::Time& out) {
  if (v.IsNull()) return core::Err();
  if (!v.IsString()) return core::JsonTypeError(v, "time.Time");
  std::string tmp;
  auto parsed = core::Time::ParseRFC3339(v.StrView(tmp));
  if (!parsed) return parsed.err();
  out = *parsed;
  return core::Err();
}

// A list of records, each read by its own rules; null gives an empty list. The reading
// stops at the first failure.
template <class T>
core::Err DecodeList(const core::JsonValue& v, std::vector<T>& out, std::string_view type) {
  out.clear();
  if (v.IsNull()) return core::Err();
  if (!v.IsArray()) return core::JsonTypeError(v, type);
  out.reserve(v.Size());
  core::Err first;
  v.ForEachElement([&](core::JsonValue e) {
    if (first) return;
    first = out.emplace_back().UnmarshalJSON(e);
  });
  return first;
}

// A generous guess of the written size, so that the document is built in one buffer
// without being copied as it grows.
size_t EstimateSize(const Config& c) {
  size_t n = 128 + c.Proxy.size() * 2;
  for (const auto& t : c.Tenants) {
    n += 160 + t.Name.size() + t.Messaging.text.size() + t.Contact.text.size() + t.Authorization.Username.size() +
         t.Authorization.Password.size() + (t.Commander ? 1200 : 0);
  }
  for (const auto& s : c.Storages) {
    n += 400 + s.Name.size() + s.Provider.size();
    if (s.Config) {
      for (const auto& [k, v] : *s.Config) n += 8 + k.size() + v.size();
    }
  }
  n += c.Destinations.size() * 256 + (c.Commander ? 1200 : 0);
  return n + n / 8;
}

}  // namespace

core::Err Config::Write(core::JsonWriter& w) const {
  core::Err failure;
  auto keep = [&](core::Err err) {
    if (err && !failure) failure = std::move(err);
  };
  w.BeginObject();
  w.Key("backupDate");
  keep(WriteBackupDate(w, BackupDate));
  w.Field("overwrite", Overwrite);
  if (!Proxy.empty()) w.Field("proxy", Proxy);
  if (!Storages.empty()) {
    w.Key("storages");
    w.BeginArray();
    for (const auto& s : Storages) s.WriteJSON(w);
    w.EndArray();
  }
  if (!Tenants.empty()) {
    w.Key("tenants");
    w.BeginArray();
    for (const auto& t : Tenants) keep(t.Write(w));
    w.EndArray();
  }
  if (Commander) w.Field("defaultCommander", *Commander);
  if (!Destinations.empty()) {
    w.Key("destinations");
    w.BeginArray();
    for (const auto& d : Destinations) {
      if (d) {
        d->WriteJSON(w);
      } else {
        w.Null();
      }
    }
    w.EndArray();
  }
  w.EndObject();
  return failure;
}

core::Result<std::string> Config::MarshalJSON() const {
  std::string out;
  out.reserve(EstimateSize(*this));
  core::JsonWriter w(out);
  if (core::Err err = Write(w)) return err;
  return out;
}

core::Err Config::UnmarshalJSON(std::string_view json) {
  // Only the document's own members go on the tape; the lists are read in one record at a
  // time, so that a large document is not held twice over, and are checked as they are read.
  core::JsonDoc doc;
  if (core::Err err = doc.ParseViewShallow(json, 1, core::JsonDoc::Deferral::CheckWhenRead)) {
    core::Err syntax = core::ValidateJSON(json);
    return errors::JSONMarshalError.Wrap(syntax ? syntax : err);
  }
  Config in;
  core::Err err = in.UnmarshalJSON(doc.Root());
  if (err || doc.HasUncheckedParts()) {
    // A syntax error anywhere in the text comes first, in the words of the full check.
    if (core::Err syntax = core::ValidateJSON(json)) return errors::JSONMarshalError.Wrap(syntax);
    if (err) return err;
  }
  *this = std::move(in);
  return core::Err();
}

core::Err Config::UnmarshalJSON(const core::JsonValue& v) {
  Config in;
  std::optional<core::JsonValue> destinations;
  if (!v.IsNull()) {
    if (!v.IsObject()) return errors::JSONMarshalError.Wrap(core::JsonTypeError(v, "cmd.Config"));
    core::Err first;
    auto keep = [&](core::Err err) {
      if (err && !first) first = std::move(err);
    };
    auto f = core::FindFields<7>(
        v, {"backupDate", "overwrite", "proxy", "storages", "tenants", "defaultCommander", "destinations"});
    if (f[0].valid()) keep(DecodeBackupDate(f[0], in.BackupDate));
    core::DecodeFound(f[1], in.Overwrite, first);
    core::DecodeFound(f[2], in.Proxy, first);
    if (f[3].valid() && !first) keep(DecodeList(f[3], in.Storages, "[]storage.Storage"));
    if (f[4].valid() && !first) keep(DecodeList(f[4], in.Tenants, "[]tesclient.Tenant"));
    if (f[5].valid() && !first && !f[5].IsNull()) {
      core::JsonDoc holder;
      in.Commander.emplace();
      keep(in.Commander->UnmarshalJSON(core::Expanded(f[5], holder)));
    }
    if (first) return errors::JSONMarshalError.Wrap(first);
    if (f[6].valid()) destinations = f[6];
  }
  if (destinations) {
    core::JsonDoc holder;
    auto list = emitter::UnmarshalEmitters(core::Expanded(*destinations, holder));
    if (!list.ok()) {
      const core::Err& err = list.err();
      const auto* rec = dynamic_cast<const errors::Error*>(err.get());
      if (rec != nullptr && rec->ID == errors::JSONUnmarshalError.ID) return err;
      return errors::JSONUnmarshalError.Wrap(err);
    }
    in.Destinations = std::move(*list);
  }
  *this = std::move(in);
  return core::Err();
}

bool operator==(const Config& a, const Config& b) {
  if (!(a.BackupDate == b.BackupDate && a.Overwrite == b.Overwrite && a.Proxy == b.Proxy && a.Storages == b.Storages &&
        a.Tenants == b.Tenants && a.Commander == b.Commander && a.Destinations.size() == b.Destinations.size())) {
    return false;
  }
  for (size_t i = 0; i < a.Destinations.size(); ++i) {
    const auto& x = a.Destinations[i];
    const auto& y = b.Destinations[i];
    if (!x || !y) {
      if (x != y) return false;
      continue;
    }
    if (!emitter::Equal(*x, *y)) return false;
  }
  return true;
}

}  // namespace tes::cmd
