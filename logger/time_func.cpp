/*
 * Logs how long something took since start: the elapsed time is measured first, then, only when
 * INFO is enabled, one Info line carries a "duration" field in seconds and "<message>. executed in
 * <time>", attributed to where.
 */
#include "logger/logger.hpp"

namespace tes::logger {

void Logger::LogDuration(std::string_view message, std::chrono::steady_clock::time_point start,
                         const SourceLocation& where) const {
  auto elapsed = std::chrono::steady_clock::now() - start;
  core::Duration d(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  if (!Enabled(Level::INFO)) return;
  LoggerPtr child = Record("duration", d.SecondsF());
  child->Infof(LogFormat("%s. executed in %s", where.file, where.line, where.function), message, d.String());
}

}  // namespace tes::logger
