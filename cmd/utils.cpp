#include "cmd/utils.hpp"

#include "logger/nil_stream.hpp"

namespace tes::cmd {

logger::LoggerPtr Log;

const logger::LoggerPtr& ProcessLog() {
  if (Log) return Log;
  // Reports made before the start-up step (there are none in the commands) go nowhere.
  static const logger::LoggerPtr silent = logger::Create("tes-cli", std::make_shared<logger::NilStream>());
  return silent;
}

}  // namespace tes::cmd
