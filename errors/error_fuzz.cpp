// Feeds arbitrary bytes to the error record's JSON reader; a record read back must write
// and read again without failure.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tes::errors::Error rec;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rec.UnmarshalJSON(input)) {
    std::string out = *rec.MarshalJSON();
    tes::errors::Error again;
    if (again.UnmarshalJSON(out)) __builtin_trap();
    (void)rec.Message();
  }
  return 0;
}
