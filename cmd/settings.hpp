#pragma once
// The configuration loader: finds a configuration file (an explicit path, or a base name
// searched in directories), parses it as YAML or dotenv, and resolves settings from a bound
// flag, the environment, the file and the flag's default, in that order.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/command.hpp"
#include "core/err.hpp"

namespace tes::cmd {

class Settings {
 public:
  void SetConfigFile(std::string path) { file_ = std::move(path); }
  void AddConfigPath(std::string dir) { dirs_.push_back(std::move(dir)); }
  void SetConfigName(std::string name) { name_ = std::move(name); }
  // "yaml" or "dotenv".
  void SetConfigType(std::string type) { type_ = std::move(type); }

  // Reads the configuration. When searching finds no file, the failure is one that
  // IsConfigNotFound recognises; other failures are open, read and parse failures (a parse
  // failure reads "While parsing config: ..."). A successful read replaces the values.
  Err ReadInConfig();
  static bool IsConfigNotFound(const Err& err);
  // The path of the file that was read; empty when none.
  const std::string& ConfigFileUsed() const { return used_; }

  // Settings are named case-insensitively.
  void BindFlag(const std::string& key, const Flag* flag);
  void BindEnv(const std::string& key, const std::string& envName);
  void RegisterAlias(const std::string& alias, const std::string& key);
  // Any setting may also come from the environment variable named as its upper-case key.
  void AutomaticEnv() { automaticEnv_ = true; }

  // The resolved text of a setting, if any source holds one.
  std::optional<std::string> Find(const std::string& key) const;
  std::string GetString(const std::string& key) const;
  // 1, t, T, TRUE, true, True are on; anything else is off.
  bool GetBool(const std::string& key) const;
  // Whether the setting came from the command line.
  bool FromFlag(const std::string& key) const;

  // Values read from the file, by lower-case key.
  const std::map<std::string, std::string>& FileValues() const { return values_; }

  // Parsers, exposed for tests.
  static Err ParseYAML(const std::string& content, std::map<std::string, std::string>& out);
  static Err ParseDotenv(const std::string& content, std::map<std::string, std::string>& out);

 private:
  Err ReadFile(const std::string& path);

  std::string file_;
  std::vector<std::string> dirs_;
  std::string name_ = "config";
  std::string type_ = "yaml";
  std::string used_;
  std::map<std::string, std::string> values_;
  std::map<std::string, const Flag*> flags_;
  std::map<std::string, std::vector<std::string>> env_;
  std::map<std::string, std::vector<std::string>> aliases_;  // key -> aliases
  bool automaticEnv_ = false;
};

// The failure of a system call on a path, worded "<op> <path>: <reason>".
Err PathError(const std::string& op, const std::string& path, int errnum);

}  // namespace tes::cmd
