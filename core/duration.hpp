#pragma once
// Duration: a signed count of nanoseconds, written in JSON as whole milliseconds and read
// from milliseconds, ISO 8601 durations ("PT1H30M") or compact unit text ("1h30m").
#include <cstdint>
#include <string>
#include <string_view>

#include "core/err.hpp"

namespace tes::core {

class JsonValue;
class JsonWriter;

struct Duration {
  int64_t ns = 0;

  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanoseconds) : ns(nanoseconds) {}

  static constexpr int64_t Nanosecond = 1;
  static constexpr int64_t Microsecond = 1000;
  static constexpr int64_t Millisecond = 1000 * Microsecond;
  static constexpr int64_t Second = 1000 * Millisecond;
  static constexpr int64_t Minute = 60 * Second;
  static constexpr int64_t Hour = 60 * Minute;

  static constexpr Duration Milliseconds(int64_t n) { return Duration(n * Millisecond); }
  static constexpr Duration Seconds(int64_t n) { return Duration(n * Second); }
  static constexpr Duration Minutes(int64_t n) { return Duration(n * Minute); }
  static constexpr Duration Hours(int64_t n) { return Duration(n * Hour); }

  constexpr int64_t Milliseconds() const { return ns / Millisecond; }
  constexpr double SecondsF() const { return static_cast<double>(ns) / 1e9; }

  // Compact unit text: 0s, 1.5µs, 300ms, 2m5s, 1h30m0s.
  std::string String() const;

  std::string MarshalJSON() const;
  void WriteJSON(JsonWriter& w) const;
  // Leaves the duration unchanged on failure.
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const JsonValue& v);

  friend constexpr auto operator<=>(Duration, Duration) = default;
  friend constexpr Duration operator+(Duration a, Duration b) { return Duration(a.ns + b.ns); }
  friend constexpr Duration operator-(Duration a, Duration b) { return Duration(a.ns - b.ns); }
  friend constexpr Duration operator*(Duration a, int64_t k) { return Duration(a.ns * k); }
};

// ParseDuration reads an ISO 8601 duration (searched anywhere in the text), or compact unit
// text when the text holds no "P" and ends in h, m or s.
Result<Duration> ParseDuration(std::string_view text);

// ParseCompactDuration reads the compact unit syntax: [sign] (number[.fraction] unit)+ with
// units ns, us (µs, μs), ms, s, m, h; "0" alone is zero.
Result<Duration> ParseCompactDuration(std::string_view text);

}  // namespace tes::core
