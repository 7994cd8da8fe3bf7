#pragma once
// Client: the authenticated client of a Tessaro service's REST management API.
//
//   tesclient::Options o{.Address = "tes.example.com", .UseSSL = true, .Logger = log};
//   auto made = tesclient::New(o);
//   if (!made.ok()) ...;
//   auto& client = *made.value();
//   if (auto err = client.Login(user, password)) ...;
//   auto storages = client.GetStorages();
//
// Every request goes through request::Send with the client's user agent, "Bearer " and the
// token of the last login, the client's time limit, logger and proxy, and body log sizes
// that keep the bodies (passwords, tokens, storage credentials, keys) out of the log. A
// refused request comes back as the service's error document (APIError) when the answer
// holds one, else as the request layer's error record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.hpp"
#include "core/err.hpp"
#include "core/url.hpp"
#include "core/uuid.hpp"
#include "emitter/types.hpp"
#include "logger/logger.hpp"
#include "request/request.hpp"
#include "storage/storage.hpp"
#include "tesclient/apierror.hpp"
#include "tesclient/commander.hpp"
#include "tesclient/tenant.hpp"

namespace tes::tesclient {

// The package version; the user agent is "Velaris Tessaro Client v" followed by it.
extern const std::string VERSION;

struct Options {
  std::string Address;             // host name or IP address of the service
  int64_t Port = 0;                // 0: 443 with UseSSL, else 80 (written back by New)
  bool UseSSL = false;             // ask for https (port 443 asks for it too)
  std::optional<core::URL> Proxy;  // when set, every request goes through this proxy
  core::Duration Timeout;          // time limit of each request; 0: 10 seconds
  logger::LoggerPtr Logger;        // parent logger; none: a new logger "tes" from the environment
};

using Emitters = std::vector<std::shared_ptr<emitter::Emitter>>;

class Client {
 public:
  core::URL Address;               // base address, ending with "/api/v1/"
  std::optional<core::URL> Proxy;  // from the options
  core::Duration Timeout;          // of each request
  logger::LoggerPtr Logger;        // topic "tesclient"

  // ------------------------------------------------------------ core

  // Logs in with POST "auth/login" {"user", "password"} and keeps the token of the answer
  // (even an empty one) for every later request. The token changes only on success.
  core::Err Login(std::string_view username, std::string_view password);
  // The reference resolved against Address; a reference that does not parse is logged and
  // gives InvalidURL (what "ref", value the reference) caused by the parse failure.
  core::Result<core::URL> URL(std::string_view ref) const;

  // ------------------------------------------------------------ proxy

  // GET "proxy": the "proxy" of the answer; an answer that does not decode gives "".
  core::Result<std::string> GetProxy() const;
  // POST "proxy" {"proxy": address}; an empty address fails with ArgumentMissing ("url")
  // and sends nothing.
  core::Err SetProxy(std::string_view proxy) const;

  // ------------------------------------------------------------ notifier destinations

  // GET "notifier/emitters": the answer read with emitter::UnmarshalEmitters.
  core::Result<Emitters> GetNotifierDestinations() const;
  // POST "notifier/emitters" with the destination's JSON form; none: ArgumentMissing
  // ("destination").
  core::Err AddNotifierDestination(const std::shared_ptr<emitter::Emitter>& destination) const;
  // DELETE "notifier/emitters/<id>"; an empty identifier sends nothing.
  core::Err DeleteNotifierDestination(std::string_view id) const;
  // With overwrite: deletes every destination of the service (in the order read). Then adds
  // the list in order. The first failure ends the operation.
  core::Err SetNotifierDestinations(const Emitters& list, bool overwrite) const;

  // ------------------------------------------------------------ storages

  // GET "storages": the list under "data" of the answer (none: an empty list).
  core::Result<std::vector<storage::Storage>> GetStorages() const;
  // POST "storages" with the storage's JSON form; none: ArgumentMissing ("storage"). A
  // refusal is ArgumentInvalid ("storage", the storage's name) caused by the service's
  // error.
  core::Err AddStorage(const storage::Storage* storage) const;
  core::Err AddStorage(const storage::Storage& storage) const { return AddStorage(&storage); }
  // DELETE "storages/<id in canonical lower-case text>".
  core::Err DeleteStorage(const core::UUID& id) const;
  // An empty list does nothing. With overwrite: deletes every storage of the service (the
  // first failure ends the operation). Then adds every storage of the list, in order, and
  // gives all failures together as the causes of one error record.
  core::Err SetStorages(const std::vector<storage::Storage>& list, bool overwrite) const;

  // ------------------------------------------------------------ tenants

  // GET "tenants": the list under "data" of the answer (none: an empty list).
  core::Result<std::vector<Tenant>> GetTenants() const;
  // POST "tenants" with the tenant's JSON form; none: ArgumentMissing ("tenant"). A refusal
  // is ArgumentInvalid ("tenant", the tenant's name) caused by the service's error.
  core::Err AddTenant(const Tenant* tenant) const;
  core::Err AddTenant(const Tenant& tenant) const { return AddTenant(&tenant); }
  // DELETE "tenants/<id>"; an empty identifier sends nothing.
  core::Err DeleteTenant(std::string_view id) const;
  // As SetStorages, for tenants.
  core::Err SetTenants(const std::vector<Tenant>& list, bool overwrite) const;

  // ------------------------------------------------------------ default commander

  // GET "commander": the answer read as a commander.
  core::Result<Commander> GetDefaultCommander() const;
  // POST "commander" with the commander's JSON form; none: success, nothing sent.
  core::Err SetDefaultCommander(const Commander* commander) const;
  core::Err SetDefaultCommander(const std::optional<Commander>& commander) const {
    return SetDefaultCommander(commander ? &*commander : nullptr);
  }
  core::Err SetDefaultCommander(const Commander& commander) const { return SetDefaultCommander(&commander); }

 private:
  friend core::Result<std::shared_ptr<Client>> New(Options& options);

  // A request of the recipe to the path; method empty lets the request layer choose.
  core::Result<request::Options> NewRequest(std::string_view path, std::string_view method = {},
                                            bool authorized = true) const;
  // The path followed by the identifier escaped as one path segment.
  static std::string ItemPath(std::string_view collection, std::string_view id);

  std::string token;  // from the last successful login
  std::string agent;  // "Velaris Tessaro Client v" + VERSION
};

// The base address "<scheme>://<address>:<port>/api/v1/" of a service API: https when useSSL
// is on or the port is 443, else http; a port of 0 becomes 443 or 80. An address that does
// not form a URL gives InvalidURL caused by the parse failure. Shared by the legacy client.
core::Result<core::URL> BaseAddress(std::string_view address, int64_t& port, bool useSSL);

// Makes a client: the logger (given, or a new "tes" logger) with a child of topic
// "tesclient"; https when UseSSL is on or the port is 443, else http; a port of 0 becomes
// 443 or 80 in the options; a timeout of 0 becomes 10 seconds; the base address
// "<scheme>://<address>:<port>/api/v1/". An address that does not form a URL gives
// InvalidURL caused by the parse failure, and no client.
core::Result<std::shared_ptr<Client>> New(Options& options);
core::Result<std::shared_ptr<Client>> New(const Options& options);

}  // namespace tes::tesclient
