/*
 * Parses a command line against a tree of commands and runs the chosen one. Execute first walks
 * the leading words to pick the subcommand, copying flags and their values aside so a flag value
 * is never taken for a command name. ParseFlags then sets each flag's target through Flag::Set,
 * looking names up in the command's local set, then its persistent set, then each ancestor's
 * persistent set. Help, version and "unknown command" are handled before the action runs. Usage
 * text is built from name-sorted flags in aligned columns, and AddDefaultCommands attaches "help"
 * and "completion" subcommands that work from the root.
 */
#include "cmd/command.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "core/format.hpp"

namespace tes::cmd {

namespace {

// Only these twelve exact spellings are accepted. "yes", "on", an empty string or a different case
// such as "tRUE" all fail, with the text quoted in the message.
Err ParseBoolText(const std::string& text, bool& out) {
  static const char* const on[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const off[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* s : on) {
    if (text == s) {
      out = true;
      return Err();
    }
  }
  for (const char* s : off) {
    if (text == s) {
      out = false;
      return Err();
    }
  }
  return core::PlainError("strconv.ParseBool: parsing " + core::Quote(text) + ": invalid syntax");
}

// Gives "-n, --name" or "--name", used in the "invalid argument" errors.
std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand) return core::Sprintf("-%c, --%s", f.shorthand, f.name);
  return "--" + f.name;
}

// Only spaces, newlines and tabs are removed; a trailing carriage return stays.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.pop_back();
  return s;
}

struct ParseFailure {
  Err err;
  bool unknownCommand = false;
};

}  // namespace

// ---------------------------------------------------------------- flags

Err Flag::Set(const std::string& text) {
  // The target pointer matching kind must be set, as the FlagSet helpers do; a Flag built by hand
  // with a null target is not checked here.
  switch (kind) {
    case Kind::String:
      *str = text;
      break;
    case Kind::Int: {
      int64_t v = 0;
      const char* b = text.data();
      const char* e = b + text.size();
      // from_chars rejects a leading '+', so it is skipped: "+5" parses as 5. A lone "+" leaves an
      // empty range, which from_chars rejects as invalid syntax.
      if (b != e && *b == '+') ++b;
      auto r = std::from_chars(b, e, v);
      // A partial parse such as "12x" stops before the end and counts as invalid syntax. Overflow,
      // as with "99999999999999999999", reports "value out of range".
      if (text.empty() || r.ptr != e || r.ec != std::errc()) {
        const char* why = r.ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
        return core::PlainError("strconv.ParseInt: parsing " + core::Quote(text) + ": " + why);
      }
      *integer = v;
      break;
    }
    case Kind::Bool: {
      bool v = false;
      if (Err err = ParseBoolText(text, v)) return err;
      *boolean = v;
      break;
    }
    case Kind::Duration: {
      auto r = core::ParseCompactDuration(text);
      if (!r.ok()) return r.err();
      *duration = *r;
      break;
    }
  }
  // Reached only after a successful parse, so a failed Set leaves both the target and changed
  // untouched.
  changed = true;
  return Err();
}

const char* Flag::TypeName() const {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Int: return "int";
    // Switches have no type word, so their usage line shows no value placeholder.
    case Kind::Bool: return "";
    case Kind::Duration: return "duration";
  }
  return "";
}

// Compares the default's text form. FlagUsages relies on it to omit "(default ...)" for zero
// defaults; a Duration of zero is expected to print as "0s".
bool Flag::IsZeroDefault() const {
  switch (kind) {
    case Kind::String: return defValue.empty();
    case Kind::Int: return defValue == "0";
    case Kind::Bool: return defValue == "false";
    case Kind::Duration: return defValue == "0s";
  }
  return true;
}

// Each Flag lives behind its own unique_ptr, so the returned reference stays valid when later
// additions grow the vector.
Flag& FlagSet::Add(std::unique_ptr<Flag> f) {
  flags_.push_back(std::move(f));
  return *flags_.back();
}

// Each helper writes the default into the target at once, so the target holds it even when the
// flag never appears. This holds for the Int, Bool and Duration helpers below as well.
Flag& FlagSet::String(std::string name, char shorthand, std::string* target, std::string def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = Flag::Kind::String;
  f->usage = std::move(usage);
  f->defValue = def;
  f->str = target;
  *target = def;
  return Add(std::move(f));
}

Flag& FlagSet::Int(std::string name, char shorthand, int64_t* target, int64_t def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = Flag::Kind::Int;
  f->usage = std::move(usage);
  f->defValue = std::to_string(def);
  f->integer = target;
  *target = def;
  return Add(std::move(f));
}

Flag& FlagSet::Bool(std::string name, char shorthand, bool* target, bool def, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = Flag::Kind::Bool;
  f->usage = std::move(usage);
  f->defValue = def ? "true" : "false";
  f->boolean = target;
  *target = def;
  return Add(std::move(f));
}

