#include "cmd/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cmd/brlclient/client.hpp"
#include "cmd/utils.hpp"
#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "tesclient/apierror.hpp"
#include "tesclient/client.hpp"

namespace tes::cmd {

namespace {

bool IsStandardOutput(const std::string& target) {
  std::string lower = target;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return target.empty() || target == "-" || lower == "stdout";
}

// Writes all of data to fd.
core::Err WriteAll(int fd, const std::string& data, const std::string& path) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    off += static_cast<size_t>(n);
  }
  return core::Err();
}

// Creates the file readable and writable by the owner only, or truncates it (an existing
// file keeps its permissions).
core::Err SaveFile(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return PathError("open", path, errno);
  core::Err err = WriteAll(fd, data, path);
  if (::close(fd) != 0 && !err) err = PathError("close", path, errno);
  return err;
}

// The four reads both clients offer, with their announcements and failure messages.
template <class Client>
void ReadCommonParts(const Client& client, Config& config) {
  Verbose("Retrieving the Proxy");
  if (auto proxy = client.GetProxy(); proxy.ok()) {
    config.Proxy = std::move(proxy.value());
  } else {
    Error("Failed to retrieve proxy from Tessaro, error: %s", proxy.err());
  }
  Verbose("Retrieving the Notifier Destinations");
  if (auto destinations = client.GetNotifierDestinations(); destinations.ok()) {
    config.Destinations = std::move(destinations.value());
  } else {
    Error("Failed to retrieve Notifier Destinations from Tessaro, error: %s", destinations.err());
  }
  Verbose("Retrieving the Storages");
  if (auto storages = client.GetStorages(); storages.ok()) {
    config.Storages = std::move(storages.value());
  } else {
    Error("Failed to retrieve Storages from Tessaro, error: %s", storages.err());
  }
  Verbose("Retrieving the Tenants");
  if (auto tenants = client.GetTenants(); tenants.ok()) {
    config.Tenants = std::move(tenants.value());
  } else {
    Error("Failed to retrieve Tenants from Tessaro, error: %s", tenants.err());
  }
}

}  // namespace

core::Result<Config> ReadConfigFrom(const Options& options) {
  Verbose("Authenticating to %s as %s", options.APIHost, options.Username);
  auto made = NewManagementClient(options);
  if (!made.ok()) return made.err();
  tesclient::Client& client = *made.value();

  if (core::Err err = client.Login(options.Username, options.Password)) {
    if (errors::Is(err, errors::HTTPNotFound)) {
      ProcessLog()->Infof("We might be trying to connect to Brindle 2.x");
      return ReadConfigFromBRL(options);
    }
    return err;
  }

  Config config;
  ReadCommonParts(client, config);
  Verbose("Retrieving the Default Commander");
  if (auto commander = client.GetDefaultCommander(); commander.ok()) {
    config.Commander = std::move(commander.value());
  } else if (errors::Is(commander.err(), errors::NotFound) || errors::Is(commander.err(), errors::HTTPNotFound)) {
    ProcessLog()->Infof("No default commander found");
  } else {
    Error("Failed to retrieve Default Commander from Tessaro, error: %s", commander.err());
  }
  config.BackupDate = core::Time::Now().UTC();
  return config;
}

core::Result<Config> ReadConfigFromBRL(const Options& options) {
  brlclient::Options clientOptions;
  clientOptions.Address = options.APIHost;
  clientOptions.Port = options.APIPort;
  clientOptions.UseSSL = options.UseSSL;
  clientOptions.User = options.Username;
  clientOptions.Password = options.Password;
  // The time limit of --timeout applies to the legacy server too.
  clientOptions.Timeout = options.Timeout;
  clientOptions.Logger = ProcessLog();
  auto made = brlclient::New(clientOptions);
  if (!made.ok()) return made.err();
  Config config;
  ReadCommonParts(*made.value(), config);
  config.BackupDate = core::Time::Now().UTC();
  return config;
}

void backupCmdJob(Command&, const std::vector<std::string>&) {
  logger::LoggerPtr log = ProcessLog()->Child("command", "backup");
  log->Infof("Backing up Tessaro configuration to %s", output);

  auto config = ReadConfigFrom(CmdOptions);
  if (!config.ok()) Die(2, "Failed to backup %s. Error: %s", CmdOptions.APIHost, config.err());

  auto document = config->MarshalJSON();
  if (!document.ok()) Die(1, "Failed to Marshal Tessaro Data, Error: %s", document.err());

  if (IsStandardOutput(output)) {
    std::string text = std::move(document.value());
    text.push_back('\n');
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      Die(1, "Failed to save backup to %s, error: %s", output, PathError("write", "/dev/stdout", errno));
    }
    return;
  }
  Verbose("Saving Backup Data to %s", output);
  if (core::Err err = SaveFile(output, document.value())) {
    Die(1, "Failed to save backup to %s, error: %s", output, err);
  }
}

}  // namespace tes::cmd
