/*
 * Keeps a logger in a context under a key private to this file, so FromContext finds only loggers
 * stored by ToContext.
 */
#include "core/context.hpp"

#include "logger/failures.hpp"
#include "logger/logger.hpp"

namespace tes::logger {

namespace {
// The private key of the logger in a context.
const core::ContextKey kLoggerKey{"logger"};
}  // namespace

const core::ContextKey RequestIDKey{"reqid"};

core::ContextPtr Logger::ToContext(const core::ContextPtr& parent) const {
  return core::Context::WithValue(parent, &kLoggerKey, Self());
}

// A null context, a missing entry and a null stored logger all give the ArgumentMissing failure.
core::Result<LoggerPtr> FromContext(const core::ContextPtr& ctx) {
  if (ctx) {
    if (const LoggerPtr* log = ctx->ValueAs<LoggerPtr>(&kLoggerKey); log != nullptr && *log) return *log;
  }
  return fail::ArgumentMissing("Logger");
}

}  // namespace tes::logger
