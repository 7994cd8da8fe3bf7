// Completion scripts for bash, zsh and fish, generated from the command tree so that they
// always offer the commands and flags the parser accepts.
#include <set>

#include "cmd/command.hpp"
#include "core/format.hpp"

namespace tes::cmd {

namespace {

// Flags whose value is a file name.
bool TakesFile(const Flag& f) { return f.name == "config" || f.name == "output" || f.name == "input" || f.name == "log"; }

std::string FunctionName(const std::string& name) {
  std::string out = "_";
  for (char c : name) out.push_back((c == '-' || c == '.') ? '_' : c);
  return out;
}

std::string FlagWords(Command& c) {
  std::set<std::string> words = {"--help", "-h"};
  for (Flag* f : c.LocalAndPersistent()) {
    words.insert("--" + f->name);
    if (f->shorthand) words.insert(std::string("-") + f->shorthand);
  }
  for (Flag* f : c.Inherited()) {
    words.insert("--" + f->name);
    if (f->shorthand) words.insert(std::string("-") + f->shorthand);
  }
  if (!c.version.empty()) words.insert("--version");
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string CommandWords(const Command& c) {
  std::string out;
  for (const auto& child : c.Commands()) out += (out.empty() ? "" : " ") + child->use;
  return out;
}

void Walk(Command& c, std::vector<Command*>& all) {
  all.push_back(&c);
  for (const auto& child : c.Commands()) Walk(*child, all);
}

// The command's path below the root, as the script tracks it: "", "backup", "completion bash".
std::string SubPath(Command& c) {
  std::string path = c.CommandPath();
  size_t sp = path.find(' ');
  return sp == std::string::npos ? "" : path.substr(sp + 1);
}

std::string ZshEscape(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '[' || c == ']' || c == ':') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string FishEscape(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

std::string ZshFlagSpecs(Command& c) {
  std::string out;
  std::vector<Flag*> flags = c.LocalAndPersistent();
  for (Flag* f : c.Inherited()) flags.push_back(f);
  for (Flag* f : flags) {
    std::string desc = ZshEscape(f->usage);
    std::string value = f->kind == Flag::Kind::Bool ? "" : (TakesFile(*f) ? ":file:_files" : ":" + f->name + ": ");
    if (f->shorthand) {
      out += core::Sprintf("    '(-%c --%s)'{-%c,--%s}'[%s]%s' \\\n", f->shorthand, f->name, f->shorthand, f->name,
                           desc, value);
    } else {
      out += core::Sprintf("    '--%s[%s]%s' \\\n", f->name, desc, value);
    }
  }
  out += "    '(-h --help)'{-h,--help}'[help]' \\\n";
  return out;
}

}  // namespace

std::string BashCompletion(Command& root) {
  std::string name = root.use;
  std::string fn = FunctionName(name);
  std::vector<Command*> all;
  Walk(root, all);
  std::string valueFlags;
  std::string fileFlags;
  for (Command* c : all) {
    for (Flag* f : c->LocalAndPersistent()) {
      if (f->kind == Flag::Kind::Bool) continue;
      std::string words = "--" + f->name + (f->shorthand ? std::string("|-") + f->shorthand : "");
      std::string& target = TakesFile(*f) ? fileFlags : valueFlags;
      if (!target.empty()) target += "|";
      target += words;
    }
  }
  std::string out = "# bash completion for " + name + "\n";
  out += fn + "()\n{\n";
  out += "    local cur prev path i w\n";
  out += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  out += "    prev=\"\"\n";
  out += "    [ \"$COMP_CWORD\" -gt 0 ] && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  out += "    case \"$prev\" in\n";
  if (!fileFlags.empty()) out += "        " + fileFlags + ") COMPREPLY=( $(compgen -f -- \"$cur\") ); return 0;;\n";
  if (!valueFlags.empty()) out += "        " + valueFlags + ") COMPREPLY=(); return 0;;\n";
  out += "    esac\n";
  out += "    # The command path: the words that name subcommands, in order.\n";
  out += "    path=\"\"\n";
  out += "    for ((i=1; i<COMP_CWORD; i++)); do\n";
  out += "        w=\"${COMP_WORDS[i]}\"\n";
  out += "        case \"$w\" in -*) continue;; esac\n";
  out += "        case \"$path|$w\" in\n";
  for (Command* c : all) {
    for (const auto& child : c->Commands()) {
      std::string from = SubPath(*c);
      std::string to = SubPath(*child);
      out += "            \"" + from + "|" + child->use + "\") path=\"" + to + "\";;\n";
    }
  }
  out += "        esac\n";
  out += "    done\n";
  out += "    local flags=\"\" commands=\"\"\n";
  out += "    case \"$path\" in\n";
  for (Command* c : all) {
    out += "        \"" + SubPath(*c) + "\") flags=\"" + FlagWords(*c) + "\"; commands=\"" + CommandWords(*c) + "\";;\n";
  }
  out += "    esac\n";
  out += "    if [[ \"$cur\" == -* ]]; then\n";
  out += "        COMPREPLY=( $(compgen -W \"$flags\" -- \"$cur\") )\n";
  out += "    else\n";
  out += "        COMPREPLY=( $(compgen -W \"$commands\" -- \"$cur\") )\n";
  out += "    fi\n";
  out += "    return 0\n";
  out += "}\n";
  out += "complete -o default -F " + fn + " " + name + "\n";
  return out;
}

std::string ZshCompletion(Command& root) {
  std::string name = root.use;
  std::string fn = FunctionName(name);
  std::string out = "#compdef " + name + "\n\n";
  out += fn + "() {\n";
  out += "  local state line\n";
  out += "  local -a commands\n";
  out += "  _arguments -C \\\n";
  out += ZshFlagSpecs(root);
  if (!root.version.empty()) out += "    '--version[version for " + ZshEscape(name) + "]' \\\n";
  out += "    '1: :->cmds' \\\n";
  out += "    '*:: :->args'\n";
  out += "  case $state in\n";
  out += "    cmds)\n";
  out += "      commands=(\n";
  for (const auto& c : root.Commands()) out += "        '" + c->use + ":" + ZshEscape(c->shortText) + "'\n";
  out += "      )\n";
  out += "      _describe 'command' commands\n";
  out += "      ;;\n";
  out += "    args)\n";
  out += "      case $line[1] in\n";
  for (const auto& c : root.Commands()) {
    out += "        " + c->use + ")\n";
    if (!c->Commands().empty()) {
      out += "          _arguments '1: :(" + CommandWords(*c) + ")'\n";
    } else {
      out += "          _arguments \\\n";
      std::string specs = ZshFlagSpecs(*c);
      specs.resize(specs.size() - 3);  // drop the last continuation
      out += specs + "\n";
    }
    out += "          ;;\n";
  }
  out += "      esac\n";
  out += "      ;;\n";
  out += "  esac\n";
  out += "}\n\n";
  out += "if [ \"$funcstack[1]\" = \"" + fn + "\" ]; then\n  " + fn + " \"$@\"\nelse\n  compdef " + fn + " " + name +
         "\nfi\n";
  return out;
}

std::string FishCompletion(Command& root) {
  std::string name = root.use;
  std::string out = "# fish completion for " + name + "\n";
  out += "complete -c " + name + " -f\n";
  auto flagLine = [&](const Flag& f, const std::string& cond) {
    std::string line = "complete -c " + name;
    if (!cond.empty()) line += " -n '" + cond + "'";
    if (f.shorthand) line += std::string(" -s ") + f.shorthand;
    line += " -l " + f.name + " -d '" + FishEscape(f.usage) + "'";
    if (f.kind != Flag::Kind::Bool) line += TakesFile(f) ? " -r -F" : " -r";
    return line + "\n";
  };
  for (const auto& f : root.PersistentFlags().flags()) out += flagLine(*f, "");
  out += "complete -c " + name + " -s h -l help -d 'help'\n";
  if (!root.version.empty()) out += "complete -c " + name + " -n '__fish_use_subcommand' -l version -d 'version for " + name + "'\n";
  for (const auto& f : root.LocalFlags().flags()) out += flagLine(*f, "__fish_use_subcommand");
  for (const auto& c : root.Commands()) {
    out += "complete -c " + name + " -n '__fish_use_subcommand' -a " + c->use + " -d '" + FishEscape(c->shortText) + "'\n";
    for (const auto& f : c->LocalFlags().flags()) out += flagLine(*f, "__fish_seen_subcommand_from " + c->use);
    for (const auto& sub : c->Commands()) {
      out += "complete -c " + name + " -n '__fish_seen_subcommand_from " + c->use + "' -a " + sub->use + " -d '" +
             FishEscape(sub->shortText) + "'\n";
    }
  }
  return out;
}

}  // namespace tes::cmd
