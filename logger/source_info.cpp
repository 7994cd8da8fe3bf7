/*
 * Reduces a compiler-given source path to a file name and the folder that holds it.
 */
#include "logger/source_info.hpp"

#include <string_view>

namespace tes::logger {

// For "src/storage/upload.cpp" the file is "upload.cpp" and the package is "storage"; a path
// without a slash leaves the package empty, and a null file or function becomes "".
SourceInfo DescribeSource(const SourceLocation& where) {
  SourceInfo info;
  std::string_view path = where.file != nullptr ? where.file : "";
  size_t slash = path.find_last_of('/');
  info.file = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  info.line = static_cast<int>(where.line);
  if (slash != std::string_view::npos) {
    std::string_view dir = path.substr(0, slash);
    size_t prev = dir.find_last_of('/');
    info.package = std::string(prev == std::string_view::npos ? dir : dir.substr(prev + 1));
  }
  info.func = where.function != nullptr ? where.function : "";
  return info;
}

}  // namespace tes::logger
