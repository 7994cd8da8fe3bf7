/*
 * Builds and configures the REST client. New derives the base address, time limit, user agent and
 * logger from Options. NewRequest turns a path into request options that share these settings.
 * Login sends the credentials unauthorized and stores the returned token, which NewRequest then
 * puts in every authorized request's Bearer header. Refused requests are turned into the service's
 * error document through errorFromResponse.
 */
#include "tesclient/client.hpp"

#include "core/format.hpp"
#include "core/json.hpp"
#include "errors/sentinels.hpp"

namespace tes::tesclient {

const std::string VERSION = "1.0.8";

namespace {

// The login's payload, keys in this order.
struct LoginRequest {
  std::string user;
  std::string password;

  // Field order in the output follows these calls: user, then password.
  void WriteJSON(core::JsonWriter& w) const {
    w.BeginObject();
    w.Field("user", user);
    w.Field("password", password);
    w.EndObject();
  }
};

// The login's answer; only the token is used.
struct LoginAnswer {
  std::string type;
  std::string token;

  // Each field is still attempted after a failure, and the caller gets first.
  core::Err UnmarshalJSON(const core::JsonValue& v) {
    if (!v.IsObject()) return core::JsonTypeError(v, "tesclient.LoginAnswer");
    core::Err first;
    core::DecodeField(v, "type", type, first);
    core::DecodeField(v, "token", token, first);
    return first;
  }
};

}  // namespace

core::Result<core::URL> BaseAddress(std::string_view address, int64_t& port, bool useSSL) {
  // The scheme is chosen before the port is filled in, so port 0 without SSL is http.
  std::string scheme = (useSSL || port == 443) ? "https" : "http";
  // The port is written back to the caller. Port 0 without SSL gives http on 80, and port 443
  // without SSL gives https on 443.
  if (port == 0) port = useSSL ? 443 : 80;
  auto url = core::URL::Parse(core::Sprintf("%s://%s:%d/api/v1/", scheme, address, port));
  if (!url.ok()) return errors::InvalidURL.Wrap(url.err());
  return url;
}

core::Result<std::shared_ptr<Client>> New(Options& options) {
  logger::LoggerPtr parent = options.Logger ? options.Logger : logger::Create("tes");
  auto client = std::make_shared<Client>();
  // Requests log under the child topic, not under the parent.
  client->Logger = parent->Child("tesclient", nullptr);
  client->Proxy = options.Proxy;
  client->agent = "Velaris Tessaro Client v" + VERSION;
  client->token.clear();
  // Only an exact 0 is replaced by 10 seconds; any other value is kept as given.
  client->Timeout = options.Timeout.ns == 0 ? core::Duration::Seconds(10) : options.Timeout;
  auto address = BaseAddress(options.Address, options.Port, options.UseSSL);
  // On a bad address no client is returned, but options.Port has already been rewritten.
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
    const core::Err& cause = parsed.err();
    return core::Result<core::URL>(errors::AsRecord(errors::InvalidURL.With("ref", std::string(ref)))
                                       ->Wrap(cause));
  }
  // The base ends with "/", so a relative path such as "auth/login" resolves to
  // ".../api/v1/auth/login" instead of replacing "v1".
  return Address.ResolveReference(*parsed);
}

std::string Client::ItemPath(std::string_view collection, std::string_view id) {
  // The identifier is one path segment: a "/", "?", "#" or "%" in it must not reach
  // another resource or break the path.
  return std::string(collection) + core::PathEscape(id);
}

core::Result<request::Options> Client::NewRequest(std::string_view path, std::string_view method,
                                                  bool authorized) const {
  auto url = URL(path);
  if (!url.ok()) return url.err();
  request::Options o;
  o.URL = std::move(url.value());
  o.Method = std::string(method);
  o.UserAgent = agent;
  // Before the first login the header is "Bearer " with an empty token.
  if (authorized) o.Authorization = "Bearer " + token;
  o.Timeout = Timeout;
  o.Logger = Logger;
  o.RequestBodyLogSize = -1;
  o.ResponseBodyLogSize = -1;
  if (Proxy) o.Proxy = *Proxy;
  return o;
}

core::Err Client::Login(std::string_view username, std::string_view password) {
  // The login itself carries no authorization, and the request layer picks the method.
  auto o = NewRequest("auth/login", {}, false);
  if (!o.ok()) return o.err();
  LoginRequest payload{std::string(username), std::string(password)};
  o->Payload = request::Payload(payload);
  LoginAnswer answer;
  auto sent = request::Send(*o, answer);
  // A refused login leaves the previous token in place.
  if (sent.err) return errorFromResponse(sent.err, sent.content);
  // An empty token from the answer is stored as well.
  token = answer.token;
  return core::Err();
}

}  // namespace tes::tesclient
