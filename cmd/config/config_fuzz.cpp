// Feeds arbitrary bytes to the backup document reader. A document read must write a
// compact document that reads back; from valid UTF-8 input the second write gives the same
// bytes as the first, and from then on writing is stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmd/config/config.hpp"
#include "core/json.hpp"
#include "fuzz/utf8.hpp"

namespace {

std::string ReadWrite(const std::string& text) {
  tes::cmd::Config c;
  if (c.UnmarshalJSON(text)) __builtin_trap();
  auto out = c.MarshalJSON();
  if (!out.ok()) __builtin_trap();
  return *out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tes::cmd::Config c;
  if (c.UnmarshalJSON(input)) return 0;
  auto once = c.MarshalJSON();
  if (!once.ok()) {
    // Only a backup date whose year the format cannot carry stops the writer.
    auto [year, month, day] = c.BackupDate.UTC().Date();
    (void)month;
    (void)day;
    if (year >= 0 && year <= 9999) __builtin_trap();
    return 0;
  }
  if (tes::core::ValidateJSON(*once)) __builtin_trap();
  if (once->find('\n') != std::string::npos) __builtin_trap();
  std::string twice = ReadWrite(*once);
  if (tes::fuzz::ValidUTF8(input) && twice != *once) __builtin_trap();
  std::string thrice = ReadWrite(twice);
  if (ReadWrite(thrice) != thrice) __builtin_trap();
  return 0;
}
