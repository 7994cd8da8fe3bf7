#include "tools/sandbox.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>

#include "core/format.hpp"
#include "core/json.hpp"
#include "tools/sandbox_documents.hpp"
#include "tools/sandbox_state.hpp"

namespace tes::tools {

namespace {

// Requests under this prefix reach Service or Legacy with the prefix removed; any other path that
// is not a control path is answered 404.
constexpr std::string_view kAPIPrefix = "/api/v1/";
// Paths under this prefix go straight to Control and are neither recorded nor subject to fault
// rules.
constexpr std::string_view kControlPrefix = "/_sandbox/";
// Cap on recorded requests; once the deque holds this many, Record drops the oldest before adding
// a new one.
constexpr size_t kMaxRecorded = 100000;
// Recorded bodies are cut to 1 << 20 = 1048576 bytes.
constexpr size_t kMaxRecordedBody = 1 << 20;

// ASCII-only case-insensitive comparison for header names; bytes outside A–Z compare as they are,
// so "Content-Type" equals "content-type".
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Compares secrets in time independent of where they differ.
bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte pair is XORed into diff and the loop never exits early; diff stays 0 only when
  // every pair matched.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void AnswerJSON(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json");
}

// what and value are optional; ErrorDocument leaves them out of the document when they are empty.
void AnswerError(httplib::Response& res, int status, std::string_view id, std::string_view message,
                 std::string_view what = {}, std::string_view value = {}) {
  AnswerJSON(res, status, ErrorDocument(status, id, message, what, value));
}

void AnswerText(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "text/plain; charset=utf-8");
}

// A 204 answer carries no body, so any content set earlier is cleared.
void AnswerNoContent(httplib::Response& res) {
  res.status = 204;
  res.body.clear();
}

// Closes the connection of a request without an answer: the accepted socket is found by
// its two addresses and shut down, so the server's own write of the answer fails and the
// client sees the connection end.
void DropConnection(const httplib::Request& req) {
  // Scans this process's open descriptors by listing /proc/self/fd; if the listing cannot be
  // opened, the request is left untouched.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not plain numbers, such as "." and "..", and skips the descriptor of
    // the listing itself.
    if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t n1 = sizeof(local);
    socklen_t n2 = sizeof(peer);
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &n1) != 0) continue;
    // Only IPv4 sockets bound to the request's local port are candidates; the listening socket
    // also passes here but fails getpeername below.
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != req.local_port) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &n2) != 0) continue;
    // The peer port picks the connection of this request; the peer address is not compared.
    if (ntohs(peer.sin_port) != req.remote_port) continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    break;
  }
  closedir(dir);
}

// A collection of records of the management API.
struct Collection {
  std::string_view path;  // "storages"
  std::string_view kind;  // "storage"
  // Member pointer selecting which vector of ServiceState holds this collection; CollectionRequest
  // dereferences it as service.*items.
  std::vector<SandboxItem> ServiceState::*items;
  bool wrapped;  // the list is answered as {"data": [...]}
};

// Service tries these in order, both as a whole path for listing and creating and as a prefix
// followed by "/id" for one record.
constexpr Collection kCollections[] = {
    {"notifier/emitters", "destination", &ServiceState::destinations, false},
    {"storages", "storage", &ServiceState::storages, true},
    {"tenants", "tenant", &ServiceState::tenants, true},
};

// Upper-cases only a leading ASCII lower-case letter, so conflict messages read like "Storage x
// already exists".
std::string Capitalized(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

// Linear scan in recorded order, so with a repeated header the first value wins.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return true;
  }
  return false;
}

struct Sandbox::Impl {
  // faults starts as a copy of options.faults and then changes on its own as rules are used up or
  // replaced.
  explicit Impl(SandboxOptions o) : options(std::move(o)), faults(options.faults) {}

  SandboxOptions options;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> listening{false};
  // Set by the listener thread when listen_after_bind returns, so Start's wait loop also ends when
  // the server fails to run.
  std::atomic<bool> finished{false};
  // The bound port; stays -1 until Start binds successfully.
  int port = -1;

