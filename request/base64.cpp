/*
 * Encodes and decodes base64 in the standard alphabet with '=' padding. Encoding maps each 3 bytes
 * to 4 characters. Decoding first drops CR and LF, then reverses the mapping through a 256-entry
 * table built at compile time. It reports the first offending position, counted in the text left
 * after the drop.
 */
#include "request/base64.hpp"

#include "core/format.hpp"

namespace tes::request {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte value maps to its 6-bit value, or to -1 when it is not in the alphabet.
struct DecodeTable {
  int8_t t[256];
  constexpr DecodeTable() : t{} {
    for (int i = 0; i < 256; ++i) t[i] = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

core::Err Illegal(size_t at) {
  return core::MakeError("base64.CorruptInputError", core::Sprintf("illegal base64 data at input byte %d", at));
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Output length rounds up to whole groups of four: 5 bytes give (5+2)/3*4 = 8 characters.
  out.resize((data.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size(), i = 0, o = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two leftover bytes give three characters and
  // "=".
  if (n - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  return out;
}

core::Result<std::string> Base64Decode(std::string_view text) {
  // Line breaks are skipped, as standard decoders do.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean.push_back(c);
  }
  // A length that is not a multiple of four is reported at the start of the last incomplete group:
  // 6 characters fail at byte 4.
  if (clean.size() % 4 != 0) return Illegal(clean.size() / 4 * 4);
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(clean[i + k]);
      // '=' counts as padding only in the last group and only in its third or fourth place; after
      // a '=' any other character fails.
      if (c == '=' && i + 4 == clean.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || kDecode.t[c] < 0) return Illegal(i + k);
      v[k] = kDecode.t[c];
    }
    if (pad == 1 && clean[i + 2] == '=') return Illegal(i + 2);
    uint32_t w = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<char>(w >> 16));
    // Two pads leave one output byte, one pad leaves two, none leaves three.
    if (pad < 2) out.push_back(static_cast<char>((w >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(w & 0xff));
  }
  return out;
}

}  // namespace tes::request
