// The service's outbound proxy.
#include "errors/sentinels.hpp"
#include "tesclient/client.hpp"

namespace tes::tesclient {

namespace {

// JSON body of the "proxy" endpoint. GetProxy decodes its answer into it, and SetProxy sends it as
// the payload. Its only key is "proxy".
struct ProxyDocument {
  std::string proxy;

  void WriteJSON(core::JsonWriter& w) const {
    w.BeginObject();
    w.Field("proxy", proxy);
    w.EndObject();
  }
  core::Err UnmarshalJSON(const core::JsonValue& v) {
    if (!v.IsObject()) return core::JsonTypeError(v, "tesclient.ProxyDocument");
    core::Err first;
    core::DecodeField(v, "proxy", proxy, first);
    return first;
  }
};

}  // namespace

// Builds a request on the "proxy" path and sends it, decoding the answer into a ProxyDocument. A
// failure to build or send the request comes back with an empty string.
core::Result<std::string> Client::GetProxy() const {
  auto o = NewRequest("proxy");
  if (!o.ok()) return core::Result<std::string>(std::string(), o.err());
  ProxyDocument answer;
  auto sent = request::Send(*o, answer);
  if (sent.err) return core::Result<std::string>(std::string(), errorFromResponse(sent.err, sent.content));
  return answer.proxy;
}

core::Err Client::SetProxy(std::string_view proxy) const {
  // An empty proxy is refused before any request is built and is reported as a missing "url"
  // argument.
  if (proxy.empty()) return errors::ArgumentMissing.With("url");
  auto o = NewRequest("proxy");
  if (!o.ok()) return o.err();
  ProxyDocument payload{std::string(proxy)};
  o->Payload = request::Payload(payload);
  auto sent = request::Send(*o);
  return errorFromResponse(sent.err, sent.content);
}

}  // namespace tes::tesclient
