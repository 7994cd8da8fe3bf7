// The service's storages.
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"

namespace tes::tesclient {

namespace {

// The answer of GET "storages": {"data": [storage, ...]}.
struct StorageList {
  // Filled from the "data" key. It stays empty when the answer is null.
  std::vector<storage::Storage> data;

  core::Err UnmarshalJSON(const core::JsonValue& v) {
    if (v.IsNull()) return core::Err();  // null reads as no list
    if (!v.IsObject()) return core::JsonTypeError(v, "tesclient.StorageList");
    core::Err first;
    core::DecodeField(v, "data", data, first);
    return first;
  }
};

}  // namespace

// Sends GET "storages" and decodes the body. A missing body is read as an empty view, and any
// decode failure is wrapped as a JSONUnmarshalError.
core::Result<std::vector<storage::Storage>> Client::GetStorages() const {
  using R = core::Result<std::vector<storage::Storage>>;
  auto o = NewRequest("storages");
  if (!o.ok()) return R(o.err());
  auto sent = request::Send(*o);
  if (sent.err) return R(errorFromResponse(sent.err, sent.content));
  StorageList list;
  // The list is read one record at a time: the answer may hold thousands.
  if (core::Err err = core::UnmarshalShallow(sent.content ? sent.content->Data.view() : std::string_view(), 1, list)) {
    return R(errors::JSONUnmarshalError.Wrap(err));
  }
  return std::move(list.data);
}

// A null pointer is reported as a missing argument and nothing is sent. A failed POST is wrapped
// under an ArgumentInvalid record that carries the storage's Name, so the caller can tell which
// storage was refused.
core::Err Client::AddStorage(const storage::Storage* storage) const {
  if (storage == nullptr) return errors::ArgumentMissing.With("storage");
  auto log = Logger->Child(nullptr, "addstorage", "storage", storage->ID.String());
  log->Debugf("Adding Storage");
  auto o = NewRequest("storages", "POST");
  if (!o.ok()) return o.err();
  o->Payload = request::Payload(*storage);
  auto sent = request::Send(*o);
  if (core::Err err = errorFromResponse(sent.err, sent.content)) {
    return errors::AsRecord(errors::ArgumentInvalid.With("storage", storage->Name))->Wrap(err);
  }
  return core::Err();
}

// The path is "storages/" followed by the UUID's text form. The response error, if any, is
// returned unchanged.
core::Err Client::DeleteStorage(const core::UUID& id) const {
  std::string text = id.String();
  auto log = Logger->Child(nullptr, "deletestorage", "storage", text);
  log->Debugf("Deleting Storage");
  auto o = NewRequest("storages/" + text, "DELETE");
  if (!o.ok()) return o.err();
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

// An empty list returns at once, even with overwrite set, so the existing storages are left alone.
// With overwrite, every existing storage is deleted first, and the first failed delete returns
// before anything is added.
core::Err Client::SetStorages(const std::vector<storage::Storage>& list, bool overwrite) const {
  if (list.empty()) return core::Err();
  auto log = Logger->Child(nullptr, "setstorages");
  if (overwrite) {
    log->Debugf("Collecting existing storages");
    auto existing = GetStorages();
    if (!existing.ok()) return existing.err();
    log->Debugf("Found %d storages", existing->size());
    for (const auto& storage : *existing) {
      if (core::Err err = DeleteStorage(storage.ID)) return err;
    }
  }
  log->Debugf("Adding %d storages", list.size());
  // Every entry is added even after a failure. Each result is collected as a cause, so the
  // returned error covers all the storages that failed.
  errors::Error failures;
  for (const auto& storage : list) failures.WithCause(AddStorage(storage));
  return failures.AsError();
}

}  // namespace tes::tesclient