  // Guards the fields below, since handlers run on server worker threads while the public methods
  // run on callers' threads.
  mutable std::mutex mu;
  std::condition_variable stop_cv;
  // Set when a stop is asked for; Sleep waits on stop_cv for it.
  bool stopping = false;
  ServiceState service;
  LegacyState legacy;
  Faults faults;
  // Oldest first, bounded by kMaxRecorded.
  std::deque<RecordedRequest> requests;
  // Every token handed out by Login; nothing removes them, and BearerAuthorized accepts any of
  // them.
  std::vector<std::string> tokens;

  void Install();
  void Handle(const httplib::Request& req, httplib::Response& res);
  void Control(const httplib::Request& req, httplib::Response& res);
  void Service(const httplib::Request& req, httplib::Response& res, std::string_view path);
  void Legacy(const httplib::Request& req, httplib::Response& res, std::string_view path);
  void Login(const httplib::Request& req, httplib::Response& res);
  bool BearerAuthorized(const httplib::Request& req);
  bool BasicAuthorized(const httplib::Request& req) const;
  void CollectionRequest(const Collection& c, const httplib::Request& req, httplib::Response& res,
                         std::string_view id);
  void Record(const httplib::Request& req);
  std::optional<FaultRule> TakeFault(std::string_view method, std::string_view path);
  // Waits for d; false when the sandbox stops meanwhile.
  bool Sleep(core::Duration d);
  std::string StateJSON() const;
  core::Err Seed(std::string_view document);
  std::string RequestsJSON() const;
  void Log(const httplib::Request& req, int status, std::string_view note = {}) const;
};

void Sandbox::Impl::Install() {
  // One catch-all handler per method, so all routing happens in Handle.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  // Request bodies up to 512 << 20 bytes (512 MiB) are accepted.
  server.set_payload_max_length(size_t{512} << 20);
}

void Sandbox::Impl::Log(const httplib::Request& req, int status, std::string_view note) const {
  // Without an access_log callback, nothing is formatted.
  if (!options.access_log) return;
  std::string line = core::Sprintf("%s %s %d", req.method, req.path, status);
  if (!note.empty()) core::Appendf(line, " (%s)", note);
  options.access_log(line);
}

bool Sandbox::Impl::Sleep(core::Duration d) {
  std::unique_lock lock(mu);
  // wait_for with a predicate returns true once stopping is true, so the result is true only when
  // the whole delay passed without a stop; a stop asked for earlier returns false at once.
  return !stop_cv.wait_for(lock, std::chrono::nanoseconds(d.ns), [this] { return stopping; });
}

std::optional<FaultRule> Sandbox::Impl::TakeFault(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu);
  // Rules are tried in list order and the first match wins.
  for (auto it = faults.rules.begin(); it != faults.rules.end(); ++it) {
    if (!it->Matches(method, path)) continue;
    FaultRule rule = *it;
    // times counts the remaining uses: a rule with times 2 is returned twice and erased on its
    // second use, while times 0 or below never runs out. The copy is taken before erase
    // invalidates the iterator.
    if (it->times > 0 && --it->times == 0) faults.rules.erase(it);
    return rule;
  }
  return std::nullopt;
}

void Sandbox::Impl::Record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  // The target keeps the query string; the bare path is used only when the target is empty.
  r.path = req.target.empty() ? req.path : req.target;
  for (const auto& [k, v] : req.headers) {
    // The server library adds the connection's addresses as headers of its own.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    r.headers.emplace_back(k, v);
  }
  // Bodies longer than kMaxRecordedBody are kept only up to that size.
  r.body = req.body.size() > kMaxRecordedBody ? req.body.substr(0, kMaxRecordedBody) : req.body;
  // Only a login body that parses as an object with a "password" member is rewritten; an
  // unparsable body is recorded as received.
  if (req.path == std::string(kAPIPrefix) + "auth/login") {
    core::JsonDoc doc;
    if (!doc.ParseView(req.body) && doc.Root().IsObject() && doc.Root().FindExact("password")) {
      // WithMember rebuilds the object with the password value replaced by the JSON string
      // "[REDACTED]" and keeps the other members.
      r.body = WithMember(doc.Root(), "password", "\"[REDACTED]\"");
    }
  }
  // The lock is taken only for the deque update, after the record is built.
  std::lock_guard lock(mu);
  if (requests.size() >= kMaxRecorded) requests.pop_front();
  requests.push_back(std::move(r));
}

