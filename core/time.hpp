#pragma once
// Time: a point in time with nanosecond precision and a zone. The zone is UTC, a fixed
// offset with an abbreviation, or the machine's local zone (whose offset follows the
// instant, so daylight-saving changes show). The zero Time is 0001-01-01T00:00:00 UTC and
// stands for "no time". Written in JSON as RFC 3339 text in UTC at whole seconds.
// Timestamp is the same value written as milliseconds since 1970.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "core/duration.hpp"
#include "core/err.hpp"

namespace tes::core {

class JsonValue;
class JsonWriter;

class Time {
 public:
  // The zero time.
  Time() = default;

  static Time Now();
  // The instant sec seconds and nsec nanoseconds after 1970-01-01T00:00:00Z, in UTC.
  static Time Unix(int64_t sec, int64_t nsec = 0);
  static Time UnixMilli(int64_t ms);
  // A calendar time in a zone with the given offset (seconds east of UTC) and abbreviation.
  static Time Date(int year, int month, int day, int hour, int min, int sec, int nsec = 0,
                   int offset = 0, std::string_view zone = "UTC");
  // Parses RFC 3339 text (with optional fraction); the time keeps the offset of the text.
  static Result<Time> ParseRFC3339(std::string_view text);

  // The clock's point-in-time value. The clock spans about 292 years either side of 1970;
  // instants beyond (the zero Time among them) give its earliest or latest point.
  std::chrono::system_clock::time_point AsTime() const;
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanosecond() const { return nsec_; }
  // Nanoseconds since 1970; wraps around for instants beyond about 292 years from 1970.
  int64_t UnixNano() const {
    return static_cast<int64_t>(static_cast<uint64_t>(sec_) * 1000000000u + static_cast<uint64_t>(nsec_));
  }
  // Seconds east of UTC in force at this instant.
  int Offset() const { return offset_; }
  // True for a time in the machine's local zone.
  bool IsLocal() const { return local_; }

  Time UTC() const;
  // The same instant in the machine's local zone.
  Time Local() const;
  // The time's zone: "Local" for the machine's zone, else the zone's abbreviation ("UTC"
  // when the time has none, "+0200" for an unnamed offset).
  std::string Location() const;
  // The zone's abbreviation in force at this instant ("UTC", "CEST", "+0200").
  std::string ZoneAbbrev() const;
  std::tuple<int, int, int> Date() const;
  std::tuple<int, int, int> Clock() const;
  bool IsZero() const { return sec_ == kZeroSec && nsec_ == 0; }
  // 00:00:00.000000000 and 23:59:59 (no fraction) of the same calendar day, in the time's
  // own zone.
  Time BeginOfDay() const;
  Time EndOfDay() const;
  // Exactly 24 hours later or earlier (not calendar days).
  Time Tomorrow() const { return Add(Duration::Hours(24)); }
  Time Yesterday() const { return Add(Duration::Hours(-24)); }
  Time Add(Duration d) const;
  // The span from other to this time, held to the range of Duration.
  Duration Sub(const Time& other) const;

  bool After(const Time& o) const { return sec_ > o.sec_ || (sec_ == o.sec_ && nsec_ > o.nsec_); }
  bool Before(const Time& o) const { return o.After(*this); }
  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }

  // Formats with a reference layout in the style "2006-01-02T15:04:05.999999999Z07:00":
  // 2006 01 1 Jan January 02 2 _2 15 03 3 04 4 05 5 PM pm Mon Monday MST -0700 -07:00
  // Z0700 Z07:00 .000 .999 (any count of 0 or 9).
  std::string Format(std::string_view layout) const;
  // RFC 3339 with up to nine fractional digits, trailing zeros dropped.
  std::string RFC3339Nano() const;
  // RFC 3339 at whole seconds.
  std::string RFC3339() const;
  // 2022-06-30 12:34:56.5 +0000 UTC
  std::string String() const;

  std::string MarshalJSON() const;
  void WriteJSON(JsonWriter& w) const;
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const JsonValue& v);

  // Same instant and same offset.
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_ && a.offset_ == b.offset_;
  }

  static constexpr int64_t kZeroSec = -62135596800;  // 0001-01-01T00:00:00Z

 private:
  // Sets offset and abbreviation from the local zone for the current instant.
  void ApplyLocal();
  // The time at the given wall clock of this time's calendar day, in this time's zone.
  Time AtClock(int hour, int min, int sec, int nsec) const;

  // Kept small (32 bytes, trivially copyable): times travel inside every dynamic Value.
  int64_t sec_ = kZeroSec;             // seconds since the Unix epoch
  int32_t nsec_ = 0;                   // 0..999999999
  int32_t offset_ = 0;                 // seconds east of UTC
  const std::string* zone_ = nullptr;  // interned abbreviation; null means none (UTC)
  bool local_ = false;                 // in the machine's local zone: offset_ follows the instant
  friend class Timestamp;
};

class Timestamp : public Time {
 public:
  Timestamp() = default;
  Timestamp(const Time& t) : Time(t) {}
  // Milliseconds since 1970, truncated toward zero.
  int64_t JSEpoch() const;
  std::string MarshalJSON() const;
  void WriteJSON(JsonWriter& w) const;
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const JsonValue& v);
};

// Calendar helpers shared by the time formats.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);

}  // namespace tes::core
