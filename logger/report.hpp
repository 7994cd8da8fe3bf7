#pragma once
// Failures of the logging machinery itself go to standard error as "Logger error: %s\n".
#include "core/err.hpp"

namespace tes::logger {

void ReportLoggerError(const core::Err& err);

}  // namespace tes::logger