void Sandbox::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  std::string_view path = req.path;
  // Control requests skip recording, faults and authorization.
  if (path.starts_with(kControlPrefix)) {
    Control(req, res);
    return;
  }
  // Every non-control request is recorded first, including ones that end up answered 404 or
  // faulted.
  Record(req);
  if (!path.starts_with(kAPIPrefix)) {
    // Outside the API prefix the 404 matches the mode: plain text for legacy, a JSON error
    // document otherwise.
    if (options.legacy) {
      AnswerText(res, 404, "404 page not found\n");
    } else {
      AnswerError(res, 404, "error.http.notfound", "Not Found");
    }
    Log(req, res.status);
    return;
  }
  std::string_view api = path.substr(kAPIPrefix.size());
  // Fault rules are matched against the method and the path without the API prefix, e.g.
  // "storages/abc".
  if (auto rule = TakeFault(req.method, api)) {
    // A delay is slept first; a stop during it drops the connection without logging. After a full
    // delay the rest of the rule still applies, and a rule with only a delay falls through to the
    // normal handler.
    if (rule->delay.ns > 0 && !Sleep(rule->delay)) {
      DropConnection(req);
      return;
    }
    if (rule->drop) {
      DropConnection(req);
      Log(req, 0, "fault: connection dropped");
      return;
    }
    // A rule with a body or a content type answers that body as given, with the status defaulting
    // to 200 and the type to application/json.
    if (!rule->body.empty() || !rule->content_type.empty()) {
      res.status = rule->status != 0 ? rule->status : 200;
      res.set_content(rule->body, rule->content_type.empty() ? "application/json" : rule->content_type);
      Log(req, res.status, "fault: answer body");
      return;
    }
    // A rule with only a status answers a generated error document; status 503, for example, gives
    // id "error.http.503".
    if (rule->status != 0) {
      AnswerError(res, rule->status, core::Sprintf("error.http.%d", rule->status),
                  core::Sprintf("HTTP Status %d", rule->status));
      Log(req, res.status, "fault: status");
      return;
    }
  }
  if (options.legacy) {
    Legacy(req, res, api);
  } else {
    Service(req, res, api);
  }
  Log(req, res.status);
}

// ---------------------------------------------------------------- management API

void Sandbox::Impl::Login(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST") {
    AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
    return;
  }
  core::JsonDoc doc;
  // An unparsable or non-object body gives 400; a missing or non-string user or password becomes
  // an empty string.
  if (doc.ParseView(req.body) || !doc.Root().IsObject()) {
    AnswerError(res, 400, "error.json.unmarshal", "JSON failed to unmarshal data");
    return;
  }
  std::string user = StringMember(doc.Root(), "user");
  std::string password = StringMember(doc.Root(), "password");
  // Both comparisons run before either result is tested.
  bool user_ok = SameSecret(user, options.user);
  bool password_ok = SameSecret(password, options.password);
  if (!user_ok || !password_ok) {
    AnswerError(res, 401, "error.unauthorized", "Invalid Credentials");
    return;
  }
  // Each successful login adds a new random token; earlier tokens stay valid.
  std::string token = NewToken();
  {
    std::lock_guard lock(mu);
    tokens.push_back(token);
  }
  core::JsonWriter w;
  w.BeginObject();
  w.Field("type", "Bearer");
  w.Field("token", token);
  w.EndObject();
  AnswerJSON(res, 200, w.Take());
}

bool Sandbox::Impl::BearerAuthorized(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  // The scheme must be exactly "Bearer " with that case and one space; the offset 7 skips it.
  if (!auth.starts_with("Bearer ")) return false;
  std::string_view token = std::string_view(auth).substr(7);
  std::lock_guard lock(mu);
  for (const auto& t : tokens) {
    if (SameSecret(token, t)) return true;
  }
  return false;
}

