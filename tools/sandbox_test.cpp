// The tes-sandbox program, run as a child process and driven over HTTP on 127.0.0.1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json.hpp"
#include "tools/sandbox_documents.hpp"

// The parent's environment, which the child receives minus any TES_SANDBOX_ variables.
extern char** environ;

namespace tes::tools {
namespace {

// Generous bound for waiting on the child; only reached when something hangs.
constexpr int kWaitMillis = 60000;

// Reads until end of file, a read error, or kWaitMillis with no data, and returns whatever was
// read by then. A child that keeps its pipe open stalls each wait for at most that long.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kWaitMillis) <= 0) break;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Owns one child process and the read ends of its stdout and stderr pipes. The usual order is:
// construct, ReadPort to learn the port, Client for requests, then Finish to signal, collect the
// remaining output and reap the child. The destructor kills and reaps a child that Finish never
// reaped, and closes the pipe ends.
class SandboxProcess {
 public:
  // Starts tes-sandbox with the arguments; password (when given) goes through the
  // environment.
  explicit SandboxProcess(std::vector<std::string> args, const char* password = "s3cr3t-pw") {
    // Inherited TES_SANDBOX_ variables are dropped so the test's own environment cannot change the
    // child's setup. Only the password is set explicitly, and a null password leaves it unset.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("TES_SANDBOX_")) env.emplace_back(v);
    }
    if (password != nullptr) env.push_back(std::string("TES_SANDBOX_PASSWORD=") + password);
    int out[2], err[2];
    // O_CLOEXEC keeps these pipe ends out of the child. The child still gets descriptors 1 and 2,
    // because copies made by dup2 do not carry the flag.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // TES_SANDBOX_PROGRAM is both argv[0] and the path that is spawned.
    std::vector<std::string> argv_s = {TES_SANDBOX_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv and envp point into argv_s and env, which must outlive the posix_spawn call.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, TES_SANDBOX_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that its reads see end of file once the child exits.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    EXPECT_EQ(rc, 0);
  }
  ~SandboxProcess() {
    // Only a child that Finish has not already reaped is killed.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Reads the port line; 0 when the program ended without one.
  int port() const { return port_; }

  // Reads stdout one byte at a time up to the first newline, so nothing past the port line is
  // consumed and Finish can still collect the rest. Returns 0 on timeout or end of file; a line
  // "41234" gives 41234, and non-numeric text also gives 0 through atoi.
  int ReadPort() {
    std::string line;
    char c;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, kWaitMillis) <= 0) return 0;
      if (read(out_, &c, 1) != 1) return 0;
      if (c == '\n') break;
      line.push_back(c);
    }
    port_ = std::atoi(line.c_str());
    return port_;
  }

