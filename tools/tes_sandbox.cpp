// tes-sandbox: the command that runs the sandbox service (tools/sandbox.hpp) until it is
// interrupted or asked to shut down.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "core/duration.hpp"
#include "tools/sandbox.hpp"

namespace {

// Serves as the program description in the help output; callers rely on its promise that the port
// is printed alone on one line of standard output.
constexpr const char* kDescription =
    "tes-sandbox plays a Tessaro service on 127.0.0.1 with in-memory state, so that tes-cli\n"
    "and its client libraries can be tried and tested without a live service.\n"
    "\n"
    "It prints the port it listens on, alone on one line, on standard output; everything else\n"
    "goes to standard error. It runs until it receives SIGINT or SIGTERM or a request\n"
    "POST /_sandbox/shutdown; then it writes its state to the --state-out file, if given.";

// Shown after the option list in the help output; it documents the HTTP surface, the seed shapes
// and the fault controls, none of which the parser checks.
constexpr const char* kFooter = R"HELP(
Management mode (default), under /api/v1/:
  POST auth/login {"user","password"}   -> {"type":"Bearer","token":...}; wrong credentials: 401
  every other path needs "Authorization: Bearer <token>" (else 401)
  GET|POST proxy                        {"proxy": text}
  GET|POST notifier/emitters            GET answers a JSON array of destinations
  GET|DELETE notifier/emitters/<id>
  GET|POST storages, GET|POST tenants   GET answers {"data": [...]}
  GET|DELETE storages/<id>, tenants/<id>
  GET|POST|DELETE commander             GET answers 404 when there is no default commander
  Failures are answered with an error document {"http_status","id","error","what","value"}:
  400 for a body that is not a JSON object or a refused record, 404 for a missing record,
  405 for a wrong method, 409 for a record whose "id" is already held. A record added
  without an "id" gets a new UUID.

Legacy mode (--legacy) plays a legacy Brindle server, under /api/v1/:
  auth/login answers 404 (the sign tes-cli uses to turn to its legacy client)
  every other path needs "Authorization: Basic base64(user:password)" (else 401)
  GET proxy (empty body when there is no proxy), GET notifier/destinations,
  GET quillbridge ({"storage": old storage}), GET tenants

Seeds (--seed FILE, or PUT /_sandbox/state):
  management: a backup document as tes-cli writes it ("proxy", "storages", "tenants",
              "defaultCommander", "destinations"; other keys ignored)
  legacy:     {"proxy": text, "destinations": [...], "storage": {...}, "tenants": [...]};
              the values are answered verbatim, wrong shapes included

Control endpoints (no authorization, not recorded, never faulted):
  GET /_sandbox/state            the state, in the seed's form
  PUT /_sandbox/state            replace the state with a seed
  GET /_sandbox/requests         the API requests received: method, path, headers, body
  DELETE /_sandbox/requests      forget them
  GET|PUT|DELETE /_sandbox/faults  show, replace or clear the faults:
      {"refuse": [names], "rules": [{"method", "path", "delay" (ms or "1.5s"),
       "status", "body", "contentType", "drop", "times"}]}
  POST /_sandbox/shutdown        stop (the state is written to --state-out first)

Faults from the command line (--delay, --fail-status and --drop make one rule, limited by
--fault-method, --fault-path and --fault-times): records named by --refuse are refused when
added or deleted (400); --delay waits before answering; --fail-status answers with that
status and an error document; --drop closes the connection without an answer.

Secrets: give the password through the environment variable TES_SANDBOX_PASSWORD (or
--password, which other users of the machine can see in the process list). The password is
never printed or logged. The request list of /_sandbox/requests holds the headers as
received (Authorization included) and the bodies with the login password replaced by
"[REDACTED]"; the state holds the records' credentials. The sandbox listens on 127.0.0.1
only; use it with test data.

Example:
  TES_SANDBOX_PASSWORD=secret tes-sandbox --port 8080 --seed backup.json &
  TS_PASSWORD=secret tes-cli backup --host 127.0.0.1 --port 8080 --user admin
)HELP";