void Sandbox::Impl::CollectionRequest(const Collection& c, const httplib::Request& req, httplib::Response& res,
                                      std::string_view id) {
  // The lock covers the whole request, so the lookup and the change of the vector happen together;
  // it is released early only after an answer body has been copied out.
  std::unique_lock lock(mu);
  auto& items = service.*c.items;
  if (id.empty()) {
    if (req.method == "GET") {
      // Records are stored as raw JSON text and joined unchanged; two storages give
      // {"data":[a,b]}, while two destinations give [a,b].
      std::string out = c.wrapped ? "{\"data\":[" : "[";
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.append(items[i].json);
      }
      out.append(c.wrapped ? "]}" : "]");
      lock.unlock();
      AnswerJSON(res, 200, std::move(out));
      return;
    }
    if (req.method == "POST") {
      core::JsonDoc doc;
      if (core::Err err = doc.ParseView(req.body)) {
        AnswerError(res, 400, "error.json.unmarshal", "JSON failed to unmarshal data", c.kind);
        return;
      }
      // MakeItem derives the record for this kind from the parsed JSON; a failure gets the same
      // 400 as a parse error.
      auto item = MakeItem(doc.Root(), c.kind);
      if (!item.ok()) {
        AnswerError(res, 400, "error.json.unmarshal", "JSON failed to unmarshal data", c.kind);
        return;
      }
      // Messages name the record by its name, or by its id when the name is empty.
      std::string label = item->name.empty() ? item->id : item->name;
      // Refusals from the faults are checked before duplicates, so a refused record gives 400 even
      // when its id already exists.
      if (faults.Refuses(item->name, item->id)) {
        AnswerError(res, 400, "error.argument.invalid", core::Sprintf("Argument %s is invalid (value: %s)", c.kind, label),
                    c.kind, label);
        return;
      }
      // Ids are unique within a collection; a duplicate gives 409 and leaves the list unchanged.
      if (FindItem(items, item->id) != nullptr) {
        AnswerError(res, 409, "error.http.conflict", core::Sprintf("%s %s already exists", Capitalized(c.kind), item->id),
                    c.kind, item->id);
        return;
      }
      // The answer body is copied before the item is moved into the vector.
      std::string body = item->json;
      items.push_back(std::move(item.value()));
      lock.unlock();
      AnswerJSON(res, 201, std::move(body));
      return;
    }
    AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
    return;
  }
  // With an id, only GET and DELETE are served; any other method gives 405 whether or not the
  // record exists.
  const SandboxItem* found = FindItem(items, id);
  if (req.method == "GET" || req.method == "DELETE") {
    if (found == nullptr) {
      AnswerError(res, 404, "error.notfound", core::Sprintf("%s %s Not Found", c.kind, id), c.kind, id);
      return;
    }
    if (req.method == "GET") {
      AnswerJSON(res, 200, found->json);
      return;
    }
    // The faults can refuse a deletion the same way they refuse a creation.
    if (faults.Refuses(found->name, found->id)) {
      std::string label = found->name.empty() ? found->id : found->name;
      AnswerError(res, 400, "error.argument.invalid", core::Sprintf("Argument %s is invalid (value: %s)", c.kind, label),
                  c.kind, label);
      return;
    }
    // The element's index is recovered from its pointer into the vector's storage.
    items.erase(items.begin() + (found - items.data()));
    lock.unlock();
    AnswerNoContent(res);
    return;
  }
  AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
}

