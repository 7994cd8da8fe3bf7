#pragma once
// A small command-line parser in the style administrators know from many Go tools: a root
// command with subcommands, persistent flags inherited by every subcommand, local flags,
// long (--name, --name=value) and short (-n value, -nvalue, -abc) forms, generated help,
// a version flag, and "help" and "completion" subcommands.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/duration.hpp"
#include "core/err.hpp"

namespace tes::cmd {

using core::Err;

class Command;

class Flag {
 public:
  enum class Kind { String, Int, Bool, Duration };

  std::string name;
  char shorthand = 0;
  Kind kind = Kind::String;
  std::string usage;
  std::string defValue;  // the default in text form
  bool changed = false;  // set on the command line

  // Where the parsed value goes.
  std::string* str = nullptr;
  int64_t* integer = nullptr;
  bool* boolean = nullptr;
  core::Duration* duration = nullptr;

  // Parses text into the target; the failure message is the value parser's.
  Err Set(const std::string& text);
  // "string", "int", "duration", or "" for switches.
  const char* TypeName() const;
  bool IsZeroDefault() const;
};

class FlagSet {
 public:
  Flag& String(std::string name, char shorthand, std::string* target, std::string def, std::string usage);
  Flag& Int(std::string name, char shorthand, int64_t* target, int64_t def, std::string usage);
  Flag& Bool(std::string name, char shorthand, bool* target, bool def, std::string usage);
  Flag& DurationFlag(std::string name, char shorthand, core::Duration* target, core::Duration def, std::string usage);

  Flag* Lookup(const std::string& name);
  Flag* LookupShort(char c);
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }

 private:
  Flag& Add(std::unique_ptr<Flag> f);
  std::vector<std::unique_ptr<Flag>> flags_;
};

using RunFunc = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  std::string use;  // the command's name
  std::string shortText;
  std::string longText;
  std::string version;  // root only: enables --version
  RunFunc run;          // absent: the command only shows its help
  bool builtin = false; // help and completion
  std::function<void(Command&)> initializer;  // runs before the action of a runnable command

  FlagSet& PersistentFlags() { return persistent_; }
  FlagSet& LocalFlags() { return local_; }

  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  Command* Parent() const { return parent_; }
  Command* Root();
  Command* Find(const std::string& name) const;
  // "tes-cli backup"
  std::string CommandPath() const;

  // Looks a flag up among the command's local and persistent flags and its ancestors'
  // persistent flags.
  Flag* LookupFlag(const std::string& name);
  Flag* LookupShort(char c);
  // The flags that apply to this command, local first, then inherited.
  std::vector<Flag*> LocalAndPersistent();
  std::vector<Flag*> Inherited();

  std::string UsageString();
  std::string HelpString();

  // Parses args (without the program name), runs the chosen command, and returns the
  // parser's failure, if any. The parser's own report is already on standard error.
  Err Execute(const std::vector<std::string>& args);

  // Adds the "help" and "completion" subcommands.
  void AddDefaultCommands();

 private:
  Err ParseFlags(const std::vector<std::string>& args, std::vector<std::string>& positional, bool& help,
                 bool& version);

  FlagSet persistent_;
  FlagSet local_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
};

// Completion scripts that complete the command tree's commands and flags.
std::string BashCompletion(Command& root);
std::string ZshCompletion(Command& root);
std::string FishCompletion(Command& root);

}  // namespace tes::cmd
