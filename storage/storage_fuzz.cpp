// Feeds arbitrary bytes to the storage reader. A storage read must write a document that
// reads back; from valid UTF-8 input the second write gives the same bytes as the first,
// and from then on writing is stable. Text forms never fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/utf8.hpp"
#include "storage/storage.hpp"

namespace {

std::string ReadWrite(const std::string& text) {
  tes::storage::Storage s;
  if (s.UnmarshalJSON(text)) __builtin_trap();
  return *s.MarshalJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tes::storage::Storage s;
  if (s.UnmarshalJSON(input)) return 0;
  std::string once = *s.MarshalJSON();
  std::string twice = ReadWrite(once);
  if (tes::fuzz::ValidUTF8(input) && twice != once) __builtin_trap();
  std::string thrice = ReadWrite(twice);
  if (ReadWrite(thrice) != thrice) __builtin_trap();
  std::string text = tes::core::Sprintf("%v %#v", s, s);
  (void)text;
  return 0;
}
