// The legacy reads whose answers are decoded leniently by the request layer.
#include "cmd/brlclient/client.hpp"
#include "cmd/brlclient/old_records.hpp"

namespace tes::brlclient {

// Returns the request-building or sending error unchanged; otherwise the decoded list is
// converted, so only the Slack elements survive, in their order.
core::Result<std::vector<std::shared_ptr<emitter::Emitter>>> Client::GetNotifierDestinations() const {
  using R = core::Result<std::vector<std::shared_ptr<emitter::Emitter>>>;
  auto o = NewRequest("notifier/destinations");
  if (!o.ok()) return R(o.err());
  OldDestinationList list;
  auto sent = request::Send(*o, list);
  if (sent.err) return R(sent.err);
  return list.Convert();
}

// Yields at most one storage: the list is empty when the answer has no "storage" key or when its
// type is not known and Convert returns none.
core::Result<std::vector<storage::Storage>> Client::GetStorages() const {
  using R = core::Result<std::vector<storage::Storage>>;
  auto o = NewRequest("quillbridge");
  if (!o.ok()) return R(o.err());
  StorageAnswer answer;
  auto sent = request::Send(*o, answer);
  if (sent.err) return R(sent.err);
  std::vector<storage::Storage> out;
  if (answer.storage) {
    if (auto converted = answer.storage->Convert()) out.push_back(std::move(*converted));
  }
  return out;
}

// The tenants need no conversion, so the decoded items are moved out as they are.
core::Result<std::vector<tesclient::Tenant>> Client::GetTenants() const {
  using R = core::Result<std::vector<tesclient::Tenant>>;
  auto o = NewRequest("tenants");
  if (!o.ok()) return R(o.err());
  TenantList list;
  auto sent = request::Send(*o, list);
  if (sent.err) return R(sent.err);
  return std::move(list.items);
}

}  // namespace tes::brlclient
