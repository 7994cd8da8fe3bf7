/*
 * Builds the command tree of the tool, a root with persistent connection and logging flags plus
 * backup and restore subcommands, and runs it over the process arguments. Flag values land
 * directly in the globals CmdOptions, output and input. Pointers to some flags are kept in bound
 * so that initConfig, installed as the root's initializer, can bind them to the shared Settings.
 * initConfig finds and reads the configuration file, resolves the connection settings, exports
 * DEBUG and LOG_DESTINATION, and then creates the process log. Fail ends the process on any
 * configuration or command failure.
 */
#include "cmd/root.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cmd/backup.hpp"
#include "cmd/command.hpp"
#include "cmd/restore.hpp"
#include "cmd/utils.hpp"
#include "cmd/version.hpp"
#include "logger/nil_stream.hpp"

namespace tes::cmd {

Options CmdOptions;
std::string output;
std::string input;
const std::string defaultOutput = "stdout";
const std::string defaultInput = "stdin";

namespace {

// Flags bound to settings, kept for the start-up configuration step.
struct BoundFlags {
  const Flag* debug = nullptr;
  const Flag* verbose = nullptr;
  const Flag* log = nullptr;
  const Flag* host = nullptr;
  const Flag* port = nullptr;
  const Flag* timeout = nullptr;
  const Flag* user = nullptr;
  const Flag* password = nullptr;
};
// The pointers aim into the FlagSet of the root built by BuildRoot, so they are only valid while
// that tree lives; Execute holds it across root->Execute, and initConfig reads them.
BoundFlags bound;
bool toggle = false;

// An unset variable and one set to empty text both give an empty result.
std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

constexpr const char* kRootLong =
    "The Tessaro Command Line Interface to operate with a Tessaro service\n\n"
    "Note: most of the options can be stored in .env, .ts-cli, ~/.config/ts-cli/config, or ~/.ts-cli.\n"
    "The last 3 files use YAML. Example:\n"
    "host: myhost\n"
    "port: 8080\n"
    "user: myadmin\n"
    "debug: true\n";

constexpr const char* kBackupLong =
    "Connect to a Tessaro Service and downloads its configuration.\n"
    "The configuration is written in JSON, by default to the standard output.\n\n"
    "Examples:\n"
    "  ts-cli backup -u admin -w m4ng0z -o config.json\n"
    "  ts-cli backup -u admin -w m4ng0z | gzip > config.json.gz\n\n"
    "  # Long options:\n"
    "  ts-cli backup --user admin --password m4ng0z --output config.json\n";

constexpr const char* kRestoreLong =
    "Connect to a Tessaro service and restores the given configuration.\n"
    "Note: The existing configuration on the Tessaro service is overwritten!\n\n"
    "Examples:\n"
    "  ts-cli restore -u admin -w m4ng0z -i config.json\n"
    "  zcat config.json.gz | ts-cli restore -u admin -w m4ng0z\n\n"
    "  # Long options:\n"
    "   ts-cli restore --user admin --password m4ng0z --input config.json\n";

std::unique_ptr<Command> BuildRoot() {
  auto root = std::make_unique<Command>();
  root->use = "tes-cli";
  root->shortText = "Tessaro Command Line Interface";
  root->longText = kRootLong;
  root->version = Version();
  root->initializer = [](Command&) { initConfig(); };

  std::string xdg = EnvOr("XDG_CONFIG_HOME");
  // The help text names the XDG location only when XDG_CONFIG_HOME is set at the moment the tree
  // is built.
  std::string configHelp = !xdg.empty() ? core::Sprintf("config file (default is %s/ts-cli/config)", xdg)
                                        : std::string("config file (default is $HOME/.ts-cli)");
  FlagSet& pf = root->PersistentFlags();
  bound.host = &pf.String("host", 0, &CmdOptions.APIHost, "localhost", "the hostname of IP address of the Tessaro host");
  bound.port = &pf.Int("port", 'p', &CmdOptions.APIPort, 443, "the port of the Tessaro host to connect to");
  bound.timeout = &pf.DurationFlag("timeout", 0, &CmdOptions.Timeout, core::Duration::Seconds(10),
                                   "the timeout for the connection to the Tessaro host");
  bound.user = &pf.String("user", 'u', &CmdOptions.Username, "admin", "the username to connect with");
  bound.password = &pf.String("password", 'w', &CmdOptions.Password, "", "the password to connect with");
  // overwrite is not bound to Settings, so it comes from the command line only; restore uses it to
  // force the overwrite policy on.
  pf.Bool("overwrite", 0, &CmdOptions.Overwrite, false, "overwrite existing storages and tenants");
  pf.String("config", 'c', &CmdOptions.ConfigFile, "", configHelp);
  bound.log = &pf.String("log", 0, &CmdOptions.LogDestination, "",
                         "where logs are writen if given (by default, no log is generated)");
  bound.debug = &pf.Bool("debug", 0, &CmdOptions.Debug, false, "forces logging at DEBUG level");
  bound.verbose = &pf.Bool("verbose", 'v', &CmdOptions.Verbose, false, "runs verbosely if set");
  root->LocalFlags().Bool("toggle", 't', &toggle, false, "Help message for toggle");

  auto backup = std::make_unique<Command>();
  backup->use = "backup";
  backup->shortText = "Backup a Tessaro Configuration";
  backup->longText = kBackupLong;
  backup->LocalFlags().String("output", 'o', &output, defaultOutput, "where the backup will be written");
  backup->run = [](Command& c, const std::vector<std::string>& words) { backupCmdJob(c, words); };
  root->AddCommand(std::move(backup));

  auto restore = std::make_unique<Command>();
  restore->use = "restore";
  restore->shortText = "Restore a Tessaro configuration";
  restore->longText = kRestoreLong;
  restore->LocalFlags().String("input", 'i', &input, defaultInput, "wherefrom the backup is read");
  restore->run = [](Command& c, const std::vector<std::string>& words) { restoreCmdJob(c, words); };
  root->AddCommand(std::move(restore));

  root->AddDefaultCommands();
  return root;
}

// Writes "Error: <message>" to standard error, flushes it, and ends the process with status 1.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// Settings the commands connect with: from the flag, the environment, the file or the
// default. A value that does not parse ends the run like any bad configuration.
void ResolveConnectionSettings(const Settings& s) {
  // Host, user and password are always replaced with the resolved text. For a flag given on the
  // command line, this is the flag's own value; otherwise it comes from the environment, the file
  // or the flag default.
  CmdOptions.APIHost = s.GetString("host");
  CmdOptions.Username = s.GetString("user");
  CmdOptions.Password = s.GetString("password");
  // When --port was given, the parser has already stored it in CmdOptions.APIPort, so only a value
  // from another source needs parsing here.
  if (!s.FromFlag("port")) {
    std::string port = s.GetString("port");
    // The text is parsed by a copy of the port flag whose integer target points at a local. The
    // flag's own parser checks it, and CmdOptions changes only on success: TS_PORT=8443 gives
    // 8443, while "abc" ends the run through Fail.
    Flag probe = *bound.port;
    int64_t value = 0;
    probe.integer = &value;
    if (Err err = probe.Set(port)) Fail("invalid port " + core::Quote(port) + ": " + err.Message());
    CmdOptions.APIPort = value;
  }
  if (!s.FromFlag("timeout")) {
    std::string text = s.GetString("timeout");
    // A bare number counts seconds.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // For example, "30" becomes "30s" before parsing, while "2m" is passed unchanged.
    auto parsed = core::ParseCompactDuration(digits ? text + "s" : text);
    if (!parsed.ok()) Fail("invalid timeout " + core::Quote(text) + ": " + parsed.err().Message());
    CmdOptions.Timeout = *parsed;
  }
}

}  // namespace

// Created on the first call and shared by every later caller, so the bindings made in initConfig
// persist for the rest of the process.
Settings& ConfigLoader() {
  static Settings settings;
  return settings;
}

void initConfig() {
  // 1. The home directory.
  std::string home = EnvOr("HOME");
  // Without HOME the run ends, even when --config names a file.
  if (home.empty()) Fail("$HOME is not defined");

  // DEBUG, VERBOSE and LOG_DESTINATION get no environment binding of their own; through
  // AutomaticEnv they still read the variables of those names.
  Settings& s = ConfigLoader();
  // 2. Settings bound to flags.
  s.BindFlag("DEBUG", bound.debug);
  s.BindFlag("VERBOSE", bound.verbose);
  s.BindFlag("LOG_DESTINATION", bound.log);

  // 3. Where to look.
  if (!CmdOptions.ConfigFile.empty()) {
    // An explicit --config path is read directly. If it cannot be opened, the failure is not a
    // not-found one, so the fallbacks in step 6 are skipped and the run ends.
    s.SetConfigFile(CmdOptions.ConfigFile);
  } else {
    std::string xdg = EnvOr("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset and HOME=/home/u, for example, the search directory is
    // /home/u/.config/tes-cli.
    s.AddConfigPath(!xdg.empty() ? xdg + "/tes-cli" : home + "/.config/tes-cli");
    s.SetConfigName("config");
  }
  // 4. YAML.
  s.SetConfigType("yaml");
  // 5. The connection settings.
  s.BindFlag("host", bound.host);
  s.BindFlag("port", bound.port);
  s.BindFlag("timeout", bound.timeout);
  s.BindFlag("user", bound.user);
  s.BindFlag("password", bound.password);
  s.BindEnv("host", "TS_HOST");
  s.BindEnv("port", "TS_PORT");
  s.BindEnv("timeout", "TIMEOUT");
  s.BindEnv("user", "TS_USER");
  s.BindEnv("password", "TS_PASSWORD");
  // A file may spell host as messaging and user as username; a file value under the real key still
  // wins over its alias.
  s.RegisterAlias("messaging", "host");
  s.RegisterAlias("username", "user");
  s.AutomaticEnv();

  // 6. Read, falling back to .ts-cli in the home and current directories, then .env.
  Err err = s.ReadInConfig();
  if (Settings::IsConfigNotFound(err)) {
    // Search directories accumulate, so this pass looks for .ts-cli in the first directory as well
    // as in the home and current directories, in that order. The dotenv pass below searches all
    // three for .env.
    s.AddConfigPath(home);
    s.AddConfigPath(".");
    s.SetConfigName(".ts-cli");
    err = s.ReadInConfig();
    if (Settings::IsConfigNotFound(err)) {
      // The type applies to whatever file is found, so in this pass even a file named .env.yaml is
      // parsed as dotenv.
      s.SetConfigType("dotenv");
      s.SetConfigName(".env");
      err = s.ReadInConfig();
      // Finding no file at all is not an error; the settings then come from flags, the environment
      // and defaults only.
      if (Settings::IsConfigNotFound(err)) err = Err();
    }
  }
  // 7. Any other failure ends the run.
  if (err) Fail(err.Message());

  // Runs after the file is read, so file values and aliases can supply the connection settings.
  ResolveConnectionSettings(s);

  // 8. DEBUG and LOG_DESTINATION go to the environment, for the logger.
  bool debug = s.GetBool("DEBUG");
  ::setenv("DEBUG", debug ? "true" : "false", 1);
  std::string destination = s.GetString("LOG_DESTINATION");
  ::setenv("LOG_DESTINATION", destination.c_str(), 1);
  bool verbose = s.GetBool("VERBOSE");

  // The process log.
  if (!destination.empty()) {
    // A non-empty log destination, now also in the environment, comes first. Debug alone logs to
    // tes-cli.log, and otherwise the log is given a NilStream.
    Log = logger::Create("tes-cli");
  } else if (debug) {
    Log = logger::Create("tes-cli", "tes-cli.log");
  } else {
    Log = logger::Create("tes-cli", std::make_shared<logger::NilStream>());
  }
  Log->Infof("%s", std::string(80, '-'));
  Log->Infof("Starting %s version %s", "tes-cli", Version());
  Log->Infof("Configuration file: %s", s.ConfigFileUsed());
  Log->Infof("Log Destination: %s", *Log);
  Log->Infof("Verbose: %t", verbose);
}

void Execute(const std::vector<std::string>& args) {
  std::unique_ptr<Command> root = BuildRoot();
  Err err = root->Execute(args);
  if (err) Fail(err.Message());
  if (Log) Log->Flush();
}

void Execute(int argc, char** argv) {
  std::vector<std::string> args;
  // argv[0], the program name, is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Execute(args);
}

}  // namespace tes::cmd
