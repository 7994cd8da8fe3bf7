#pragma once
// The source location of a logging call and its log entries.
#include <string>

namespace tes::logger {

// Where a logging call is in the code, as the compiler gives it.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  const char* function = "";

  // The location of the call this is a default argument of.
  static constexpr SourceLocation Current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) {
    return SourceLocation{file, line, function};
  }
};

struct SourceInfo {
  std::string file;     // base name of the source file
  int line = 0;
  std::string func;     // the function's name
  std::string package;  // the folder of the source file ("storage")
};

SourceInfo DescribeSource(const SourceLocation& where);

}  // namespace tes::logger
