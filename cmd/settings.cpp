/*
 * Implements Settings: it locates a configuration file, parses it as YAML or dotenv into a flat
 * map of lower-case keys, and answers lookups that combine that map with bound flags, environment
 * variables and aliases. ReadInConfig either reads the explicit file or walks the search
 * directories and extensions. ReadFile parses with the configured type and replaces the stored
 * values only when parsing succeeds. Bindings and aliases can be added before or after reading,
 * because Find consults every source at the moment of each lookup.
 */
#include "cmd/settings.hpp"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/format.hpp"

namespace tes::cmd {

namespace {

// IsConfigNotFound recognises a not-found failure by this kind alone.
constexpr std::string_view kNotFoundKind = "cmd.ConfigFileNotFoundError";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Nested mappings become dotted keys with each part lower-cased: "Nested: {Key: v}" yields
// "nested.key" = "v". A null value is stored as empty text.
void Flatten(const YAML::Node& node, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const auto& item : node) {
    std::string key = Lower(item.first.Scalar());
    if (!prefix.empty()) key = prefix + "." + key;
    const YAML::Node& value = item.second;
    if (value.IsMap()) {
      Flatten(value, key, out);
    } else if (value.IsScalar()) {
      out[key] = value.Scalar();
    } else if (value.IsNull()) {
      out[key] = "";
    }
    // Sequences name no setting of this tool; they are ignored.
  }
}

// Any existing path that is not a directory counts, so a candidate that is a directory is skipped;
// stat follows symbolic links.
bool IsRegularish(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

Err PathError(const std::string& op, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  // Only the first letter is lowered, so ENOENT on open yields "open /x: no such file or
  // directory".
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return core::MakeError("fs.PathError", op + " " + path + ": " + reason);
}

Err Settings::ParseYAML(const std::string& content, std::map<std::string, std::string>& out) {
  try {
    YAML::Node root = YAML::Load(content);
    // An empty document parses to a null node and is accepted with no values.
    if (root.IsNull()) return Err();
    if (!root.IsMap()) {
      return core::PlainError("While parsing config: the configuration is not a mapping of keys to values");
    }
    Flatten(root, "", out);
  } catch (const YAML::Exception& e) {
    return core::PlainError(std::string("While parsing config: ") + e.what());
  }
  return Err();
}

Err Settings::ParseDotenv(const std::string& content, std::map<std::string, std::string>& out) {
  std::istringstream in(content);
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // An "export " prefix is dropped, so shell-style files also parse.
    if (t.rfind("export ", 0) == 0) t = Trim(t.substr(7));
    size_t eq = t.find('=');
    // A line without '=', or with '=' first as in "=x", stops parsing and reports its line number.
    if (eq == std::string::npos || eq == 0) {
      return core::PlainError(core::Sprintf("While parsing config: line %d: %q is not a KEY=VALUE line", lineno, t));
    }
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    // Inside double quotes, \n, \t and \r become control characters and any other escaped
    // character stands for itself, so \" gives a quote; a lone trailing backslash is kept.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string raw = value.substr(1, value.size() - 2);
      value.clear();
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
          char c = raw[++i];
          value.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
        } else {
          value.push_back(raw[i]);
        }
      }
    } else if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
      value = value.substr(1, value.size() - 2);
    } else if (size_t hash = value.find(" #"); hash != std::string::npos) {
      // An unquoted value loses a comment only when '#' follows a space: "plain # x" gives
      // "plain", while "a#b" is kept whole.
      value = Trim(value.substr(0, hash));
    }
    // A repeated key keeps its last value.
    out[Lower(key)] = value;
  }
  return Err();
}

Err Settings::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return PathError("open", path, errno);
  std::ostringstream buf;
  buf << in.rdbuf();
  // If errno is 0 after a failed stream read, EIO is reported instead.
  if (in.bad()) return PathError("read", path, errno ? errno : EIO);
  struct stat st {};
  // Opening a directory as a stream can succeed, so a directory is rejected here with EISDIR.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return PathError("read", path, EISDIR);
  std::map<std::string, std::string> values;
  Err err;
  // The format comes from type_, never from the file's extension.
  if (type_ == "yaml" || type_ == "yml") {
    err = ParseYAML(buf.str(), values);
  } else if (type_ == "dotenv" || type_ == "env") {
    err = ParseDotenv(buf.str(), values);
  } else {
    err = core::PlainError("Unsupported Config Type \"" + type_ + "\"");
  }
  if (err) return err;
  // Values are replaced only after a successful parse, so a failed read keeps whatever an earlier
  // read stored.
  values_ = std::move(values);
  used_ = path;
  return Err();
}

