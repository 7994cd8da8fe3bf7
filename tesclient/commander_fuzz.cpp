// Feeds arbitrary bytes to the commander reader. A commander read must write a document
// that reads back; from valid UTF-8 input the second write gives the same bytes as the
// first, and records read from a written document are stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/utf8.hpp"
#include "tesclient/commander.hpp"

namespace {

std::string ReadWrite(const std::string& text) {
  tes::tesclient::Commander c;
  if (c.UnmarshalJSON(text)) __builtin_trap();
  return *c.MarshalJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tes::tesclient::Commander c;
  if (c.UnmarshalJSON(input)) return 0;
  std::string once = *c.MarshalJSON();
  std::string twice = ReadWrite(once);
  if (tes::fuzz::ValidUTF8(input) && twice != once) __builtin_trap();
  if (ReadWrite(twice) != twice) __builtin_trap();
  tes::tesclient::Commander a, b;
  if (a.UnmarshalJSON(twice) || b.UnmarshalJSON(twice) || !(a == b)) __builtin_trap();
  return 0;
}
