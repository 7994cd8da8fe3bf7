#pragma once
// CryptoAlgorithm: the name of how a body is encrypted: 0 "NONE", 1 "AESCTR". Written in
// JSON as its text; read back only from the exact texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "core/format.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::request {

class CryptoAlgorithm {
 public:
  static const CryptoAlgorithm NONE;
  static const CryptoAlgorithm AESCTR;

  constexpr CryptoAlgorithm() = default;
  constexpr explicit CryptoAlgorithm(uint32_t v) : v_(v) {}
  constexpr uint32_t value() const { return v_; }

  // "NONE", "AESCTR", or "Unknown <n>" for any other value.
  std::string String() const;
  void Format(std::string& out, const core::FmtSpec& spec) const;

  std::string MarshalJSON() const;
  void WriteJSON(core::JsonWriter& w) const;
  // The JSON string "NONE" or "AESCTR" (letter case matters). Another text sets "NONE" and
  // fails with JSONUnmarshalError wrapping ArgumentInvalid ("algorithm", the text); JSON
  // that is not a string fails with JSONUnmarshalError and leaves the value unchanged.
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  friend constexpr bool operator==(CryptoAlgorithm a, CryptoAlgorithm b) { return a.v_ == b.v_; }

 private:
  uint32_t v_ = 0;
};

inline constexpr CryptoAlgorithm CryptoAlgorithm::NONE{0};
inline constexpr CryptoAlgorithm CryptoAlgorithm::AESCTR{1};

// "NONE" gives NONE, "AESCTR" gives AESCTR; any other text gives NONE and ArgumentInvalid
// ("algorithm", the text).
core::Result<CryptoAlgorithm> CryptoAlgorithmFromString(std::string_view text);

}  // namespace tes::request
