#include "core/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/format.hpp"
#include "core/json.hpp"

namespace tes::core {

namespace {

// Offsets of the 16 bytes' hex pairs in the canonical text.
constexpr int kPairAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr char kHex[] = "0123456789abcdef";

struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v{} {
    for (int c = 0; c < 256; ++c) {
      v[c] = (c >= '0' && c <= '9') ? static_cast<int8_t>(c - '0')
             : (c >= 'a' && c <= 'f') ? static_cast<int8_t>(c - 'a' + 10)
             : (c >= 'A' && c <= 'F') ? static_cast<int8_t>(c - 'A' + 10)
                                      : int8_t{-1};
    }
  }
};
constexpr HexTable kHexVal;

inline int HexVal(char c) { return kHexVal.v[static_cast<unsigned char>(c)]; }

Err FormatError() { return MakeError("core.UUIDError", "invalid UUID format"); }

void FillRandom(uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a working random source no identifier can be trusted to be unique.
      std::abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace

UUID UUID::New() {
  UUID u;
  FillRandom(u.bytes.data(), u.bytes.size());
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

Result<UUID> UUID::Parse(std::string_view s) {
  UUID u;
  if (s.size() == 32) {
    for (size_t i = 0; i < 16; ++i) {
      int hi = HexVal(s[2 * i]), lo = HexVal(s[2 * i + 1]);
      if (hi < 0 || lo < 0) return FormatError();
      u.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return u;
  }
  switch (s.size()) {
    case 36:
      break;
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return FormatError();
      s = s.substr(1, 36);
      break;
    case 36 + 9: {
      std::string_view prefix = s.substr(0, 9);
      bool ok = prefix.size() == 9;
      const char* want = "urn:uuid:";
      for (size_t i = 0; ok && i < 9; ++i) {
        char c = prefix[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        ok = c == want[i];
      }
      if (!ok) return MakeError("core.UUIDError", Sprintf("invalid urn prefix: %q", prefix));
      s = s.substr(9);
      break;
    }
    default:
      return MakeError("core.UUIDError", Sprintf("invalid UUID length: %d", s.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return FormatError();
  int bad = 0;
  for (size_t i = 0; i < 16; ++i) {
    int hi = HexVal(s[kPairAt[i]]), lo = HexVal(s[kPairAt[i] + 1]);
    bad |= hi | lo;  // negative when any digit is not hexadecimal
    u.bytes[i] = static_cast<uint8_t>((hi & 15) << 4 | (lo & 15));
  }
  if (bad < 0) return FormatError();
  return u;
}

bool UUID::IsNil() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

void UUID::AppendTo(std::string& out) const {
  char buf[36];
  std::memset(buf, '-', sizeof buf);
  for (size_t i = 0; i < 16; ++i) {
    buf[kPairAt[i]] = kHex[bytes[i] >> 4];
    buf[kPairAt[i] + 1] = kHex[bytes[i] & 15];
  }
  out.append(buf, sizeof buf);
}

void UUID::WriteJSON(JsonWriter& w) const {
  w.Raw("");  // the separator before the value
  std::string& out = w.out();
  out.push_back('"');
  AppendTo(out);
  out.push_back('"');
}

std::string UUID::String() const {
  std::string out;
  out.reserve(36);
  AppendTo(out);
  return out;
}

}  // namespace tes::core
