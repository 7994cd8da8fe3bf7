/*
 * Builds the JSON error documents the sandbox answers with, random UUIDs and hex tokens, and small
 * helpers for JSON members, ids, letter case and Base64. Random bytes come from a per-thread
 * random_device, and both NewUUID and NewToken format them as lowercase hex. WithMember and
 * StringMember work on parsed core::JsonValue objects and copy member values as raw JSON text.
 */
#include "tools/sandbox_documents.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace tes::tools {

std::string ErrorDocument(int status, std::string_view id, std::string_view message, std::string_view what,
                          std::string_view value) {
  core::JsonWriter w;
  w.BeginObject();
  w.Field("http_status", status);
  w.Field("id", id);
  w.Field("error", message);
  if (!what.empty()) w.Field("what", what);
  if (!value.empty()) w.Field("value", value);
  w.EndObject();
  return w.Take();
}

namespace {

// Fills 32 bytes from four-byte draws, storing each draw's lowest byte first; each thread has its
// own random_device, so server threads do not share one.
std::array<uint8_t, 32> RandomBytes() {
  // random_device reads the kernel's random source on Linux.
  thread_local std::random_device rd;
  std::array<uint8_t, 32> out{};
  for (size_t i = 0; i < out.size(); i += 4) {
    uint32_t v = rd();
    for (size_t k = 0; k < 4; ++k) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return out;
}

void AppendHex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 15]);
}

}  // namespace

std::string NewUUID() {
  auto b = RandomBytes();
  // Sets the version nibble to 4 and the variant bits to 10 for a random version-4 layout; only
  // the first 16 of the 32 bytes are used.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    AppendHex(out, b[i]);
  }
  return out;
}

std::string NewToken() {
  auto b = RandomBytes();
  std::string out;
  out.reserve(64);
  // All 32 bytes become 64 lowercase hex digits.
  for (uint8_t c : b) AppendHex(out, c);
  return out;
}

// Rebuilds the object, putting raw_value unescaped in place of the first member named key, or
// appending key:raw_value when there is no such member. Other values are copied as raw text, names
// are re-escaped, and whitespace between members is not kept.
std::string WithMember(const core::JsonValue& object, std::string_view key, std::string_view raw_value) {
  std::string out = "{";
  bool replaced = false;
  bool first = true;
  object.ForEachMember([&](core::JsonValue k, core::JsonValue v) {
    if (!first) out.push_back(',');
    first = false;
    std::string name = k.Str();
    core::JsonWriter::AppendEscaped(out, name);
    out.push_back(':');
    if (!replaced && name == key) {
      out.append(raw_value);
      replaced = true;
    } else {
      out.append(v.Raw());
    }
  });
  if (!replaced) {
    if (!first) out.push_back(',');
    core::JsonWriter::AppendEscaped(out, key);
    out.push_back(':');
    out.append(raw_value);
  }
  out.push_back('}');
  return out;
}

// Returns empty for a non-object, a missing key or a non-string value.
std::string StringMember(const core::JsonValue& object, std::string_view key) {
  if (!object.valid() || !object.IsObject()) return {};
  auto v = object.Find(key);
  if (!v || !v->IsString()) return {};
  return v->Str();
}

// True for any id made only of '0' and '-', such as 00000000-0000-0000-0000-000000000000.
bool IsZeroID(std::string_view id) {
  for (char c : id) {
    if (c != '0' && c != '-') return false;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tes::tools

namespace tes::tools {

std::string Base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes becomes four characters of six bits each.
  for (; i + 2 < data.size(); i += 3) {
    uint32_t n = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // A remainder of one or two bytes is padded with '='; "ab", for example, gives "YWI=".
  if (size_t rest = data.size() - i; rest > 0) {
    uint32_t n = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(data[i + 1])) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tes::tools