// Writes data to path, creating the file with mode 0600 or truncating an existing one, which keeps
// its old mode. Failures are only reported on standard error and never returned, so the caller
// exits with status 0 even when the state was not saved.
void WriteFile(const std::string& path, const std::string& data) {
  // O_CLOEXEC keeps the descriptor from leaking into any process that another thread starts while
  // the file is open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "tes-sandbox: cannot write the state to " << path << ": " << std::strerror(errno) << std::endl;
    return;
  }
  size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at the first unwritten byte until
  // every byte is written or an error stops it.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // An interrupted call wrote nothing, so retrying with the same offset is correct.
      if (errno == EINTR) continue;
      std::cerr << "tes-sandbox: cannot write the state to " << path << ": " << std::strerror(errno) << std::endl;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

// Parses the options, resolves the login, turns the fault flags into at most one rule, blocks the
// stop signals, then seeds, starts and waits on the sandbox before writing its state and leaving
// without unwinding.
int main(int argc, char** argv) {
  CLI::App app(kDescription, "tes-sandbox");
  app.footer(kFooter);

  // Filled in by the parser and the steps below, then moved into the Sandbox; only copies taken
  // before the move may be read afterwards.
  tes::tools::SandboxOptions options;
  std::string password;
  std::string seed_file;
  std::string state_out;
  std::string delay_text;
  // Zero means no status fault: the range check only admits 100 to 599, so zero remains only when
  // the option is absent.
  int fail_status = 0;
  bool drop = false;
  std::string fault_path;
  std::string fault_method;
  int64_t fault_times = 0;
  bool verbose = false;

  app.add_option("-p,--port", options.port, "TCP port on 127.0.0.1; 0 (default) picks a free one")
      ->check(CLI::Range(0, 65535));
  auto* user_opt = app.add_option("-u,--user", options.user, "user name of the login (default admin; env TES_SANDBOX_USER)");
  auto* password_opt =
      app.add_option("--password", password, "password of the login (prefer env TES_SANDBOX_PASSWORD)");
  app.add_flag("--legacy", options.legacy, "play a legacy Brindle server instead of the management API");
  app.add_option("--seed", seed_file, "start with the state of this file (see Seeds)")->check(CLI::ExistingFile);
  app.add_option("--state-out", state_out, "write the state to this file (mode 0600) when stopping");
  app.add_option("--refuse", options.faults.refuse, "refuse adding or deleting records with this name or id (repeatable)");
  app.add_option("--delay", delay_text, "wait this long (\"1.5s\", \"200ms\") before answering API requests");
  app.add_option("--fail-status", fail_status, "answer API requests with this HTTP status and an error document")
      ->check(CLI::Range(100, 599));
  app.add_flag("--drop", drop, "close the connection of API requests without an answer");
  app.add_option("--fault-path", fault_path, "limit --delay, --fail-status and --drop to this API path and below");
  app.add_option("--fault-method", fault_method, "limit --delay, --fail-status and --drop to this method");
  app.add_option("--fault-times", fault_times, "play --delay, --fail-status and --drop this many times only")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("-v,--verbose", verbose, "log one line per API request on standard error");

  // On --help or a bad option, app.exit prints the help or the error and returns the exit code,
  // which is 0 for help.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  // The environment is consulted only when -u was not given, and an empty value is ignored, so the
  // built-in default stays.
  if (user_opt->count() == 0) {
    if (const char* u = std::getenv("TES_SANDBOX_USER"); u != nullptr && *u != '\0') options.user = u;
  }
  // --password wins over the environment. An empty TES_SANDBOX_PASSWORD is still taken as the
  // password; only its absence is an error.
  if (password_opt->count() > 0) {
    options.password = password;
  } else if (const char* p = std::getenv("TES_SANDBOX_PASSWORD"); p != nullptr) {
    options.password = p;
  } else {
    std::cerr << "tes-sandbox: no password: set TES_SANDBOX_PASSWORD or give --password" << std::endl;
    return 1;
  }

  // A rule is built only when --delay, --fail-status or --drop is given, so --fault-path,
  // --fault-method and --fault-times alone have no effect.
  if (!delay_text.empty() || fail_status != 0 || drop) {
    tes::tools::FaultRule rule;
    if (!delay_text.empty()) {
      auto d = tes::core::ParseDuration(delay_text);
      // Both an unparsable text and a negative duration are refused before the server starts.
      if (!d.ok() || d->ns < 0) {
        std::cerr << "tes-sandbox: --delay " << delay_text << " is not a duration" << std::endl;
        return 1;
      }
      rule.delay = *d;
    }
    rule.status = fail_status;
    rule.drop = drop;
    rule.path = fault_path;
    while (rule.path.starts_with('/')) rule.path.erase(0, 1);
    // Uppercased byte by byte, so "get" becomes "GET"; the unsigned char cast keeps toupper
    // defined for bytes above 127.
    for (char c : fault_method) rule.method.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    rule.times = fault_times;
    options.faults.rules.push_back(rule);
  }
  // Without -v no access log is set, so nothing is logged per request.
  if (verbose) {
    options.access_log = [](const std::string& line) { std::cerr << "tes-sandbox: " << line << std::endl; };
  }

  // The signals are taken by one thread of their own; every other thread (the server's
  // included) inherits the blocked mask.
  sigset_t signals;
  // The mask must be set before the Sandbox is built or started, so that any thread they create
  // inherits it and these signals reach only sigwait. SIGHUP also stops the sandbox, although the
  // description names only SIGINT and SIGTERM.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // Copied now because options is moved into the Sandbox on the next line and is read for the
  // startup message below.
  bool legacy = options.legacy;
  std::string user = options.user;
  tes::tools::Sandbox sandbox(std::move(options));
  // The whole file is read as raw bytes and handed to Seed before Start, so the first request
  // already sees the seeded state.
  if (!seed_file.empty()) {
    std::ifstream in(seed_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed, and this check reports it.
    if (!in) {
      std::cerr << "tes-sandbox: cannot read the seed " << seed_file << std::endl;
      return 1;
    }
    if (auto err = sandbox.Seed(text.str())) {
      std::cerr << "tes-sandbox: the seed " << seed_file << " is not usable: " << err.Message() << std::endl;
      return 1;
    }
  }
  // Errors from Start are printed unchanged and end the program with status 1.
  if (auto err = sandbox.Start()) {
    std::cerr << "tes-sandbox: " << err.Message() << std::endl;
    return 1;
  }
  std::cout << sandbox.Port() << std::endl;  // std::endl flushes: callers wait for this line
  std::cerr << "tes-sandbox: " << (legacy ? "legacy Brindle API" : "Tessaro management API") << " on "
            << sandbox.BaseURL() << "/api/v1/ for user " << user << std::endl;

  // The thread copies the signal set but holds sandbox by reference. That holds because main never
  // returns normally; it leaves through _Exit. If sigwait fails, no stop is requested.
  std::thread([&sandbox, signals] {
    int sig = 0;
    if (sigwait(&signals, &sig) == 0) sandbox.RequestStop();
  }).detach();

  // Blocks until a stop is requested, by a signal or by POST /_sandbox/shutdown.
  sandbox.Wait();
  // Written after Wait, so the file holds the state as the last request left it.
  if (!state_out.empty()) {
    WriteFile(state_out, sandbox.StateJSON());
  }
  std::cerr << "tes-sandbox: stopped" << std::endl;
  // _Exit runs no destructors and flushes no buffers, so any pending standard output is flushed by
  // hand first.
  std::cout.flush();
  // The signal thread may still wait; leave without unwinding it.
  std::_Exit(0);
}