  // Sends a signal (0: none) and waits for the exit status.
  int Finish(int sig = SIGTERM) {
    // Signal 0 is for a child expected to exit by itself, as with --help or a refused start.
    if (sig != 0) kill(pid_, sig);
    // Both pipes are read to end of file before waitpid, so all of stderr and everything on stdout
    // after the port line is kept.
    stdout_rest_ = ReadAll(out_);
    stderr_ = ReadAll(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    // A normal exit gives its exit code; a death by signal gives 128 plus the signal number, as
    // shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Bounded timeouts make a hung request fail the test instead of hanging it.
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(std::chrono::seconds(30));
    c.set_read_timeout(std::chrono::seconds(30));
    return c;
  }

  const std::string& Stderr() const { return stderr_; }
  const std::string& StdoutRest() const { return stdout_rest_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int port_ = 0;
  bool exited_ = false;
  std::string stderr_;
  std::string stdout_rest_;
};

// The process id in the name keeps concurrent test runs from sharing files.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/tes_sandbox_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Returns a string member decoded and any other value as raw JSON text, so a number 401 gives
// "401". Unparsable bodies and absent keys give marker texts, so comparisons against them fail
// visibly.
std::string Member(const std::string& json, std::string_view key) {
  core::JsonDoc doc;
  if (doc.ParseView(json)) return "<not json>";
  auto v = doc.Root().Find(key);
  if (!v) return "<absent>";
  return v->IsString() ? v->Str() : std::string(v->Raw());
}

// Returns the token from a 200 login, or empty on any failure. User and password are pasted into
// the body unescaped, so they must not contain quotes or backslashes.
std::string Login(httplib::Client& c, const std::string& user = "admin", const std::string& password = "s3cr3t-pw") {
  std::string body = "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}";
  auto res = c.Post("/api/v1/auth/login", body, "application/json");
  if (!res || res->status != 200) return "";
  return Member(res->body, "token");
}

httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Run without a password and expected to exit 0. The help must name every option, the password
// variable, the control endpoints, the served API paths and the listening address.
TEST(SandboxProgram, HelpDescribesTheService) {
  SandboxProcess p({"--help"}, nullptr);
  EXPECT_EQ(p.Finish(0), 0);
  const std::string& help = p.StdoutRest();
  for (const char* want : {"--port", "--legacy", "--seed", "--state-out", "--refuse", "--delay", "--fail-status",
                           "--drop", "TES_SANDBOX_PASSWORD", "/_sandbox/state", "/_sandbox/requests",
                           "/_sandbox/faults", "/_sandbox/shutdown", "auth/login", "notifier/emitters",
                           "notifier/destinations", "quillbridge", "127.0.0.1"}) {
    EXPECT_NE(help.find(want), std::string::npos) << want;
  }
}

// Without a password the program exits 1, names the variable on stderr and prints nothing on
// stdout, not even a port line.
TEST(SandboxProgram, RefusesToStartWithoutPassword) {
  SandboxProcess p({}, nullptr);
  EXPECT_EQ(p.Finish(0), 1);
  EXPECT_NE(p.Stderr().find("TES_SANDBOX_PASSWORD"), std::string::npos);
  EXPECT_EQ(p.StdoutRest(), "");
}

// Walks the management API end to end: login, proxy, storages, tenants, destinations, commander
// and error paths. Then it checks the state endpoint, the state file written on SIGTERM and the
// access log.
TEST(SandboxProgram, ManagementAPIRoundTrip) {
  std::string state_file = TempPath("state.json");
  unlink(state_file.c_str());
  // --refuse makes any storage named refused-storage get a 400. The unlink above ensures that the
  // state file checked later is written by this run.
  SandboxProcess p({"--state-out", state_file, "--refuse", "refused-storage", "-v"});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();

  // Login: wrong password, wrong user, then right.
  auto bad = c.Post("/api/v1/auth/login", R"({"user":"admin","password":"nope"})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 401);
  EXPECT_EQ(Member(bad->body, "http_status"), "401");
  EXPECT_EQ(Member(bad->body, "id"), "error.unauthorized");
  EXPECT_EQ(Login(c, "root"), "");
  std::string token = Login(c);
  // A token is 64 hexadecimal digits.
  ASSERT_EQ(token.size(), 64u);

  // No or an unknown token.
  auto unauth = c.Get("/api/v1/storages");
  ASSERT_TRUE(unauth);
  EXPECT_EQ(unauth->status, 401);
  auto unknown = c.Get("/api/v1/storages", Bearer("nope"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 401);

  // Proxy.
  auto h = Bearer(token);
  auto proxy = c.Post("/api/v1/proxy", h, R"({"proxy":"http://proxy.local:3128"})", "application/json");
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->status, 200);
  auto got_proxy = c.Get("/api/v1/proxy", h);
  ASSERT_TRUE(got_proxy);
  EXPECT_EQ(got_proxy->body, R"({"proxy":"http://proxy.local:3128"})");

  // Storages: add, list, duplicate, refused, delete, missing.
  const std::string storage = R"({"name":"s1","default":true,"provider":"aws","config":{"bucket":"b"},"type":"storage","id":"0b1e8a52-6f0e-4b8e-9c55-1f3d3e0c2a11","purgeDelay":300000})";
  auto added = c.Post("/api/v1/storages", h, storage, "application/json");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 201);
  auto list = c.Get("/api/v1/storages", h);
  ASSERT_TRUE(list);
  // The listing echoes the added record byte for byte inside {"data":[...]}.
  EXPECT_EQ(list->body, "{\"data\":[" + storage + "]}");
  auto dup = c.Post("/api/v1/storages", h, storage, "application/json");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->status, 409);
  EXPECT_EQ(Member(dup->body, "http_status"), "409");
  auto refused = c.Post("/api/v1/storages", h, R"({"name":"refused-storage","provider":"local"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(Member(refused->body, "id"), "error.argument.invalid");
  EXPECT_EQ(Member(refused->body, "what"), "storage");
  EXPECT_EQ(Member(refused->body, "value"), "refused-storage");
  auto not_json = c.Post("/api/v1/storages", h, "not json", "application/json");
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 400);
  // Deleting with the id upper-cased still finds the record, since ids compare without regard to
  // case. The second delete, in lower case, then finds nothing.
  auto del = c.Delete("/api/v1/storages/0B1E8A52-6F0E-4B8E-9C55-1F3D3E0C2A11", h);
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 204);
  auto missing = c.Delete("/api/v1/storages/0b1e8a52-6f0e-4b8e-9c55-1f3d3e0c2a11", h);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(Member(missing->body, "id"), "error.notfound");

  // Tenants: an added tenant without an identifier gets one.
  auto tenant = c.Post("/api/v1/tenants", h, R"({"name":"t1","messaging":{"x":1},"auth":{"type":"none"}})", "application/json");
  ASSERT_TRUE(tenant);
  EXPECT_EQ(tenant->status, 201);
  std::string tenant_id = Member(tenant->body, "id");
  // 36 characters is the length of a canonical UUID text.
  EXPECT_EQ(tenant_id.size(), 36u);
  auto tenants = c.Get("/api/v1/tenants", h);
  ASSERT_TRUE(tenants);
  EXPECT_NE(tenants->body.find(tenant_id), std::string::npos);
  // The stored tenant starts with the posted members in their posted order.
  EXPECT_TRUE(tenants->body.starts_with("{\"data\":[{\"name\":\"t1\",\"messaging\":{\"x\":1}"));

  // Destinations are answered as a plain array.
  auto dest = c.Post("/api/v1/notifier/emitters", h,
                     R"({"type":"slack","URL":"https://hooks.example/1","id":"d1","topic":"default","channel":"#ops"})",
                     "application/json");
  // Destinations are posted and listed under notifier/emitters, and they come back as a bare array
  // rather than wrapped in "data".
  ASSERT_TRUE(dest);
  EXPECT_EQ(dest->status, 201);
  auto dests = c.Get("/api/v1/notifier/emitters", h);
  ASSERT_TRUE(dests);
  EXPECT_TRUE(dests->body.starts_with("[{\"type\":\"slack\""));

  // Commander: none, then set.
  auto none = c.Get("/api/v1/commander", h);
  ASSERT_TRUE(none);
  // Before one is set, the commander answers 404 with an error document.
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(Member(none->body, "http_status"), "404");
  const std::string commander = R"({"type":"commander","id":"5e0c1f7a-2b8d-4c3e-9f1a-6d7e8f9a0b1c","credentials":{},"dialogflow":{}})";
  auto set = c.Post("/api/v1/commander", h, commander, "application/json");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  auto cmd = c.Get("/api/v1/commander", h);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->body, commander);

  // Unknown paths and wrong methods.
  auto nowhere = c.Get("/api/v1/nowhere", h);
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->status, 404);
  auto wrong = c.Put("/api/v1/storages", h, "{}", "application/json");
  ASSERT_TRUE(wrong);
  // An existing path with an unsupported method gives 405, while an unknown path gives 404.
  EXPECT_EQ(wrong->status, 405);

