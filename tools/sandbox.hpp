#pragma once
// tes-sandbox: a stand-in for a Tessaro service on the loopback interface, for tests and
// for trying the tool without a live service.
//
// It plays the REST management API under "/api/v1/" with in-memory state (login with a
// configured user and password, bearer tokens, the proxy, notifier destinations, storages,
// tenants and the default commander), or, in legacy mode, the read-only API of a legacy
// Brindle server (Basic authorization; its login path answers 404). Control endpoints under
// "/_sandbox/" show and replace the state, list the requests received and set faults.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/err.hpp"
#include "tools/sandbox_faults.hpp"

namespace tes::tools {

struct SandboxOptions {
  std::string user = "admin";
  std::string password;  // never logged
  bool legacy = false;   // play a legacy Brindle server
  int port = 0;          // 0: a free port chosen by the system
  Faults faults;
  // Receives one line per API request (method, path, status); none: quiet.
  std::function<void(const std::string&)> access_log;
};

// One request as received (control requests are not recorded).
struct RecordedRequest {
  std::string method;
  std::string path;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the login's password is replaced by "[REDACTED]"

  // The first value of a header, its name matched without regard to letter case; empty
  // when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Binds 127.0.0.1 and the port, and serves on a thread of its own.
  core::Err Start();
  // Asks the server to stop; safe from any thread, also from a request handler.
  void RequestStop();
  // Stops and waits for the server thread.
  void Stop();
  // Waits until the server has stopped (after RequestStop, a signal or POST
  // /_sandbox/shutdown).
  void Wait();

  int Port() const;
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  bool Legacy() const;
  const std::string& User() const;

  // Replaces the state with a backup document (or, in legacy mode, a legacy seed).
  core::Err Seed(std::string_view document);
  // The state as a backup document (or, in legacy mode, a legacy seed).
  std::string StateJSON() const;

  std::vector<RecordedRequest> Requests() const;
  std::string RequestsJSON() const;
  void ClearRequests();

  Faults GetFaults() const;
  void SetFaults(Faults faults);

  // Tokens handed out by logins so far.
  std::vector<std::string> Tokens() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tes::tools
