#pragma once
// The command line of tes-cli: the options every command reads, the start-up configuration
// step and the entry point.
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/settings.hpp"
#include "core/duration.hpp"

namespace tes::cmd {

struct Options {
  std::string ConfigFile;
  std::string LogDestination;
  std::string APIHost;
  int64_t APIPort = 443;
  core::Duration Timeout = core::Duration::Seconds(10);
  std::string Username;
  std::string Password;
  bool UseSSL = false;
  bool Overwrite = false;
  bool Verbose = false;
  bool Debug = false;
};

// The process-wide options, written by the flag parser and the start-up configuration step.
extern Options CmdOptions;
// Where the backup is written ("stdout" by default) and wherefrom it is read ("stdin").
extern std::string output;
extern std::string input;
extern const std::string defaultOutput;
extern const std::string defaultInput;

// The settings loader of this process.
Settings& ConfigLoader();

// Runs the command line over the process arguments. A parser failure ends the process with
// "Error: <message>" and status 1; otherwise the log is flushed and Execute returns.
void Execute(int argc, char** argv);
void Execute(const std::vector<std::string>& args);

// The start-up configuration step: configuration file, settings, process log and banner.
void initConfig();

}  // namespace tes::cmd
