/*
 * Builds the version text: the release number alone, or with "+<stamp>.<commit>" appended when the
 * build's branch name starts with "dev" or "feature", in any letter case.
 */
#include "cmd/version.hpp"

#include <algorithm>

#ifndef TES_BUILD_BRANCH
#define TES_BUILD_BRANCH ""
#endif
#ifndef TES_BUILD_STAMP
#define TES_BUILD_STAMP ""
#endif
#ifndef TES_BUILD_COMMIT
#define TES_BUILD_COMMIT ""
#endif

namespace tes::cmd {

const std::string VERSION = "1.0.14";
const std::string branch = TES_BUILD_BRANCH;
const std::string stamp = TES_BUILD_STAMP;
const std::string commit = TES_BUILD_COMMIT;

std::string VersionFor(const std::string& branchName, const std::string& stampText, const std::string& commitText) {
  std::string lower = branchName;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // rfind with position 0 tests for a prefix, so the branch "Feature/x" qualifies and gives
  // VERSION + "+" + stamp + "." + commit.
  if (lower.rfind("dev", 0) == 0 || lower.rfind("feature", 0) == 0) return VERSION + "+" + stampText + "." + commitText;
  return VERSION;
}

std::string Version() { return VersionFor(branch, stamp, commit); }

}  // namespace tes::cmd
