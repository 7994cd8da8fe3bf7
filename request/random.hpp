#pragma once
// Random hexadecimal texts from the system's cryptographic random source.
#include <cstddef>
#include <string>

namespace tes::request {

// 2*n lower-case hexadecimal digits from n random bytes.
std::string RandomHex(size_t n);

}  // namespace tes::request
