#pragma once
// tes-cli restore: reads a backup document and writes it into a service.
#include <string>
#include <vector>

#include "cmd/command.hpp"

namespace tes::cmd {

// The action of the restore command; extra words are ignored.
void restoreCmdJob(Command& command, const std::vector<std::string>& words);

}  // namespace tes::cmd
