/*
 * Names, formats and parses severity levels, and picks the default filter level from the
 * environment.
 */
#include "logger/level.hpp"

#include <cstdlib>

#include "core/format.hpp"

namespace tes::logger {

std::string_view Level::Name() const {
  static constexpr std::string_view kNames[] = {"NEVER", "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
  if (v_ == 0) return "UNSET";
  if (v_ > 60) return "ALWAYS";
  // Integer division picks the name: 15/10 is 1, which is TRACE, and 1 to 9 give 0, which is
  // NEVER. Values above 60 return earlier, so the index stays within the seven names.
  return kNames[v_ / 10];
}

void Level::Format(std::string& out, const core::FmtSpec& spec) const {
  // The numeric verbs print the raw number, so %d of ERROR gives 50.
  if (spec.verb == 'd' || spec.verb == 'x' || spec.verb == 'X') {
    core::FormatOne(out, core::MakeFmtArg(static_cast<int>(v_)), spec);
    return;
  }
  core::FormatString(out, Name(), spec);
}

Level ParseLevel(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    Level level;
  } kLevels[] = {{"UNSET", Level::UNSET}, {"NEVER", Level::NEVER}, {"TRACE", Level::TRACE},
                 {"DEBUG", Level::DEBUG}, {"INFO", Level::INFO},   {"WARN", Level::WARN},
                 {"ERROR", Level::ERROR}, {"FATAL", Level::FATAL}, {"ALWAYS", Level::ALWAYS}};
  for (const auto& l : kLevels) {
    // The lengths must match first; then each text character, upper-cased, must equal the
    // upper-case name.
    if (l.name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < text.size() && same; ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == l.name[i];
    }
    if (same) return l.level;
  }
  return Level::NEVER;
}

Level GetLevelFromEnvironment() {
  // A set LOG_LEVEL decides even when it is empty or unknown, giving NEVER in that case, and DEBUG
  // is then not consulted.
  if (const char* v = std::getenv("LOG_LEVEL")) return ParseLevel(v);
  if (const char* d = std::getenv("DEBUG"); d != nullptr && std::string_view(d) == "1") return Level::DEBUG;
  return Level::INFO;
}

}  // namespace tes::logger