Flag& FlagSet::DurationFlag(std::string name, char shorthand, core::Duration* target, core::Duration def,
                            std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = Flag::Kind::Duration;
  f->usage = std::move(usage);
  f->defValue = def.String();
  f->duration = target;
  *target = def;
  return Add(std::move(f));
}

// Linear search where the first match wins, so a duplicate name added later is never found.
Flag* FlagSet::Lookup(const std::string& name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::LookupShort(char c) {
  for (auto& f : flags_) {
    if (f->shorthand == c) return f.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- commands

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The reference is taken before ownership moves into the vector. Re-sorting by name keeps help
  // listings and completion alphabetical, and it does not move the Command objects themselves.
  child->parent_ = this;
  Command& added = *child;
  children_.push_back(std::move(child));
  std::sort(children_.begin(), children_.end(), [](const auto& a, const auto& b) { return a->use < b->use; });
  return added;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

Command* Command::Find(const std::string& name) const {
  for (const auto& c : children_) {
    if (c->use == name) return c.get();
  }
  return nullptr;
}

// Recurses to the root, for example root "tes" with child "backup" gives "tes backup".
std::string Command::CommandPath() const {
  if (parent_ == nullptr) return use;
  return parent_->CommandPath() + " " + use;
}

// The nearest definition wins. A local flag shadows a persistent flag of the same name, and this
// command's persistent flags shadow its ancestors'.
Flag* Command::LookupFlag(const std::string& name) {
  if (Flag* f = local_.Lookup(name)) return f;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.Lookup(name)) return f;
  }
  return nullptr;
}

Flag* Command::LookupShort(char c) {
  if (Flag* f = local_.LookupShort(c)) return f;
  for (Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    if (Flag* f = cmd->persistent_.LookupShort(c)) return f;
  }
  return nullptr;
}

std::vector<Flag*> Command::LocalAndPersistent() {
  std::vector<Flag*> out;
  for (auto& f : local_.flags()) out.push_back(f.get());
  for (auto& f : persistent_.flags()) out.push_back(f.get());
  return out;
}

// Starts at the parent, so this command's own persistent flags are listed by LocalAndPersistent
// instead.
std::vector<Flag*> Command::Inherited() {
  std::vector<Flag*> out;
  for (Command* c = parent_; c != nullptr; c = c->parent_) {
    for (auto& f : c->persistent_.flags()) out.push_back(f.get());
  }
  return out;
}

namespace {

// Taken by value, so sorting leaves the caller's vector alone. Flags without a shorthand are
// indented six spaces so every "--" lines up under the "--" of the "-x, --" form.
std::string FlagUsages(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    std::string left = f->shorthand ? core::Sprintf("  -%c, --%s", f->shorthand, f->name) : "      --" + f->name;
    if (*f->TypeName()) {
      left += " ";
      left += f->TypeName();
    }
    std::string right = f->usage;
    if (!f->IsZeroDefault()) {
      // String defaults are quoted, so an empty-looking or spaced value stays visible.
      if (f->kind == Flag::Kind::String) {
        right += " (default " + core::Quote(f->defValue) + ")";
      } else {
        right += " (default " + f->defValue + ")";
      }
    }
    maxlen = std::max(maxlen, left.size());
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : lines) {
    out += left;
    // Pads every left column to the longest plus three spaces. With left widths 10 and 14, the
    // gaps are 7 and 3.
    out += std::string(maxlen - left.size() + 3, ' ');
    out += right;
    out += "\n";
  }
  return out;
}

}  // namespace