void Sandbox::Impl::Service(const httplib::Request& req, httplib::Response& res, std::string_view path) {
  if (path == "auth/login") {
    Login(req, res);
    return;
  }
  // Every path except login needs a bearer token issued by Login.
  if (!BearerAuthorized(req)) {
    AnswerError(res, 401, "error.http.unauthorized", "Unauthorized");
    return;
  }
  if (path == "proxy") {
    if (req.method == "GET") {
      core::JsonWriter w;
      w.BeginObject();
      {
        std::lock_guard lock(mu);
        w.Field("proxy", service.proxy);
      }
      w.EndObject();
      AnswerJSON(res, 200, w.Take());
      return;
    }
    if (req.method == "POST") {
      core::JsonDoc doc;
      if (doc.ParseView(req.body) || !doc.Root().IsObject()) {
        AnswerError(res, 400, "error.json.unmarshal", "JSON failed to unmarshal data", "proxy");
        return;
      }
      // Only a string "proxy" member is accepted, and the whole request object is echoed back as
      // the answer.
      auto v = doc.Root().Find("proxy");
      if (!v || !v->IsString()) {
        AnswerError(res, 400, "error.argument.missing", "Argument proxy is missing", "proxy");
        return;
      }
      {
        std::lock_guard lock(mu);
        service.proxy = v->Str();
      }
      AnswerJSON(res, 200, std::string(doc.Root().Raw()));
      return;
    }
    AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
    return;
  }
  if (path == "commander") {
    // The default commander is kept as raw JSON object text; POST replaces it whole and accepts
    // any object.
    std::unique_lock lock(mu);
    if (req.method == "GET") {
      if (!service.commander) {
        lock.unlock();
        AnswerError(res, 404, "error.notfound", "commander default Not Found", "commander", "default");
        return;
      }
      std::string body = *service.commander;
      lock.unlock();
      AnswerJSON(res, 200, std::move(body));
      return;
    }
    if (req.method == "POST") {
      core::JsonDoc doc;
      if (doc.ParseView(req.body) || !doc.Root().IsObject()) {
        lock.unlock();
        AnswerError(res, 400, "error.json.unmarshal", "JSON failed to unmarshal data", "commander");
        return;
      }
      service.commander = std::string(doc.Root().Raw());
      lock.unlock();
      AnswerJSON(res, 200, std::string(doc.Root().Raw()));
      return;
    }
    if (req.method == "DELETE") {
      // DELETE of an absent commander gives 404; otherwise it gives 204.
      bool had = service.commander.has_value();
      service.commander.reset();
      lock.unlock();
      if (!had) {
        AnswerError(res, 404, "error.notfound", "commander default Not Found", "commander", "default");
      } else {
        AnswerNoContent(res);
      }
      return;
    }
    lock.unlock();
    AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
    return;
  }
  for (const auto& c : kCollections) {
    if (path == c.path) {
      CollectionRequest(c, req, res, {});
      return;
    }
    // A collection path followed by "/" and a non-empty rest selects one record, e.g. "tenants/t1"
    // gives id "t1".
    if (path.size() > c.path.size() + 1 && path.starts_with(c.path) && path[c.path.size()] == '/') {
      std::string_view id = path.substr(c.path.size() + 1);
      // An id that contains another slash, e.g. "tenants/t1/x", ends the search and falls through
      // to the 404 below.
      if (id.find('/') != std::string_view::npos) break;
      CollectionRequest(c, req, res, id);
      return;
    }
  }
  AnswerError(res, 404, "error.http.notfound", "Not Found");
}

// ---------------------------------------------------------------- legacy API

bool Sandbox::Impl::BasicAuthorized(const httplib::Request& req) const {
  // The expected value is rebuilt on each call; user "a" and password "b", for example, give
  // "Basic YTpi".
  std::string want = "Basic " + Base64(options.user + ":" + options.password);
  // The whole header value is compared, so the scheme's case and spacing must match exactly.
  return SameSecret(req.get_header_value("Authorization"), want);
}

