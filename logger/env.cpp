/*
 * Reads logger settings from environment variables, treats unset and empty alike, and falls back
 * on any value it cannot use.
 */
#include "logger/env.hpp"

#include <cstdlib>

namespace tes::logger::env {

std::string GetString(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::string(fallback);
  return v;
}

bool GetBool(const char* name, bool fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  std::string lower(v);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // This is a substring test: "yes", "ON" and "1" give true, while "no" and "false" give false.
  return std::string_view("1onyestrue").find(lower) != std::string_view::npos;
}

core::Duration GetDuration(const char* name, core::Duration fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  auto r = core::ParseDuration(v);
  if (!r.ok()) return fallback;
  return r.value();
}

}  // namespace tes::logger::env
