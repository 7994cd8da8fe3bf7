#pragma once
#include <string>

namespace tes::cmd {

// The application version.
extern const std::string VERSION;
// Supplied when the executable is built; empty when the build supplies none.
extern const std::string branch;
extern const std::string stamp;
extern const std::string commit;

// VERSION, followed by "+<stamp>.<commit>" for builds of development and feature branches.
std::string Version();
// The rule of Version for any build values (for tests).
std::string VersionFor(const std::string& branchName, const std::string& stampText, const std::string& commitText);

}  // namespace tes::cmd
