// Feeds arbitrary bytes to what a server controls in a response: a body declared as gzip
// (decompressed or left as received, never a crash) and "Set-Cookie" lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "request/content.hpp"

using namespace tes::request;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  Header h;
  h.Set("Content-Encoding", "gzip");
  SetMaxUncompressedSize(1 << 20);
  Content c = ContentWithData(Bytes(input), h);
  if (c.Length != c.Data.size()) __builtin_trap();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\n') {
      lines.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const auto& cookie : ParseSetCookies(lines)) {
    if (cookie.Name.empty()) __builtin_trap();
    (void)cookie.MarshalJSON();
    (void)cookie.RequestForm();
  }
  return 0;
}
