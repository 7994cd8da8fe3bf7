#pragma once
// Console reports: every message for the user is one line on standard error and is also
// logged through the process logger.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "cmd/root.hpp"
#include "core/format.hpp"
#include "logger/logger.hpp"
#include "tesclient/client.hpp"

namespace tes::cmd {

// The process logger; null until the start-up configuration step creates it.
extern logger::LoggerPtr Log;

// The process logger, or a logger that writes nothing when it does not exist yet.
const logger::LoggerPtr& ProcessLog();

// A management client for the service the options name, with the --timeout time limit (for
// backup and restore alike) and the process logger.
core::Result<std::shared_ptr<tesclient::Client>> NewManagementClient(const Options& options);

namespace detail {
// Logs a report at level. A report's format already shows its failure (the last argument);
// the log line gets the formatted message, and the failure under "err" with its detailed
// form appended, as every logged failure has.
template <class... A>
void LogReport(logger::Level level, const logger::LogFormat& format, const std::string& message, const A&... args) {
  const logger::LoggerPtr& log = ProcessLog();
  if (!log->Enabled(level)) return;
  logger::LogFormat plain("%s", format.where.file, format.where.line, format.where.function);
  if constexpr (sizeof...(A) > 0) {
    const auto& last = std::get<sizeof...(A) - 1>(std::forward_as_tuple(args...));
    using Last = std::decay_t<decltype(last)>;
    if constexpr (logger::detail::kIsError<Last>) {
      core::Err err = last;
      if (err) {
        if (level == logger::Level::FATAL) {
          log->Fatalf(plain, message, err);
        } else {
          log->Errorf(plain, message, err);
        }
        return;
      }
    }
  }
  if (level == logger::Level::FATAL) {
    log->Fatalf(plain, message);
  } else {
    log->Errorf(plain, message);
  }
}
}  // namespace detail

// Logs at INFO; with --verbose also writes the message to standard error.
template <class... A>
void Verbose(logger::LogFormat format, const A&... args) {
  ProcessLog()->Infof(format, args...);
  if (CmdOptions.Verbose) {
    std::string line = core::Sprintf(format.text, args...);
    line.push_back('\n');
    std::fputs(line.c_str(), stderr);
  }
}

// Logs at ERROR and always writes the message to standard error.
template <class... A>
void Error(logger::LogFormat format, const A&... args) {
  std::string line = core::Sprintf(format.text, args...);
  detail::LogReport(logger::Level::ERROR, format, line, args...);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
}

// Logs at FATAL, writes the message to standard error and ends the process with status.
template <class... A>
[[noreturn]] void Die(int status, logger::LogFormat format, const A&... args) {
  std::string line = core::Sprintf(format.text, args...);
  detail::LogReport(logger::Level::FATAL, format, line, args...);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace tes::cmd
