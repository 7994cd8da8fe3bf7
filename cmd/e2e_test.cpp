// End-to-end runs of the built tes-cli against tes-sandbox on a free loopback port, each
// with a clean home directory and environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "cmd/e2e_support.hpp"
#include "core/json.hpp"
#include "core/value.hpp"

using namespace tes::testing;

namespace {

const char* kPassword = "s3cret-Pa55";

std::string Cli() { return BinaryDir() + "/tes-cli"; }
std::string SandboxBin() { return BinaryDir() + "/tools/tes-sandbox"; }
std::string SampleSeed() { return SourceDir() + "/tools/demo/sample-config.json"; }

class Sandbox {
 public:
  explicit Sandbox(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {SandboxBin(), "--port", "0", "--user", "admin"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    proc_ = std::make_unique<Background>(argv, std::map<std::string, std::string>{{"TES_SANDBOX_PASSWORD", kPassword}});
    port_ = proc_->FirstLine();
    if (port_.empty()) throw std::runtime_error("the sandbox did not start");
  }
  const std::string& port() const { return port_; }
  std::string Control(const std::string& method, const std::string& path, const std::string& body = "") const {
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "-X", method, "http://127.0.0.1:" + port_ + path};
    if (!body.empty()) {
      argv.push_back("--data-binary");
      argv.push_back(body);
    }
    return Run(argv, {}).out;
  }
  std::string State() const { return Control("GET", "/_sandbox/state"); }
  std::string Requests() const { return Control("GET", "/_sandbox/requests"); }
  void Faults(const std::string& json) const { Control("PUT", "/_sandbox/faults", json); }

 private:
  std::unique_ptr<Background> proc_;
  std::string port_;
};

class E2E : public ::testing::Test {
 protected:
  TempDir home;
  TempDir work;
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};

  void SetUp() override { env["HOME"] = home.path(); }

  RunResult Tes(std::vector<std::string> args, const std::string& in = "", std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), Cli());
    auto e = env;
    for (auto& [k, v] : extra) e[k] = v;
    return tes::testing::Run(args, e, work.path(), in);
  }
  std::vector<std::string> Connect(const Sandbox& s) {
    return {"--host", "127.0.0.1", "--port", s.port(), "--user", "admin", "--password", kPassword};
  }
};

// A backup document without its date, for comparing two documents.
std::string WithoutDate(const std::string& doc) {
  return std::regex_replace(doc, std::regex("\"backupDate\":\"[^\"]*\""), "\"backupDate\":\"\"");
}

std::vector<std::string> TopKeys(const std::string& json) {
  tes::core::JsonDoc doc;
  std::vector<std::string> keys;
  if (doc.Parse(json)) return keys;
  doc.Root().ForEachMember([&](tes::core::JsonValue k, tes::core::JsonValue) { keys.push_back(k.Str()); });
  return keys;
}

}  // namespace