std::string Command::UsageString() {
  std::string out = "Usage:";
  bool hasSubs = !children_.empty();
  // A runnable command shows "[flags]"; one with children also shows "[command]", and a command
  // can show both.
  if (run) out += "\n  " + CommandPath() + " [flags]";
  if (hasSubs) out += "\n  " + CommandPath() + " [command]";
  if (hasSubs) {
    // The name column is at least 11 wide, plus one space. "help" gets 8 spaces before its short
    // text.
    size_t pad = 11;
    for (const auto& c : children_) pad = std::max(pad, c->use.size());
    out += "\n\nAvailable Commands:";
    for (const auto& c : children_) {
      out += "\n  " + c->use + std::string(pad - c->use.size() + 1, ' ') + c->shortText;
    }
  }
  // The help and version switches are listed with the command's own flags.
  Flag help;
  help.name = "help";
  help.shorthand = 'h';
  help.kind = Flag::Kind::Bool;
  help.defValue = "false";
  help.usage = "help for " + use;
  Flag ver;
  ver.name = "version";
  ver.kind = Flag::Kind::Bool;
  ver.defValue = "false";
  ver.usage = "version for " + use;
  std::vector<const Flag*> local;
  for (Flag* f : LocalAndPersistent()) local.push_back(f);
  local.push_back(&help);
  // Only the command's own version field matters, matching the check ParseFlags makes.
  if (!version.empty()) local.push_back(&ver);
  out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  std::vector<const Flag*> inherited;
  for (Flag* f : Inherited()) inherited.push_back(f);
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  if (hasSubs) out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

std::string Command::HelpString() {
  // longText is preferred. With neither text, the help is just the usage.
  std::string text = !longText.empty() ? longText : shortText;
  std::string out;
  if (!text.empty()) out = TrimRight(text) + "\n\n";
  out += UsageString();
  return out;
}

// Words after "--", words not starting with '-', and a lone "-" become positional. Flags may be
// mixed in anywhere among them.
Err Command::ParseFlags(const std::vector<std::string>& args, std::vector<std::string>& positional, bool& help,
                        bool& versionWanted) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return Err();
    }
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string body = a.substr(2);
      std::string name = body;
      std::string value;
      bool hasValue = false;
      if (size_t eq = body.find('='); eq != std::string::npos) {
        name = body.substr(0, eq);
        value = body.substr(eq + 1);
        hasValue = true;
      }
      // Any "--help" or "--help=..." sets help, whatever its value.
      if (name == "help") {
        help = true;
        continue;
      }
      // With no version set on this command, "--version" is looked up like any other flag.
      if (name == "version" && !version.empty()) {
        versionWanted = true;
        continue;
      }
      Flag* f = LookupFlag(name);
      if (f == nullptr) return core::PlainError("unknown flag: --" + name);
      // A switch given without '=' is "true" and never takes the next word, so "--verbose false"
      // leaves "false" positional. Other kinds take the next word even if it starts with '-'.
      if (!hasValue) {
        if (f->kind == Flag::Kind::Bool) {
          value = "true";
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return core::PlainError("flag needs an argument: --" + name);
        }
      }
      if (Err err = f->Set(value)) {
        return core::PlainError("invalid argument " + core::Quote(value) + " for " + core::Quote(FlagDisplayName(*f)) +
                                " flag: " + err.Message());
      }
      continue;
    }
    // Short flags, possibly combined.
    std::string shorts = a.substr(1);
    // In combined shorts each switch takes one letter, and the first value-taking letter takes the
    // rest of the word. "-vn5" sets v to true and n to "5", and "-n=5" also gives n the value "5".
    // 'h' always means help.
    for (size_t k = 0; k < shorts.size(); ++k) {
      char c = shorts[k];
      if (c == 'h') {
        help = true;
        continue;
      }
      Flag* f = LookupShort(c);
      if (f == nullptr) return core::PlainError(core::Sprintf("unknown shorthand flag: '%c' in -%s", c, shorts));
      std::string value;
      if (k + 1 < shorts.size() && shorts[k + 1] == '=') {
        value = shorts.substr(k + 2);
        k = shorts.size();
      } else if (f->kind == Flag::Kind::Bool) {
        value = "true";
      } else if (k + 1 < shorts.size()) {
        value = shorts.substr(k + 1);
        k = shorts.size();
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return core::PlainError(core::Sprintf("flag needs an argument: '%c' in -%s", c, shorts));
      }
      if (Err err = f->Set(value)) {
        return core::PlainError("invalid argument " + core::Quote(value) + " for " + core::Quote(FlagDisplayName(*f)) +
                                " flag: " + err.Message());
      }
    }
  }
  return Err();
}

