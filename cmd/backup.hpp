#pragma once
// tes-cli backup: reads a service's configuration and writes it as the backup document.
#include <string>
#include <vector>

#include "cmd/command.hpp"
#include "cmd/config/config.hpp"
#include "cmd/root.hpp"

namespace tes::cmd {

// The action of the backup command; extra words are ignored.
void backupCmdJob(Command& command, const std::vector<std::string>& words);
// Reads a service's configuration through the management API, falling back to the legacy
// API when the login answers "not found".
core::Result<Config> ReadConfigFrom(const Options& options);
// Reads a legacy server's configuration through the legacy client.
core::Result<Config> ReadConfigFromBRL(const Options& options);

}  // namespace tes::cmd