TEST_F(E2E, HelpVersionAndParserFailures) {
  auto root = Tes({});
  EXPECT_EQ(root.status, 0);
  EXPECT_NE(root.out.find("The Tessaro Command Line Interface to operate with a Tessaro service"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work / "tes-cli.log"));

  auto version = Tes({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tes-cli version 1.0.14\n");

  auto verbose = Tes({"-v"});  // -v is the verbose switch: the root alone shows its help
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.out.find("Usage:"), std::string::npos);

  auto help = Tes({"backup", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  ts-cli backup -u admin -w m4ng0z | gzip > config.json.gz\n"), std::string::npos);
  EXPECT_NE(help.out.find("-o, --output string"), std::string::npos);

  auto unknown = Tes({"backup", "--bogus"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("Error: unknown flag: --bogus\n", 0), 0u) << unknown.err;
  EXPECT_NE(unknown.err.find("\nError: unknown flag: --bogus\n"), std::string::npos) << unknown.err;

  auto cmd = Tes({"frobnicate"});
  EXPECT_EQ(cmd.status, 1);
  EXPECT_NE(cmd.err.find("Run 'tes-cli --help' for usage."), std::string::npos);
}

TEST_F(E2E, CompletionScriptsComplete) {
  auto bash = Tes({"completion", "bash"});
  ASSERT_EQ(bash.status, 0);
  WriteFile(work / "c.bash", bash.out);
  struct Case {
    std::string words;
    int cword;
    std::string want;
  } cases[] = {
      {"tes-cli ba", 1, "backup"},
      {"tes-cli backup --out", 2, "--output"},
      {"tes-cli restore -", 2, "--input"},
      {"tes-cli completion z", 2, "zsh"},
  };
  for (const auto& c : cases) {
    std::string script = "source " + (work / "c.bash") + "; COMP_WORDS=(" + c.words + "); COMP_CWORD=" +
                         std::to_string(c.cword) + "; _tes_cli; echo \"${COMPREPLY[*]}\"";
    auto r = tes::testing::Run({"/bin/bash", "-c", script}, env);
    EXPECT_NE(r.out.find(c.want), std::string::npos) << c.words << " -> " << r.out << r.err;
  }
  auto zsh = Tes({"completion", "zsh"});
  EXPECT_EQ(zsh.out.rfind("#compdef tes-cli", 0), 0u);
  auto fish = Tes({"completion", "fish"});
  EXPECT_NE(fish.out.find("complete -c tes-cli -n '__fish_seen_subcommand_from backup' -s o -l output"),
            std::string::npos)
      << fish.out;
}

TEST_F(E2E, BackupToStandardOutputAndFiles) {
  Sandbox s({"--seed", SampleSeed()});
  for (std::string target : {"", "-", "stdout", "StdOut"}) {
    auto args = Connect(s);
    args.insert(args.begin(), "backup");
    args.push_back("--output");
    args.push_back(target);
    auto r = Tes(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // compact: one line
    EXPECT_EQ(TopKeys(r.out), (std::vector<std::string>{"backupDate", "overwrite", "proxy", "storages", "tenants",
                                                        "defaultCommander", "destinations"}));
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  auto args = Connect(s);
  args.insert(args.begin(), "backup");
  args.insert(args.end(), {"-o", "backup.json", "-v"});
  auto r = Tes(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  std::string file = ReadFile(work / "backup.json");
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat((work / "backup.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The announcements, in order, on standard error.
  const char* lines[] = {"Authenticating to 127.0.0.1 as admin", "Retrieving the Proxy",
                         "Retrieving the Notifier Destinations", "Retrieving the Storages", "Retrieving the Tenants",
                         "Retrieving the Default Commander", "Saving Backup Data to backup.json"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = r.err.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
    at = found;
  }
  // The tenants' verbatim values come through byte for byte (escaped the HTML-safe way).
  EXPECT_NE(file.find("\"theme\":\"\\u003cdark\\u003e \\u0026 bold\""), std::string::npos);
  EXPECT_NE(file.find("Hello \\u2028 there"), std::string::npos);
}

TEST_F(E2E, BackupFailuresAndPartialReads) {
  Sandbox s({"--seed", SampleSeed()});
  // A wrong password ends with status 2.
  auto bad = Tes({"backup", "--host", "127.0.0.1", "--port", s.port(), "--user", "admin", "--password", "nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("Failed to backup 127.0.0.1. Error: ", 0), 0u) << bad.err;
  EXPECT_TRUE(bad.out.empty());

  // A failing read is reported and the backup goes on without that part.
  s.Faults(R"({"rules":[{"method":"GET","path":"storages","status":500}]})");
  auto args = Connect(s);
  args.insert(args.begin(), "backup");
  auto partial = Tes(args);
  EXPECT_EQ(partial.status, 0);
  EXPECT_NE(partial.err.find("Failed to retrieve Storages from Tessaro, error: "), std::string::npos) << partial.err;
  EXPECT_EQ(partial.out.find("\"storages\""), std::string::npos);
  EXPECT_NE(partial.out.find("\"tenants\""), std::string::npos);

  // An output file in a missing directory.
  s.Faults("{}");
  args.insert(args.end(), {"-o", "missing/dir/backup.json"});
  auto unwritable = Tes(args);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("Failed to save backup to missing/dir/backup.json, error: open missing/dir/backup.json: "
                                "no such file or directory"),
            std::string::npos)
      << unwritable.err;

  // A host that is not there.
  auto refused = Tes({"backup", "--host", "127.0.0.1", "--port", "1", "-w", "x", "--timeout", "2s"});
  EXPECT_EQ(refused.status, 2);
  // A host that does not form an address is reported like a failed login.
  auto invalid = Tes({"backup", "--host", "bad host/%zz", "-w", "x"});
  EXPECT_EQ(invalid.status, 2);
  EXPECT_EQ(invalid.err.rfind("Failed to backup bad host/%zz. Error: ", 0), 0u) << invalid.err;
}

TEST_F(E2E, AbsentCommanderAndSlowService) {
  std::string seed = ReadFile(SampleSeed());
  std::string noCommander = std::regex_replace(seed, std::regex("\"defaultCommander\""), "\"unusedCommander\"");
  WriteFile(work / "seed.json", noCommander);
  Sandbox s({"--seed", work / "seed.json"});
  auto args = Connect(s);
  args.insert(args.begin(), {"backup", "-v"});
  auto r = Tes(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("defaultCommander"), std::string::npos);
  EXPECT_EQ(r.err.find("commander found"), std::string::npos);
  EXPECT_EQ(r.err.find("Failed"), std::string::npos) << r.err;

  // A service slower than the time limit.
  s.Faults(R"({"rules":[{"path":"auth/login","delay":"5s"}]})");
  auto slow = Connect(s);
  slow.insert(slow.begin(), "backup");
  slow.insert(slow.end(), {"--timeout", "300ms"});
  auto timedOut = Tes(slow);
  EXPECT_EQ(timedOut.status, 2);
  // A service that drops the connection.
  s.Faults(R"({"rules":[{"path":"auth/login","drop":true}]})");
  auto dropped = Tes(slow);
  EXPECT_EQ(dropped.status, 2);
}

TEST_F(E2E, LegacyFallback) {
  WriteFile(work / "legacy.json", R"({"proxy":"http://legacy-proxy:8080","destinations":[],"tenants":[]})");
  Sandbox s({"--legacy", "--seed", work / "legacy.json"});
  auto args = Connect(s);
  args.insert(args.begin(), "backup");
  auto r = Tes(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"proxy\":\"http://legacy-proxy:8080\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("defaultCommander"), std::string::npos);
}

TEST_F(E2E, RestoreStepsOverwriteAndRoundTrip) {
  Sandbox source({"--seed", SampleSeed()});
  auto backupArgs = Connect(source);
  backupArgs.insert(backupArgs.begin(), "backup");
  auto backup = Tes(backupArgs);
  ASSERT_EQ(backup.status, 0) << backup.err;

  Sandbox target;
  auto restoreArgs = Connect(target);
  restoreArgs.insert(restoreArgs.begin(), {"restore", "-v"});
  auto restored = Tes(restoreArgs, backup.out);  // from standard input
  ASSERT_EQ(restored.status, 0) << restored.err;
  const char* lines[] = {"Authenticating to 127.0.0.1 as admin", "Restoring the Proxy", "Restoring 3 Notifier Destinations",
                         "Restoring the Storages", "Restoring the Default Commander", "Restoring the Tenants"};
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = restored.err.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << restored.err;
    at = found;
  }
  // The requests came in the step order.
  std::string requests = target.Requests();
  size_t proxy = requests.find("/api/v1/proxy");
  size_t emitters = requests.find("/api/v1/notifier/emitters");
  size_t storages = requests.find("/api/v1/storages");
  size_t commander = requests.find("/api/v1/commander");
  size_t tenants = requests.find("/api/v1/tenants");
  EXPECT_LT(proxy, emitters);
  EXPECT_LT(emitters, storages);
  EXPECT_LT(storages, commander);
  EXPECT_LT(commander, tenants);

  // Backing the restored service up gives the same document.
  auto again = Connect(target);
  again.insert(again.begin(), "backup");
  auto second = Tes(again);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(WithoutDate(second.out), WithoutDate(backup.out));

  // With "overwrite": true and one tenant, every tenant of the service goes first.
  std::string one =
      R"({"overwrite":true,"tenants":[{"id":"11111111-2222-4333-8444-555555555555","name":"Only","messaging":null,"contact":null,"auth":{"type":"none"}}]})";
  WriteFile(work / "one.json", one);
  target.Control("DELETE", "/_sandbox/requests");
  auto fromFile = Connect(target);
  fromFile.insert(fromFile.begin(), {"restore", "-i", "one.json"});
  auto ow = Tes(fromFile);
  ASSERT_EQ(ow.status, 0) << ow.err;
  std::string state = target.State();
  EXPECT_NE(state.find("\"Only\""), std::string::npos);
  EXPECT_EQ(state.find("Acme Support"), std::string::npos);
  EXPECT_NE(state.find("Recordings (Azure)"), std::string::npos);  // storages untouched
  std::string reqs = target.Requests();
  EXPECT_NE(reqs.find("DELETE"), std::string::npos);
  EXPECT_EQ(reqs.find("notifier/emitters"), std::string::npos);  // no destinations in the document

  // --overwrite turns the policy on for a document that says false.
  std::string two = std::regex_replace(one, std::regex("\"overwrite\":true"), "\"overwrite\":false");
  two = std::regex_replace(two, std::regex("11111111-2222-4333-8444-555555555555\",\"name\":\"Only"),
                           "21111111-2222-4333-8444-555555555555\",\"name\":\"Second");
  WriteFile(work / "two.json", two);
  auto flagArgs = Connect(target);
  flagArgs.insert(flagArgs.begin(), {"restore", "-i", "two.json", "--overwrite"});
  auto flagged = Tes(flagArgs);
  ASSERT_EQ(flagged.status, 0) << flagged.err;
  state = target.State();
  EXPECT_NE(state.find("\"Second\""), std::string::npos);
  EXPECT_EQ(state.find("\"Only\""), std::string::npos);
}

TEST_F(E2E, RestoreFailures) {
  Sandbox s({"--refuse", "Recordings (Azure)"});
  std::string seed = ReadFile(SampleSeed());
  auto args = Connect(s);
  args.insert(args.begin(), "restore");
  auto r = Tes(args, seed);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to update Storages to Tessaro, error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to restore Tessaro Configuration to 127.0.0.1, \n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to restore Storages"), std::string::npos);
  EXPECT_NE(s.State().find("Acme Support"), std::string::npos);  // tenants restored anyway

  struct Case {
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {"null", 0, ""},
      {"", 1, "Failed to Unmarshal Tessaro Configuration, error: unexpected end of JSON input"},
      {"{\"tenants\": [", 1, "Failed to Unmarshal Tessaro Configuration, error: "},
      {"not json", 1, "Failed to Unmarshal Tessaro Configuration, error: invalid character 'o' in literal null"},
      {"[1,2]", 1, "Failed to Unmarshal Tessaro Configuration, error: "},
      {R"({"destinations":[{"type":"carrier-pigeon"}]})", 1, "Failed to Unmarshal Tessaro Configuration, error: "},
  };
  Sandbox empty;
  for (const auto& c : cases) {
    empty.Control("DELETE", "/_sandbox/requests");
    auto a = Connect(empty);
    a.insert(a.begin(), "restore");
    auto res = Tes(a, c.input);
    EXPECT_EQ(res.status, c.status) << c.input << "\n" << res.err;
    if (!c.message.empty()) {
      EXPECT_EQ(res.err.rfind(c.message, 0), 0u) << c.input << "\n" << res.err;
      EXPECT_EQ(empty.Requests().find("/api/v1/"), std::string::npos) << "an invalid document sends nothing";
    }
  }
  // An input that is a directory, and one that does not exist.
  std::filesystem::create_directories(work / "adir");
  auto dir = Tes({"restore", "-i", "adir", "-w", "x"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err.rfind("Failed to read Tessaro Configuration from adir, error: read adir: is a directory", 0), 0u)
      << dir.err;
  auto missing = Tes({"restore", "-i", "nope.json", "-w", "x"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("Failed to read Tessaro Configuration from nope.json, error: open nope.json: ", 0), 0u);
  // A wrong password.
  auto login = Tes({"restore", "--host", "127.0.0.1", "--port", empty.port(), "-w", "wrong", "-u", "admin"}, "{}");
  EXPECT_EQ(login.status, 1);
  EXPECT_EQ(login.err.rfind("Failed to restore Tessaro Configuration to 127.0.0.1, \n", 0), 0u) << login.err;
}

TEST_F(E2E, ConfigurationFilesAndLogDestinations) {
  Sandbox s({"--seed", SampleSeed()});
  // debug: true in ~/.ts-cli.yaml makes a log file in the current directory.
  WriteFile(home / ".ts-cli.yaml", "debug: true\n");
  auto args = Connect(s);
  args.insert(args.begin(), "backup");
  auto r = Tes(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = ReadFile(work / "tes-cli.log");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.find("\"msg\":\"Starting tes-cli version 1.0.14\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"msg\":\"Configuration file: " + (home / ".ts-cli.yaml") + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"msg\":\"" + std::string(80, '-') + "\""), std::string::npos);
  std::filesystem::remove(home / ".ts-cli.yaml");
  std::filesystem::remove(work / "tes-cli.log");

  // A .env file in the current directory sends the log to standard error...
  WriteFile(work / ".env", "LOG_DESTINATION=stderr\n");
  auto viaEnv = Tes(args);
  ASSERT_EQ(viaEnv.status, 0);
  EXPECT_NE(viaEnv.err.find("\"msg\":\"Log Destination: "), std::string::npos) << viaEnv.err;
  // ... unless --log says otherwise.
  auto withFlag = args;
  withFlag.insert(withFlag.end(), {"--log", "file:" + (work / "flag.log")});
  auto viaFlag = Tes(withFlag);
  ASSERT_EQ(viaFlag.status, 0);
  EXPECT_EQ(viaFlag.err.find("\"msg\""), std::string::npos) << viaFlag.err;
  std::filesystem::remove(work / ".env");

  // XDG configuration directory; a config.json there is YAML; the host comes from the file.
  WriteFile(work / "xdg/tes-cli/config.json", "host: 127.0.0.1\nport: " + s.port() + "\nuser: admin\n");
  auto xdg = Tes({"backup"}, "", {{"XDG_CONFIG_HOME", work / "xdg"}, {"TS_PASSWORD", kPassword}});
  EXPECT_EQ(xdg.status, 0) << xdg.err;
  // The environment beats the file.
  auto envPort = Tes({"backup", "--timeout", "2s"}, "",
                     {{"XDG_CONFIG_HOME", work / "xdg"}, {"TS_PASSWORD", kPassword}, {"TS_PORT", "1"}});
  EXPECT_EQ(envPort.status, 2);

  // --config naming a missing file, and a file that does not parse.
  auto missing = Tes({"backup", "--config", "nope.yaml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: open nope.yaml: no such file or directory\n");
  WriteFile(work / "bad.yaml", "host: [unclosed\n");
  auto bad = Tes({"backup", "-c", "bad.yaml"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("Error: While parsing config: ", 0), 0u) << bad.err;

  // DEBUG=1 in the environment.
  auto debugEnv = Tes(args, "", {{"DEBUG", "1"}});
  EXPECT_EQ(debugEnv.status, 0);
  EXPECT_TRUE(std::filesystem::exists(work / "tes-cli.log"));
  // VERBOSE from the environment shows in the banner only.
  std::filesystem::remove(work / "tes-cli.log");
  auto verboseEnv = Tes(args, "", {{"VERBOSE", "true"}, {"LOG_DESTINATION", "stderr"}});
  EXPECT_NE(verboseEnv.err.find("\"msg\":\"Verbose: true\""), std::string::npos);
  EXPECT_EQ(verboseEnv.err.find("Retrieving the Proxy\n"), std::string::npos);
}

TEST_F(E2E, SecretsStayOutOfEveryOutput) {
  Sandbox s({"--seed", SampleSeed()});
  std::map<std::string, std::string> loud = {{"LOG_LEVEL", "TRACE"}, {"DEBUG", "1"}, {"LOG_SOURCEINFO", "true"}};
  auto args = Connect(s);
  args.insert(args.begin(), {"backup", "-v", "--log", "stderr", "-o", "b.json"});
  auto backup = Tes(args, "", loud);
  ASSERT_EQ(backup.status, 0) << backup.err;
  auto restoreArgs = Connect(s);
  restoreArgs.insert(restoreArgs.begin(), {"restore", "-v", "--log", "file:" + (work / "restore.log"), "-i", "b.json"});
  auto restore = Tes(restoreArgs, "", loud);
  std::string everything = backup.err + backup.out + restore.err + restore.out + ReadFile(work / "restore.log");
  ASSERT_NE(everything.find("\"level\":10"), std::string::npos) << "trace lines are written";
  EXPECT_EQ(everything.find(kPassword), std::string::npos);
  // The bearer tokens the service handed out.
  std::smatch m;
  std::string requests = s.Requests();
  std::string::const_iterator from = requests.cbegin();
  std::regex bearer("Bearer ([A-Za-z0-9._~+/=-]+)");
  int tokens = 0;
  while (std::regex_search(from, requests.cend(), m, bearer)) {
    EXPECT_EQ(everything.find(m[1].str()), std::string::npos) << "token leaked";
    from = m.suffix().first;
    ++tokens;
  }
  EXPECT_GT(tokens, 0);
  // Storage credentials and the commander's private key of the document.
  EXPECT_EQ((backup.err + restore.err + ReadFile(work / "restore.log")).find("demo-only-secret"), std::string::npos);
  EXPECT_EQ((backup.err + restore.err + ReadFile(work / "restore.log")).find("BEGIN PRIVATE KEY"), std::string::npos);
}