// Routing must mirror ParseFlags' value rules, or a flag's value would be taken for a subcommand
// name. Flags are resolved against the command reached so far, so a value-taking flag defined only
// on a later subcommand is not known yet and its value word is routed like any other word.
Err Command::Execute(const std::vector<std::string>& args) {
  // Find the command: leading words that name subcommands, skipping flags and their values.
  Command* cur = this;
  std::vector<std::string> rest;
  bool searching = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The "--" itself is kept so ParseFlags also stops reading flags there.
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      rest.push_back(a);
      bool takesNext = false;
      if (a[1] == '-') {
        if (a.find('=') == std::string::npos) {
          Flag* f = cur->LookupFlag(a.substr(2));
          takesNext = f != nullptr && f->kind != Flag::Kind::Bool;
        }
      } else if (a.find('=') == std::string::npos) {
        // In -abc the first value-taking switch takes the rest of the word, or the next
        // word when it comes last.
        for (size_t k = 1; k < a.size(); ++k) {
          Flag* g = cur->LookupShort(a[k]);
          if (g != nullptr && g->kind != Flag::Kind::Bool) {
            // Only when the value-taking letter is last does it consume the next word; "-n5"
            // carries its value inline.
            takesNext = k == a.size() - 1;
            break;
          }
        }
      }
      if (takesNext && i + 1 < args.size()) rest.push_back(args[++i]);
      continue;
    }
    // Routing ends at the first plain word that names no child of the current command, so later
    // words are never routed even if they match one.
    if (searching) {
      if (Command* child = cur->Find(a)) {
        cur = child;
        continue;
      }
      searching = false;
    }
    rest.push_back(a);
  }

  std::vector<std::string> positional;
  bool help = false;
  bool versionWanted = false;
  // Flags are parsed only against the final command, which sees its inherited persistent flags
  // through LookupFlag.
  Err err = cur->ParseFlags(rest, positional, help, versionWanted);
  if (err) {
    std::fprintf(stderr, "Error: %s\n%s\n", err.Message().c_str(), cur->UsageString().c_str());
    return err;
  }
  if (help) {
    std::fputs(cur->HelpString().c_str(), stdout);
    return Err();
  }
  if (versionWanted) {
    std::printf("%s version %s\n", cur->use.c_str(), cur->version.c_str());
    return Err();
  }
  // A command without an action reports leftover words as an unknown command only when it has
  // children; otherwise it prints its help and succeeds.
  if (!cur->run) {
    if (!positional.empty() && !cur->children_.empty()) {
      Err unknown = core::PlainError("unknown command " + core::Quote(positional.front()) + " for " +
                                     core::Quote(cur->CommandPath()));
      std::fprintf(stderr, "Error: %s\nRun '%s --help' for usage.\n", unknown.Message().c_str(),
                   cur->CommandPath().c_str());
      return unknown;
    }
    std::fputs(cur->HelpString().c_str(), stdout);
    return Err();
  }
  // The root's initializer runs with the chosen command just before its action. Execute returns
  // success once the action is called, since run returns nothing.
  if (Command* root = cur->Root(); root->initializer) root->initializer(*cur);
  cur->run(*cur, positional);
  return Err();
}

// ---------------------------------------------------------------- help and completion

void Command::AddDefaultCommands() {
  // The closures keep this pointer as the root, so this should be the tree's root. It must outlive
  // any Execute that runs these commands.
  Command* root = this;
  auto help = std::make_unique<Command>();
  help->use = "help";
  help->builtin = true;
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type " + use +
                   " help [path to command] for full details.";
  // Help resolves its words from the root, so "tes help backup list" shows the help of "tes backup
  // list". It ignores the position of the help command itself.
  help->run = [root](Command&, const std::vector<std::string>& args) {
    Command* target = root;
    for (const auto& word : args) {
      Command* next = target->Find(word);
      if (next == nullptr) {
        std::string topic;
        for (const auto& w : args) topic += (topic.empty() ? "" : " ") + w;
        std::printf("Unknown help topic [`%s`]\n", topic.c_str());
        std::fputs(root->UsageString().c_str(), stdout);
        return;
      }
      target = next;
    }
    std::fputs(target->HelpString().c_str(), stdout);
  };
  AddCommand(std::move(help));

  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->builtin = true;
  completion->shortText = "Generate the autocompletion script for the specified shell";
  completion->longText = "Generate the autocompletion script for " + use +
                         " for the specified shell.\nSee each sub-command's help for details on how to use the "
                         "generated script.\n";
  struct Shell {
    const char* name;
    const char* help;
    std::string (*script)(Command&);
  };
  static const Shell shells[] = {
      {"bash",
       "Generate the autocompletion script for the bash shell.\n\nTo load completions in your current shell "
       "session:\n\n\tsource <(%s completion bash)\n\nTo load completions for every new session, save the output "
       "to /etc/bash_completion.d/%s\n",
       &BashCompletion},
      {"fish",
       "Generate the autocompletion script for the fish shell.\n\nTo load completions in your current shell "
       "session:\n\n\t%s completion fish | source\n\nTo load completions for every new session, save the output to "
       "~/.config/fish/completions/%s.fish\n",
       &FishCompletion},
      {"zsh",
       "Generate the autocompletion script for the zsh shell.\n\nTo load completions in your current shell "
       "session:\n\n\tsource <(%s completion zsh)\n\nTo load completions for every new session, save the output "
       "to a directory of your $fpath as _%s\n",
       &ZshCompletion},
  };
  for (const auto& shell : shells) {
    auto sub = std::make_unique<Command>();
    sub->use = shell.name;
    sub->builtin = true;
    sub->shortText = core::Sprintf("Generate the autocompletion script for %s", shell.name);
    // Each help text has two %s, both filled with the root's name.
    sub->longText = core::Sprintf(shell.help, use, use);
    auto script = shell.script;
    // The script is built when the subcommand runs, from the tree as it is then.
    sub->run = [root, script](Command&, const std::vector<std::string>&) {
      std::fputs(script(*root).c_str(), stdout);
    };
    completion->AddCommand(std::move(sub));
  }
  AddCommand(std::move(completion));
}

}  // namespace tes::cmd