void Sandbox::Impl::Legacy(const httplib::Request& req, httplib::Response& res, std::string_view path) {
  // A legacy server has no login: the backup command takes this 404 as the sign to turn
  // to the legacy client.
  if (path == "auth/login") {
    AnswerText(res, 404, "404 page not found\n");
    return;
  }
  if (!BasicAuthorized(req)) {
    // A 401 carries a Basic challenge naming the realm.
    res.set_header("WWW-Authenticate", "Basic realm=\"Brindle\"");
    AnswerText(res, 401, "Unauthorized\n");
    return;
  }
  // Only these four paths exist and all are read-only; any other path gives 404 before the method
  // is checked.
  bool known = path == "proxy" || path == "notifier/destinations" || path == "quillbridge" || path == "tenants";
  if (!known) {
    AnswerText(res, 404, "404 page not found\n");
    return;
  }
  if (req.method != "GET") {
    AnswerText(res, 405, "Method Not Allowed\n");
    return;
  }
  std::lock_guard lock(mu);
  if (path == "proxy") {
    // With no proxy set, the answer is 200 with an empty body instead of a JSON object.
    if (legacy.proxy.empty()) {
      res.status = 200;
      return;
    }
    core::JsonWriter w;
    w.BeginObject();
    w.Field("proxy", legacy.proxy);
    w.EndObject();
    AnswerJSON(res, 200, w.Take());
  } else if (path == "notifier/destinations") {
    // Destinations and tenants are served as the stored raw JSON text.
    AnswerJSON(res, 200, legacy.destinations);
  } else if (path == "quillbridge") {
    // The storage is embedded raw under "storage"; without one, the answer is an empty object.
    AnswerJSON(res, 200, legacy.storage ? "{\"storage\":" + *legacy.storage + "}" : std::string("{}"));
  } else {
    AnswerJSON(res, 200, legacy.tenants);
  }
}

// ---------------------------------------------------------------- control endpoints

std::string Sandbox::Impl::StateJSON() const {
  std::lock_guard lock(mu);
  return options.legacy ? legacy.Dump() : service.Dump();
}

// The document is loaded into a fresh state outside the lock and swapped in only on success, so a
// bad document leaves the current state untouched and no request sees a half-loaded one.
core::Err Sandbox::Impl::Seed(std::string_view document) {
  if (options.legacy) {
    LegacyState next;
    if (core::Err err = next.Load(document)) return err;
    std::lock_guard lock(mu);
    legacy = std::move(next);
  } else {
    ServiceState next;
    if (core::Err err = next.Load(document)) return err;
    std::lock_guard lock(mu);
    service = std::move(next);
  }
  return core::Err();
}