  // The state, via the control endpoint and in the file written on SIGTERM.
  auto state = c.Get("/_sandbox/state");
  // The control endpoint is reached without a token.
  ASSERT_TRUE(state);
  EXPECT_EQ(Member(state->body, "proxy"), "http://proxy.local:3128");
  EXPECT_EQ(Member(state->body, "defaultCommander"), commander);
  // SIGTERM ends the program with status 0 and writes --state-out, whose content must equal what
  // the endpoint returned.
  EXPECT_EQ(p.Finish(SIGTERM), 0);
  EXPECT_EQ(ReadFile(state_file), state->body);
  struct stat st{};
  ASSERT_EQ(stat(state_file.c_str(), &st), 0);
  // The state file may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(state_file.c_str());

  // The access log names requests, never the password.
  EXPECT_NE(p.Stderr().find("POST /api/v1/auth/login 401"), std::string::npos);
  EXPECT_NE(p.Stderr().find("GET /api/v1/storages 200"), std::string::npos);
  // The default password must appear nowhere on stderr, even with -v logging on.
  EXPECT_EQ(p.Stderr().find("s3cr3t-pw"), std::string::npos);
}

// Checks that /_sandbox/requests lists the API requests, the login included, in arrival order with
// method, path, headers and body.
TEST(SandboxProgram, RecordsRequestsInOrderWithHeaders) {
  // Port 0 asks for any free port; the program reports the chosen port on its first stdout line.
  SandboxProcess p({"--port", "0"});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  std::string token = Login(c);
  ASSERT_FALSE(token.empty());
  httplib::Headers h = {{"Authorization", "Bearer " + token}, {"User-Agent", "probe/1"}, {"X-Request-Id", "r-1"}};
  ASSERT_TRUE(c.Get("/api/v1/proxy", h));
  ASSERT_TRUE(c.Delete("/api/v1/tenants/abc", h));
  auto rec = c.Get("/_sandbox/requests");
  ASSERT_TRUE(rec);
  core::JsonDoc doc;
  ASSERT_FALSE(doc.ParseView(rec->body));
  auto list = doc.Root().Elements();
  // The three entries are the login, the GET and the DELETE.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Find("path")->Str(), "/api/v1/auth/login");
  // The login's password is not kept.
  EXPECT_EQ(list[0].Find("body")->Str(), R"({"user":"admin","password":"[REDACTED]"})");
  EXPECT_EQ(list[1].Find("method")->Str(), "GET");
  EXPECT_EQ(list[1].Find("path")->Str(), "/api/v1/proxy");
  EXPECT_EQ(list[1].Find("headers")->Find("User-Agent")->Str(), "probe/1");
  // Headers are kept as sent, the bearer token included; only the login password is masked.
  EXPECT_EQ(list[1].Find("headers")->Find("Authorization")->Str(), "Bearer " + token);
  EXPECT_EQ(list[1].Find("headers")->Find("X-Request-Id")->Str(), "r-1");
  EXPECT_EQ(list[2].Find("method")->Str(), "DELETE");
  EXPECT_EQ(list[2].Find("path")->Str(), "/api/v1/tenants/abc");
  // Forgetting them.
  auto cleared = c.Delete("/_sandbox/requests");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->status, 204);
  EXPECT_EQ(c.Get("/_sandbox/requests")->body, "[]");
  // SIGINT also ends the program with status 0.
  EXPECT_EQ(p.Finish(SIGINT), 0);
}

