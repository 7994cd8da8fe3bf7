#pragma once
// Helpers of the logger's tests: temporary folders, captured standard streams, scoped
// environment variables and the lines of a log output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tes::logger::testing {

// The variables the logger reads, cleared for every test program before it starts.
inline const char* const kLoggerVariables[] = {"LOG_LEVEL",     "DEBUG",         "LOG_DESTINATION",
                                               "LOG_SOURCEINFO", "LOG_CONVERTER", "LOG_FLUSHFREQUENCY"};
struct ClearLoggerEnvironment {
  ClearLoggerEnvironment() {
    for (const char* v : kLoggerVariables) ::unsetenv(v);
  }
};

// Sets (or unsets) a variable for a scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tes-logger-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The keys of a JSON object line in written order.
inline std::vector<std::string> Keys(const std::string& line) {
  std::vector<std::string> keys;
  core::JsonDoc doc;
  if (doc.Parse(line)) return keys;
  doc.Root().ForEachMember([&](core::JsonValue k, core::JsonValue) { keys.push_back(k.Str()); });
  return keys;
}

// Redirects a file descriptor (1 or 2) into a file for the life of the object.
class CaptureFd {
 public:
  explicit CaptureFd(int fd) : fd_(fd) {
    path_ = dir_ / "capture";
    std::fflush(nullptr);
    int f = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    saved_ = ::dup(fd_);
    ::dup2(f, fd_);
    ::close(f);
  }
  ~CaptureFd() { Restore(); }
  // Stops capturing and gives what was written.
  std::string Finish() {
    Restore();
    return ReadFile(path_);
  }
  // What was written so far.
  std::string Peek() const { return ReadFile(path_); }

 private:
  void Restore() {
    if (saved_ >= 0) {
      std::fflush(nullptr);
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
  }
  int fd_;
  int saved_ = -1;
  TempDir dir_;
  std::string path_;
};

}  // namespace tes::logger::testing
