#pragma once
// Client: the read-only client of a legacy Brindle 2.x server's REST API. It reads the
// proxy, the notifier destinations (Slack only), the one storage and the tenants, and gives
// them as the current records, so that a backup of a legacy server has the same form as
// any other.
//
// Every request is a GET with HTTP Basic authorization, the agent "BRL Client 1.0.0", the
// client's time limit, logger and proxy, and body log sizes that keep the answers (which
// carry storage credentials) out of the log.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.hpp"
#include "core/err.hpp"
#include "core/url.hpp"
#include "emitter/types.hpp"
#include "logger/logger.hpp"
#include "request/request.hpp"
#include "storage/storage.hpp"
#include "tesclient/tenant.hpp"

namespace tes::brlclient {

struct Options {
  std::string Address;             // host name or IP address
  int64_t Port = 0;                // 0: 443 with UseSSL, else 80 (written back by New)
  bool UseSSL = false;             // ask for https (port 443 asks for it too)
  std::string User;                // Basic authorization user name
  std::string Password;            // Basic authorization password
  core::Duration Timeout;          // time limit of each request; 0: 10 seconds
  std::optional<core::URL> Proxy;  // when set, every request goes through this proxy
  logger::LoggerPtr Logger;        // parent logger; none: a new logger "brl" from the environment
};

class Client {
 public:
  core::URL Address;               // base address, ending with "/api/v1/"
  std::optional<core::URL> Proxy;
  std::string User;
  std::string Password;
  core::Duration Timeout;
  logger::LoggerPtr Logger;        // topic "brlclient"

  // The reference resolved against Address; a reference that does not parse is logged and
  // gives InvalidURL (what: the reference) caused by the parse failure.
  core::Result<core::URL> URL(std::string_view ref) const;

  // GET "proxy": an empty answer is no proxy; else {"proxy": text}, whose decoding failure
  // is JSONUnmarshalError.
  core::Result<std::string> GetProxy() const;
  // GET "notifier/destinations": the Slack destinations of the answer, as current Slack
  // records; elements of other types are skipped.
  core::Result<std::vector<std::shared_ptr<emitter::Emitter>>> GetNotifierDestinations() const;
  // GET "quillbridge": the one storage of the answer, converted (an empty list when there is
  // none or its kind is unknown).
  core::Result<std::vector<storage::Storage>> GetStorages() const;
  // GET "tenants": the tenants of the answer.
  core::Result<std::vector<tesclient::Tenant>> GetTenants() const;

  // The value of the Authorization header: "Basic " and the Base64 of "user:password".
  std::string BasicAuthorization() const;

 private:
  friend core::Result<std::shared_ptr<Client>> New(Options& options);

  core::Result<request::Options> NewRequest(std::string_view path) const;

  std::string agent;  // "BRL Client 1.0.0"
};

// Makes a client as tesclient::New does: the logger (given, or a new "brl" logger) with a
// child of topic "brlclient"; https when UseSSL is on or the port is 443; a port of 0
// becomes 443 or 80 in the options; a timeout of 0 becomes 10 seconds; the base address
// "<scheme>://<address>:<port>/api/v1/". An address that does not form a URL gives
// InvalidURL caused by the parse failure, and no client.
core::Result<std::shared_ptr<Client>> New(Options& options);
core::Result<std::shared_ptr<Client>> New(const Options& options);

}  // namespace tes::brlclient
