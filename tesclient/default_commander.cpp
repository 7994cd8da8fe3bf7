// The service's default commander.
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"

namespace tes::tesclient {

core::Result<Commander> Client::GetDefaultCommander() const {
  using R = core::Result<Commander>;
  auto o = NewRequest("commander");
  if (!o.ok()) return R(o.err());
  auto sent = request::Send(*o);
  if (sent.err) return R(errorFromResponse(sent.err, sent.content));
  Commander commander;
  // The commander's own reading reports its failures as JSONUnmarshalError.
  if (core::Err err = commander.UnmarshalJSON(sent.content ? sent.content->Data.view() : std::string_view())) {
    return R(err);
  }
  return commander;
}

core::Err Client::SetDefaultCommander(const Commander* commander) const {
  if (commander == nullptr) return core::Err();
  auto o = NewRequest("commander");
  if (!o.ok()) return o.err();
  o->Payload = request::Payload(*commander);
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

}  // namespace tes::tesclient
