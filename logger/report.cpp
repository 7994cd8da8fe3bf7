#include "logger/report.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/format.hpp"

namespace tes::logger {

void ReportLoggerError(const core::Err& err) {
  std::string text = core::Sprintf("Logger error: %s\n", err);
  // One write, so the report is not split by other writers of standard error.
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(2, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace tes::logger
