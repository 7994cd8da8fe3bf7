#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "logger/logger.hpp"

namespace tes::logger {

namespace {

struct MemoryFigures {
  uint64_t heapAlloc = 0;   // bytes of the heap in use
  uint64_t heapSys = 0;     // bytes of data memory obtained from the system
  uint64_t stackAlloc = 0;  // bytes of the main stack in use
  uint64_t stackSys = 0;    // bytes of the main stack obtained from the system
  uint32_t numGC = 0;       // memory-reclamation cycles: none in this runtime
};

// Reads "<key>: <n> kB" lines of /proc/self/status.
MemoryFigures ReadMemoryFigures() {
  MemoryFigures m;
  std::ifstream in("/proc/self/status");
  std::string line;
  auto kb = [](const std::string& l) -> uint64_t {
    size_t colon = l.find(':');
    return colon == std::string::npos ? 0 : std::strtoull(l.c_str() + colon + 1, nullptr, 10) * 1024;
  };
  while (std::getline(in, line)) {
    if (line.rfind("VmData:", 0) == 0) m.heapSys = kb(line);
    if (line.rfind("VmStk:", 0) == 0) m.stackAlloc = m.stackSys = kb(line);
  }
  struct mallinfo2 mi = ::mallinfo2();
  m.heapAlloc = mi.uordblks + mi.hblkhd;
  return m;
}

}  // namespace

std::string BytesToString(uint64_t b) {
  char buf[64];
  if (b < 1024) {
    std::snprintf(buf, sizeof buf, "%lluB", static_cast<unsigned long long>(b));
  } else if (b < 1048576) {
    std::snprintf(buf, sizeof buf, "%.2fKiB", static_cast<double>(b) / 1024);
  } else if (b < 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2fMiB", static_cast<double>(b) / 1048576);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fGiB", static_cast<double>(b) / 1073741824);
  }
  return buf;
}

void Logger::MemoryReport(Level level, std::string_view format, const core::FmtArg* args, size_t n) const {
  static constexpr std::string_view kFigures =
      "Heap(Alloc = %s, System = %s), Stack(Alloc = %s, System = %s), NumGC = %d";
  MemoryFigures m = ReadMemoryFigures();
  const std::string texts[] = {BytesToString(m.heapAlloc), BytesToString(m.heapSys), BytesToString(m.stackAlloc),
                               BytesToString(m.stackSys)};
  std::vector<core::FmtArg> all(args, args + n);
  for (const auto& t : texts) all.push_back(core::MakeFmtArg(t));
  all.push_back(core::MakeFmtArg(m.numGC));
  std::string full;
  if (!format.empty()) {
    full.assign(format);
    full.push_back(' ');
  }
  full.append(kFigures);
  SendFormatted(level, full, SourceLocation::Current(), all.data(), all.size(), core::Err());
}

}  // namespace tes::logger
