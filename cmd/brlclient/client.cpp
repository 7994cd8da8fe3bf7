#include "cmd/brlclient/client.hpp"

#include "tesclient/client.hpp"

#include "core/format.hpp"
#include "errors/sentinels.hpp"
#include "request/base64.hpp"

namespace tes::brlclient {

namespace {

// The proxy answer: {"proxy": text}.
struct ProxyAnswer {
  std::string proxy;

  core::Err UnmarshalJSON(const core::JsonValue& v) {
    if (!v.IsObject()) return core::JsonTypeError(v, "brlclient.ProxyAnswer");
    core::Err first;
    core::DecodeField(v, "proxy", proxy, first);
    return first;
  }
};

}  // namespace

core::Result<std::shared_ptr<Client>> New(Options& options) {
  logger::LoggerPtr parent = options.Logger ? options.Logger : logger::Create("brl");
  auto client = std::make_shared<Client>();
  client->Logger = parent->Child("brlclient", nullptr);
  client->Proxy = options.Proxy;
  client->User = options.User;
  client->Password = options.Password;
  client->agent = "BRL Client 1.0.0";
  client->Timeout = options.Timeout.ns == 0 ? core::Duration::Seconds(10) : options.Timeout;
  auto address = tesclient::BaseAddress(options.Address, options.Port, options.UseSSL);
  if (!address.ok()) return core::Result<std::shared_ptr<Client>>(nullptr, address.err());
  client->Address = std::move(address.value());
  return client;
}

core::Result<std::shared_ptr<Client>> New(const Options& options) {
  Options copy = options;
  return New(copy);
}

core::Result<core::URL> Client::URL(std::string_view ref) const {
  auto parsed = core::URL::Parse(ref);
  if (!parsed.ok()) {
    Logger->Errorf("Invalid URL %s/%s", Address, ref, parsed.err());
    return core::Result<core::URL>(errors::AsRecord(errors::InvalidURL.With(std::string(ref)))->Wrap(parsed.err()));
  }
  return Address.ResolveReference(*parsed);
}

std::string Client::BasicAuthorization() const { return "Basic " + request::Base64Encode(User + ":" + Password); }

core::Result<request::Options> Client::NewRequest(std::string_view path) const {
  auto url = URL(path);
  if (!url.ok()) return url.err();
  request::Options o;
  o.URL = std::move(url.value());
  o.Method = "GET";
  o.UserAgent = agent;
  o.Authorization = BasicAuthorization();
  o.Timeout = Timeout;
  o.Logger = Logger;
  o.RequestBodyLogSize = -1;
  o.ResponseBodyLogSize = -1;
  if (Proxy) o.Proxy = *Proxy;
  return o;
}

core::Result<std::string> Client::GetProxy() const {
  using R = core::Result<std::string>;
  auto o = NewRequest("proxy");
  if (!o.ok()) return R(std::string(), o.err());
  auto sent = request::Send(*o);
  if (sent.err) return R(std::string(), sent.err);
  if (!sent.content || sent.content->Data.empty()) return std::string();
  ProxyAnswer answer;
  if (core::Err err = core::Unmarshal(sent.content->Data.view(), answer)) {
    return R(std::string(), errors::JSONUnmarshalError.Wrap(err));
  }
  return answer.proxy;
}

}  // namespace tes::brlclient