// Seeds from a full backup document and checks that each record is served as stored. Then it
// replaces the state through PUT /_sandbox/state.
TEST(SandboxProgram, SeedsFromBackupDocument) {
  std::string seed = TempPath("seed.json");
  WriteFile(seed, R"({"backupDate":"2022-07-05T11:05:25Z","overwrite":false,"proxy":"http://p:1",)"
                  R"("storages":[{"name":"s","provider":"local","id":"11111111-2222-4333-8444-555555555555"}],)"
                  R"("tenants":[{"id":"22222222-2222-4333-8444-555555555555","name":"t","messaging":null,"contact":null,"auth":{"type":"basic"}}],)"
                  R"("defaultCommander":{"type":"commander","id":"x"},)"
                  R"("destinations":[{"type":"pagerduty","id":"p1","topic":"default","routingKey":"k"}]})");
  SandboxProcess p({"--seed", seed});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  std::string token = Login(c);
  auto h = Bearer(token);
  EXPECT_EQ(c.Get("/api/v1/proxy", h)->body, R"({"proxy":"http://p:1"})");
  EXPECT_EQ(c.Get("/api/v1/storages", h)->body,
            R"({"data":[{"name":"s","provider":"local","id":"11111111-2222-4333-8444-555555555555"}]})");
  EXPECT_EQ(c.Get("/api/v1/notifier/emitters", h)->body,
            R"([{"type":"pagerduty","id":"p1","topic":"default","routingKey":"k"}])");
  EXPECT_EQ(c.Get("/api/v1/commander", h)->body, R"({"type":"commander","id":"x"})");
  EXPECT_EQ(c.Delete("/api/v1/tenants/22222222-2222-4333-8444-555555555555", h)->status, 204);

  // Replacing the state at run time; a bad seed is refused and changes nothing.
  auto bad = c.Put("/_sandbox/state", R"({"storages":{}})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(c.Get("/api/v1/proxy", h)->body, R"({"proxy":"http://p:1"})");
  auto put = c.Put("/_sandbox/state", R"({"proxy":"http://q:2"})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 204);
  EXPECT_EQ(c.Get("/api/v1/proxy", h)->body, R"({"proxy":"http://q:2"})");
  // A PUT replaces the whole state, so storages missing from the new seed are gone.
  EXPECT_EQ(c.Get("/api/v1/storages", h)->body, R"({"data":[]})");
  EXPECT_EQ(p.Finish(), 0);
  unlink(seed.c_str());
}

// A seed that fails to load stops the program with status 1 and a "not usable" message.
TEST(SandboxProgram, RejectsUnusableSeed) {
  std::string seed = TempPath("bad_seed.json");
  WriteFile(seed, R"({"storages":[1,2]})");
  SandboxProcess p({"--seed", seed});
  EXPECT_EQ(p.Finish(0), 1);
  EXPECT_NE(p.Stderr().find("not usable"), std::string::npos);
  unlink(seed.c_str());
}

// In legacy mode there is no login route (404), requests use HTTP Basic authentication, seed
// values are served verbatim, and the legacy paths are served.
TEST(SandboxProgram, PlaysLegacyServer) {
  std::string seed = TempPath("legacy.json");
  WriteFile(seed, R"({"proxy":"","destinations":[{"type":"slack","id":"a"},{"type":"email"}],)"
                  R"("storage":{"type":"S3","purge_delay":300000},"tenants":[{"name":"t"}]})");
  // An empty password is passed, and --user sets the user name.
  SandboxProcess p({"--legacy", "--seed", seed, "--user", "brl"}, "");
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  auto login = c.Post("/api/v1/auth/login", R"({"user":"brl","password":""})", "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 404);
  auto noauth = c.Get("/api/v1/proxy");
  ASSERT_TRUE(noauth);
  EXPECT_EQ(noauth->status, 401);
  // An empty password still takes the user name and the colon.
  httplib::Headers h = {{"Authorization", "Basic " + Base64("brl:")}};
  auto proxy = c.Get("/api/v1/proxy", h);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->status, 200);
  // An empty proxy is answered with an empty body.
  EXPECT_EQ(proxy->body, "");
  EXPECT_EQ(c.Get("/api/v1/notifier/destinations", h)->body, R"([{"type":"slack","id":"a"},{"type":"email"}])");
  EXPECT_EQ(c.Get("/api/v1/quillbridge", h)->body, R"({"storage":{"type":"S3","purge_delay":300000}})");
  EXPECT_EQ(c.Get("/api/v1/tenants", h)->body, R"([{"name":"t"}])");
  // The storages path is not served in legacy mode.
  EXPECT_EQ(c.Get("/api/v1/storages", h)->status, 404);
  httplib::Headers wrong = {{"Authorization", "Basic " + Base64("brl:x")}};
  EXPECT_EQ(c.Get("/api/v1/tenants", wrong)->status, 401);
  // A proxy, once set, is answered as an object.
  ASSERT_EQ(c.Put("/_sandbox/state", R"({"proxy":"http://p:3"})", "application/json")->status, 204);
  EXPECT_EQ(c.Get("/api/v1/proxy", h)->body, R"({"proxy":"http://p:3"})");
  // The new seed has no storage, so quillbridge answers an empty object.
  EXPECT_EQ(c.Get("/api/v1/quillbridge", h)->body, "{}");
  EXPECT_EQ(p.Finish(), 0);
  unlink(seed.c_str());
}

// Applies a command-line fault to storages, once: the first GET gets 503 with an error document,
// and the next gets the normal answer. The login is unaffected because its path differs.
TEST(SandboxProgram, CommandLineFaults) {
  SandboxProcess p({"--fail-status", "503", "--fault-path", "storages", "--fault-times", "1"});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  std::string token = Login(c);
  ASSERT_FALSE(token.empty());
  auto first = c.Get("/api/v1/storages", Bearer(token));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  EXPECT_EQ(Member(first->body, "http_status"), "503");
  auto second = c.Get("/api/v1/storages", Bearer(token));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(p.Finish(), 0);
}

TEST(SandboxProgram, DroppedConnection) {
  // --drop on tenants closes the connection without any answer, while other paths are unaffected.
  SandboxProcess p({"--drop", "--fault-path", "tenants"});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  std::string token = Login(c);
  ASSERT_FALSE(token.empty());
  auto dropped = c.Get("/api/v1/tenants", Bearer(token));
  EXPECT_FALSE(dropped);  // no answer at all
  auto other = c.Get("/api/v1/proxy", Bearer(token));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(p.Finish(), 0);
}

// Sets two runtime rules: a ten-minute delay on GET proxy, and a single 502 with an HTML body on
// tenants. The lower-case method and the leading slash come back normalized, and "10m" reads back
// as 600000 milliseconds.
TEST(SandboxProgram, RuntimeFaultsAndSlowAnswers) {
  SandboxProcess p({});
  ASSERT_GT(p.ReadPort(), 0);
  auto c = p.Client();
  std::string token = Login(c);
  // A slow answer: the client gives up long before the delay ends, and the sandbox still
  // stops at once when asked.
  auto set = c.Put("/_sandbox/faults",
                   R"({"rules":[{"method":"get","path":"/proxy","delay":"10m"},)"
                   R"({"path":"tenants","body":"<html>oops</html>","contentType":"text/html","status":502,"times":1}]})",
                   "application/json");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 204);
  auto faults = c.Get("/_sandbox/faults");
  ASSERT_TRUE(faults);
  EXPECT_NE(faults->body.find("\"delay\":600000"), std::string::npos);
  EXPECT_NE(faults->body.find("\"method\":\"GET\""), std::string::npos);

  auto odd = c.Get("/api/v1/tenants", Bearer(token));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 502);
  EXPECT_EQ(odd->body, "<html>oops</html>");
  EXPECT_EQ(c.Get("/api/v1/tenants", Bearer(token))->status, 200);  // used up

  // A separate client with a 200 ms read timeout gives up on the delayed proxy request.
  httplib::Client impatient("127.0.0.1", p.port());
  impatient.set_read_timeout(std::chrono::milliseconds(200));
  EXPECT_FALSE(impatient.Get("/api/v1/proxy", Bearer(token)));

  // Status 42 lies outside 100..599, so the rules are refused with 400.
  auto bad = c.Put("/_sandbox/faults", R"({"rules":[{"status":42}]})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // Shutdown must end the program with status 0 even though a ten-minute delay is still pending.
  auto shutdown = c.Post("/_sandbox/shutdown", "", "application/json");
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(p.Finish(0), 0);
}

}  // namespace
}  // namespace tes::tools
