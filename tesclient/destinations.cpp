// The service's notifier destinations.
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"

namespace tes::tesclient {

core::Result<Emitters> Client::GetNotifierDestinations() const {
  using R = core::Result<Emitters>;
  auto o = NewRequest("notifier/emitters");
  if (!o.ok()) return R(o.err());
  auto sent = request::Send(*o);
  if (sent.err) return R(errorFromResponse(sent.err, sent.content));
  auto list = emitter::UnmarshalEmitters(sent.content ? sent.content->Data.view() : std::string_view());
  if (!list.ok()) return R(list.err());
  return std::move(list.value());
}

core::Err Client::AddNotifierDestination(const std::shared_ptr<emitter::Emitter>& destination) const {
  if (!destination) return errors::ArgumentMissing.With("destination");
  auto log = Logger->Child(nullptr, "adddestination", "destination", destination->GetID());
  log->Debugf("Adding Destination");
  auto o = NewRequest("notifier/emitters");
  if (!o.ok()) return o.err();
  o->Payload = request::Payload(destination);
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

core::Err Client::DeleteNotifierDestination(std::string_view id) const {
  if (id.empty()) return core::Err();
  auto log = Logger->Child(nullptr, "deletedestination", "destination", id);
  log->Tracef("Deleting destination");
  auto o = NewRequest(ItemPath("notifier/emitters/", id), "DELETE");
  if (!o.ok()) return o.err();
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

core::Err Client::SetNotifierDestinations(const Emitters& list, bool overwrite) const {
  auto log = Logger->Child(nullptr, "setdestinations");
  if (overwrite) {
    log->Debugf("Collecting existing destinations");
    auto existing = GetNotifierDestinations();
    if (!existing.ok()) return existing.err();
    log->Debugf("Found %d destinations", existing->size());
    for (const auto& destination : *existing) {
      if (!destination) continue;
      if (core::Err err = DeleteNotifierDestination(destination->GetID())) return err;
    }
  }
  log->Debugf("Adding %d destinations", list.size());
  for (const auto& destination : list) {
    if (core::Err err = AddNotifierDestination(destination)) return err;
  }
  return core::Err();
}

}  // namespace tes::tesclient
