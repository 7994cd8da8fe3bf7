#pragma once
// Level: the severity of a log record and the threshold of a stream's filter. An 8-bit
// number; the named values are below, any other value (from Next/Previous) is legal and
// compares numerically.
#include <cstdint>
#include <string>
#include <string_view>

namespace tes::core {
struct FmtSpec;
}

namespace tes::logger {

class Level {
 public:
  constexpr Level() = default;
  constexpr explicit Level(uint8_t v) : v_(v) {}

  static const Level UNSET;   // 0: never written; as a filter, not set
  static const Level NEVER;   // 1: never written; as a filter, nothing passes
  static const Level TRACE;   // 10
  static const Level DEBUG;   // 20
  static const Level INFO;    // 30
  static const Level WARN;    // 40
  static const Level ERROR;   // 50
  static const Level FATAL;   // 60
  static const Level ALWAYS;  // 255: as a filter, everything passes

  constexpr uint8_t value() const { return v_; }

  // "UNSET" for 0, "ALWAYS" above 60, else the name of the ten below the value
  // ("NEVER" for 1 to 9, "TRACE" for 15).
  std::string_view Name() const;
  std::string String() const { return std::string(Name()); }
  // Ten up (ALWAYS stays ALWAYS), ten down (NEVER stays NEVER), in 8-bit arithmetic.
  constexpr Level Next() const { return v_ == 255 ? *this : Level(static_cast<uint8_t>(v_ + 10)); }
  constexpr Level Previous() const { return v_ == 1 ? *this : Level(static_cast<uint8_t>(v_ - 10)); }
  // Whether a record at this level passes the filter.
  constexpr bool ShouldWrite(Level filter) const {
    if (v_ <= 1) return false;
    if (filter.v_ == 0 || filter.v_ == 255) return true;
    if (filter.v_ == 1) return false;
    return v_ >= filter.v_;
  }

  // Text forms under the printf-style verbs: the name for s and v, the number for d.
  void Format(std::string& out, const core::FmtSpec& spec) const;

  friend constexpr bool operator==(Level a, Level b) = default;
  friend constexpr auto operator<=>(Level a, Level b) { return a.v_ <=> b.v_; }

 private:
  uint8_t v_ = 0;
};

inline constexpr Level Level::UNSET{0};
inline constexpr Level Level::NEVER{1};
inline constexpr Level Level::TRACE{10};
inline constexpr Level Level::DEBUG{20};
inline constexpr Level Level::INFO{30};
inline constexpr Level Level::WARN{40};
inline constexpr Level Level::ERROR{50};
inline constexpr Level Level::FATAL{60};
inline constexpr Level Level::ALWAYS{255};

// The named level whose name equals the text without regard to letter case; NEVER for any
// other text, the empty text included.
Level ParseLevel(std::string_view text);

// LOG_LEVEL when set (even empty); otherwise DEBUG when DEBUG is exactly "1"; otherwise INFO.
Level GetLevelFromEnvironment();

}  // namespace tes::logger
