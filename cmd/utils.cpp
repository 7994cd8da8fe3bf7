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

core::Result<std::shared_ptr<tesclient::Client>> NewManagementClient(const Options& options) {
  tesclient::Options clientOptions;
  clientOptions.Address = options.APIHost;
  clientOptions.Port = options.APIPort;
  clientOptions.UseSSL = options.UseSSL;
  clientOptions.Timeout = options.Timeout;
  clientOptions.Logger = ProcessLog();
  return tesclient::New(clientOptions);
}

}  // namespace tes::cmd
