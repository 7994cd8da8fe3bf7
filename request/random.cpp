#include "request/random.hpp"

#include <openssl/rand.h>

#include <random>
#include <vector>

namespace tes::request {

namespace {

void RandomBytes(unsigned char* p, size_t n) {
  if (RAND_bytes(p, static_cast<int>(n)) == 1) return;
  // The system source failed: fall back to the standard library's device.
  std::random_device rd;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rd());
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string RandomHex(size_t n) {
  std::vector<unsigned char> b(n);
  RandomBytes(b.data(), n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : b) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace tes::request
