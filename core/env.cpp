/*
 * Reads process environment variables as text, booleans or durations. An unset, empty or unusable
 * value gives the caller's fallback.
 */
#include "core/env.hpp"

#include <cstdlib>

namespace tes::core {

namespace {

// The variable's value, or empty text when it is unset.
std::string_view Lookup(std::string_view name) {
  // getenv needs a null-terminated name, so the view is copied into a std::string first.
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

std::string GetEnvAsString(std::string_view name, std::string_view fallback) {
  std::string_view v = Lookup(name);
  return std::string(v.empty() ? fallback : v);
}

bool GetEnvAsBool(std::string_view name, bool fallback) {
  std::string v(Lookup(name));
  if (v.empty()) return fallback;
  for (char& c : v) {
    // ASCII-only lower-casing: adding 32 maps A–Z to a–z and leaves every other byte alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // True when the lower-cased text occurs anywhere in 1onyestrue: YeS becomes yes and is found,
  // while truex is not.
  return std::string_view("1onyestrue").find(v) != std::string_view::npos;
}

Duration GetEnvAsDuration(std::string_view name, Duration fallback) {
  std::string_view v = Lookup(name);
  if (v.empty()) return fallback;
  Result<Duration> d = ParseDuration(v);
  // A parse error is dropped and the fallback returned, so callers never see why a value was
  // rejected.
  return d.ok() ? *d : fallback;
}

}  // namespace tes::core
