#pragma once
// UUID: 16 bytes naming a record. Identifiers made by the system are random (version 4)
// UUIDs; their text is the canonical 36-character lower-case form 8-4-4-4-12.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/err.hpp"

namespace tes::core {

class JsonWriter;

struct UUID {
  std::array<uint8_t, 16> bytes{};

  // A new random (version 4, variant RFC 4122) UUID from the system's secure random source.
  static UUID New();
  // Reads the canonical form (any letter case), the same wrapped in braces, with the
  // "urn:uuid:" prefix, or the 32 hexadecimal digits alone. Failures read "invalid UUID
  // length: N", "invalid urn prefix: \"...\"" or "invalid UUID format".
  static Result<UUID> Parse(std::string_view text);

  // The all-zero UUID.
  bool IsNil() const;
  // Canonical lower-case text.
  std::string String() const;
  void AppendTo(std::string& out) const;
  // Writes the canonical text as a JSON string.
  void WriteJSON(JsonWriter& w) const;

  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace tes::core
