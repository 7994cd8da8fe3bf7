// The service's tenants.
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"

namespace tes::tesclient {

namespace {

// The answer of GET "tenants": {"data": [tenant, ...]}.
struct TenantList {
  // Filled from the "data" key. It stays empty when the answer is null.
  std::vector<Tenant> data;

  core::Err UnmarshalJSON(const core::JsonValue& v) {
    if (v.IsNull()) return core::Err();  // null reads as no list
    if (!v.IsObject()) return core::JsonTypeError(v, "tesclient.TenantList");
    core::Err first;
    core::DecodeField(v, "data", data, first);
    return first;
  }
};

}  // namespace

// Sends GET "tenants" and decodes the body. A missing body is read as an empty view, and any
// decode failure is wrapped as a JSONUnmarshalError.
core::Result<std::vector<Tenant>> Client::GetTenants() const {
  using R = core::Result<std::vector<Tenant>>;
  auto o = NewRequest("tenants");
  if (!o.ok()) return R(o.err());
  auto sent = request::Send(*o);
  if (sent.err) return R(errorFromResponse(sent.err, sent.content));
  TenantList list;
  // The list is read one record at a time: the answer may hold thousands.
  if (core::Err err = core::UnmarshalShallow(sent.content ? sent.content->Data.view() : std::string_view(), 1, list)) {
    return R(errors::JSONUnmarshalError.Wrap(err));
  }
  return std::move(list.data);
}

// A null pointer is reported as a missing argument and nothing is sent. A failed POST is wrapped
// under an ArgumentInvalid record that carries the tenant's Name.
core::Err Client::AddTenant(const Tenant* tenant) const {
  if (tenant == nullptr) return errors::ArgumentMissing.With("tenant");
  auto log = Logger->Child(nullptr, "addtenant", "tenant", tenant->ID.String());
  log->Debugf("Adding Tenant %s", tenant->Name);
  auto o = NewRequest("tenants", "POST");
  if (!o.ok()) return o.err();
  o->Payload = request::Payload(*tenant);
  auto sent = request::Send(*o);
  if (core::Err err = errorFromResponse(sent.err, sent.content)) {
    return errors::AsRecord(errors::ArgumentInvalid.With("tenant", tenant->Name))->Wrap(err);
  }
  return core::Err();
}

core::Err Client::DeleteTenant(std::string_view id) const {
  // An empty id means there is nothing to delete: no request is sent and no error is returned.
  // Otherwise the path is built by ItemPath from the "tenants/" prefix and the id.
  if (id.empty()) return core::Err();
  auto log = Logger->Child(nullptr, "deletetenant", "tenant", id);
  log->Debugf("Deleting Tenant");
  auto o = NewRequest(ItemPath("tenants/", id), "DELETE");
  if (!o.ok()) return o.err();
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

// An empty list returns at once, even with overwrite set, so the existing tenants are left alone.
// With overwrite, every existing tenant is deleted by its UUID text first, and the first failed
// delete returns before anything is added.
core::Err Client::SetTenants(const std::vector<Tenant>& list, bool overwrite) const {
  if (list.empty()) return core::Err();
  auto log = Logger->Child(nullptr, "settenants");
  if (overwrite) {
    log->Debugf("Collecting existing tenants");
    auto existing = GetTenants();
    if (!existing.ok()) return existing.err();
    log->Debugf("Found %d tenants", existing->size());
    for (const auto& tenant : *existing) {
      if (core::Err err = DeleteTenant(tenant.ID.String())) return err;
    }
  }
  log->Debugf("Adding %d tenants", list.size());
  // Every tenant is added even after a failure. Each result is collected as a cause, so the
  // returned error covers all the tenants that failed.
  errors::Error failures;
  for (const auto& tenant : list) failures.WithCause(AddTenant(tenant));
  return failures.AsError();
}

}  // namespace tes::tesclient