std::string Sandbox::Impl::RequestsJSON() const {
  std::lock_guard lock(mu);
  core::JsonWriter w;
  w.BeginArray();
  for (const auto& r : requests) {
    w.BeginObject();
    w.Field("method", r.method);
    w.Field("path", r.path);
    w.Key("headers");
    w.BeginObject();
    // Repeated headers are joined with ", " so that every name appears once.
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& [k, v] : r.headers) {
      bool merged = false;
      for (auto& [jk, jv] : joined) {
        if (EqualFold(jk, k)) {
          jv += ", " + v;
          merged = true;
          break;
        }
      }
      if (!merged) joined.emplace_back(k, v);
    }
    for (const auto& [k, v] : joined) w.Field(k, v);
    w.EndObject();
    // Bodies are written as JSON strings, already truncated by Record.
    w.Field("body", r.body);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

void Sandbox::Impl::Control(const httplib::Request& req, httplib::Response& res) {
  std::string_view what = std::string_view(req.path).substr(kControlPrefix.size());
  const std::string& m = req.method;
  if (what == "state") {
    // GET returns the current mode's state, and PUT or POST replaces it through Seed.
    if (m == "GET") return AnswerJSON(res, 200, StateJSON());
    if (m == "PUT" || m == "POST") {
      if (core::Err err = Seed(req.body)) return AnswerError(res, 400, "error.sandbox.seed", err.Message());
      return AnswerNoContent(res);
    }
  } else if (what == "requests") {
    if (m == "GET") return AnswerJSON(res, 200, RequestsJSON());
    if (m == "DELETE") {
      std::lock_guard lock(mu);
      requests.clear();
      return AnswerNoContent(res);
    }
  } else if (what == "faults") {
    if (m == "GET") {
      std::lock_guard lock(mu);
      return AnswerJSON(res, 200, faults.ToJSON());
    }
    if (m == "PUT" || m == "POST") {
      // The new rules are parsed completely before they replace the current ones, so on an error
      // the old rules stay.
      Faults next;
      if (core::Err err = next.FromJSON(req.body)) return AnswerError(res, 400, "error.sandbox.faults", err.Message());
      std::lock_guard lock(mu);
      faults = std::move(next);
      return AnswerNoContent(res);
    }
    if (m == "DELETE") {
      std::lock_guard lock(mu);
      // DELETE clears every rule, including the ones that came from the options.
      faults = Faults();
      return AnswerNoContent(res);
    }
  } else if (what == "shutdown") {
    if (m == "POST") {
      // The 204 is set before stopping so this handler still returns it; server.stop then ends the
      // listen loop on the listener thread.
      AnswerNoContent(res);
      {
        std::lock_guard lock(mu);
        stopping = true;
      }
      stop_cv.notify_all();
      server.stop();
      return;
    }
  } else {
    return AnswerError(res, 404, "error.http.notfound", "Not Found");
  }
  // Known control paths reached with an unsupported method end here.
  AnswerError(res, 405, "error.http.notallowed", "Method Not Allowed");
}

// ---------------------------------------------------------------- Sandbox

Sandbox::Sandbox(SandboxOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->Install(); }

// Destruction stops the server and joins its thread before Impl is destroyed.
Sandbox::~Sandbox() { Stop(); }

core::Err Sandbox::Start() {
  Impl& s = *impl_;
  // A joinable thread means Start already succeeded and no Wait has joined it yet.
  if (s.thread.joinable()) return core::PlainError("the sandbox is already running");
  if (s.options.port < 0 || s.options.port > 65535) {
    return core::PlainError(core::Sprintf("port %d is out of range", s.options.port));
  }
  // Port 0 lets bind_to_any_port pick a free port, which Port then reports.
  if (s.options.port == 0) {
    s.port = s.server.bind_to_any_port("127.0.0.1");
  } else {
    s.port = s.server.bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1;
  }
  // A failed bind leaves the port at -1 or 0 and returns an error without starting a thread.
  if (s.port <= 0) {
    return core::PlainError(core::Sprintf("cannot listen on 127.0.0.1:%d", s.options.port));
  }
  // The lambda holds Impl by reference, which is why the destructor joins the thread first.
  s.thread = std::thread([&s] {
    s.server.listen_after_bind();
    s.finished = true;
  });
  // A stop asked for before the server runs would be lost, so wait until it runs.
  while (!s.server.is_running() && !s.finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return core::Err();
}

void Sandbox::RequestStop() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
  }
  s.stop_cv.notify_all();
  // The notify comes first so that fault delays in Sleep wake up before the server stops.
  s.server.stop();
}

void Sandbox::Wait() {
  // Joins only when Start launched a thread; calling Wait again, or without Start, does nothing.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Sandbox::Stop() {
  RequestStop();
  Wait();
}

int Sandbox::Port() const { return impl_->port; }
std::string Sandbox::BaseURL() const { return core::Sprintf("http://127.0.0.1:%d", impl_->port); }
bool Sandbox::Legacy() const { return impl_->options.legacy; }
const std::string& Sandbox::User() const { return impl_->options.user; }
core::Err Sandbox::Seed(std::string_view document) { return impl_->Seed(document); }
std::string Sandbox::StateJSON() const { return impl_->StateJSON(); }

std::vector<RecordedRequest> Sandbox::Requests() const {
  std::lock_guard lock(impl_->mu);
  // Copies the deque into a vector under the lock, oldest first.
  return {impl_->requests.begin(), impl_->requests.end()};
}

std::string Sandbox::RequestsJSON() const { return impl_->RequestsJSON(); }

void Sandbox::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

Faults Sandbox::GetFaults() const {
  std::lock_guard lock(impl_->mu);
  return impl_->faults;
}

void Sandbox::SetFaults(Faults faults) {
  std::lock_guard lock(impl_->mu);
  impl_->faults = std::move(faults);
}

std::vector<std::string> Sandbox::Tokens() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tokens;
}

}  // namespace tes::tools