Err Settings::ReadInConfig() {
  // An explicit file bypasses the search, and any failure there, including a missing file, is an
  // open error rather than a not-found one.
  if (!file_.empty()) return ReadFile(file_);
  static const char* const kExtensions[] = {"json", "toml", "yaml", "yml", "properties", "props", "prop",
                                            "hcl",  "tfvars", "dotenv", "env", "ini"};
  // Directories are tried in the order they were added. Within each, the extensions are tried in
  // list order and then the bare name, so /d/config.json comes before /d/config.yml and /d/config.
  // The first existing candidate is read even if it then fails to parse; no later candidate is
  // tried.
  for (const auto& dir : dirs_) {
    // An empty directory entry searches relative to the current directory.
    std::string base = dir.empty() ? name_ : dir + "/" + name_;
    for (const char* ext : kExtensions) {
      std::string candidate = base + "." + ext;
      if (IsRegularish(candidate)) return ReadFile(candidate);
    }
    if (IsRegularish(base)) return ReadFile(base);
  }
  std::string where;
  // The directories are listed space-separated inside the brackets of the message.
  for (const auto& d : dirs_) where += (where.empty() ? "" : " ") + d;
  return core::MakeError(kNotFoundKind, "Config File \"" + name_ + "\" Not Found in \"[" + where + "]\"");
}

bool Settings::IsConfigNotFound(const Err& err) { return err && err->Kind() == kNotFoundKind; }

void Settings::BindFlag(const std::string& key, const Flag* flag) { flags_[Lower(key)] = flag; }

void Settings::BindEnv(const std::string& key, const std::string& envName) { env_[Lower(key)].push_back(envName); }

void Settings::RegisterAlias(const std::string& alias, const std::string& key) {
  // Aliases are stored under the real key, so only lookups of that key consult them, and only in
  // the file values.
  aliases_[Lower(key)].push_back(Lower(alias));
}

bool Settings::FromFlag(const std::string& key) const {
  auto it = flags_.find(Lower(key));
  return it != flags_.end() && it->second != nullptr && it->second->changed;
}

std::optional<std::string> Settings::Find(const std::string& rawKey) const {
  const std::string key = Lower(rawKey);
  auto flag = flags_.find(key);
  // A flag counts only once it has been changed; its current value is turned back into text.
  if (flag != flags_.end() && flag->second != nullptr && flag->second->changed) {
    const Flag& f = *flag->second;
    switch (f.kind) {
      case Flag::Kind::String: return *f.str;
      case Flag::Kind::Int: return std::to_string(*f.integer);
      case Flag::Kind::Bool: return *f.boolean ? "true" : "false";
      case Flag::Kind::Duration: return f.duration->String();
    }
  }
  auto envValue = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // An environment variable set to empty text is treated as unset.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  };
  if (auto bound = env_.find(key); bound != env_.end()) {
    // Variables bound with BindEnv are tried in binding order, before the automatic one.
    for (const auto& name : bound->second) {
      if (auto v = envValue(name)) return v;
    }
  }
  if (automaticEnv_) {
    // For example, the key "log_destination" reads LOG_DESTINATION.
    if (auto v = envValue(Upper(key))) return v;
  }
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto al = aliases_.find(key); al != aliases_.end()) {
    for (const auto& alias : al->second) {
      if (auto it = values_.find(alias); it != values_.end()) return it->second;
    }
  }
  // As a last resort, the default text of a bound flag is returned even though the flag was never
  // changed.
  if (flag != flags_.end() && flag->second != nullptr) return flag->second->defValue;
  return std::nullopt;
}

std::string Settings::GetString(const std::string& key) const { return Find(key).value_or(""); }

bool Settings::GetBool(const std::string& key) const {
  std::string v = GetString(key);
  // Matching is exact, so "yes" and "tRue" are off.
  return v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True";
}

}  // namespace tes::cmd
