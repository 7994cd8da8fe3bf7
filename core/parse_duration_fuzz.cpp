// Feeds arbitrary text to ParseDuration and the compact reader. A duration read by the
// compact reader must write as text that reads back to the same duration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/duration.hpp"

using namespace tes::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Duration> iso = ParseDuration(text);
  if (!iso.ok() && iso.err().Message().empty()) __builtin_trap();
  Result<Duration> compact = ParseCompactDuration(text);
  if (compact.ok()) {
    Result<Duration> back = ParseCompactDuration(compact->String());
    if (!back.ok() || back->ns != compact->ns) __builtin_trap();
  }
  return 0;
}
