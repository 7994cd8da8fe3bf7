/*
 * Converts durations between nanosecond counts and three text forms: compact unit text such as
 * "1h30m" (written and read), ISO 8601 periods (read only) and JSON millisecond numbers. String
 * and the compact parser work on an unsigned magnitude with a separate sign, so that the most
 * negative count fits. The JSON reader picks a parser by the first non-space character of a string
 * and turns number literals into nanoseconds by decimal digit arithmetic, not floating point.
 */
#include "core/duration.hpp"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/json.hpp"

namespace tes::core {

namespace {

// Writes the fraction of v / 10^prec (".12345") to the tail of buf, trailing zeros dropped
// (no point at all when the fraction is zero). Returns the new start and v / 10^prec.
size_t FmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come out lowest first, and nothing is written before the first nonzero one, which is
  // how trailing zeros are dropped; for v = 1500 and prec 3 it writes ".5" and leaves v = 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t FmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

// Quotes a piece of duration text for an error message; control and non-ASCII bytes are
// written as \xNN so that no input can break the message's line.
std::string QuoteText(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// Length of the white space (as Unicode defines it) at the start of s.
size_t LeadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
      continue;
    }
    // Multi-byte spaces are matched as whole UTF-8 sequences; a byte that begins none of them ends
    // the scan.
    std::string_view rest = s.substr(i);
    auto starts = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) {  // NEL, no-break space
      i += 2;
      continue;
    }
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
        starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {  // U+1680, U+2028, U+2029, U+202F, U+205F, U+3000
      i += 3;
      continue;
    }
    if (rest.size() >= 3 && starts("\xE2\x80") && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A) {  // U+2000..U+200A
      i += 3;
      continue;
    }
    break;
  }
  return i;
}

Err InvalidDuration(std::string_view orig) { return MakeError("time.ParseError", "time: invalid duration " + QuoteText(orig)); }

// The JSON number literal `raw` (milliseconds) times 1,000,000, truncated toward zero,
// computed exactly in decimal; nothing when the result does not fit in 64 bits.
std::optional<int64_t> MillisLiteralToNanos(std::string_view raw) {
  size_t i = 0;
  bool neg = false;
  if (i < raw.size() && raw[i] == '-') {
    neg = true;
    ++i;
  }
  std::string digits;  // the significant digits of integer and fraction parts
  // exp starts at 6 because the literal counts milliseconds and the result counts nanoseconds, and
  // each fraction digit lowers it by one; for "1.9", digits is "19" with exp 5, giving 1900000.
  int64_t exp = 6;     // the power of ten applied to digits
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) digits.push_back(raw[i]);
  if (i < raw.size() && raw[i] == '.') {
    for (++i; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
      digits.push_back(raw[i]);
      --exp;
    }
  }
  if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) eneg = raw[i++] == '-';
    int64_t e = 0;
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
      // Exponent digits past the cap are skipped, so e cannot overflow and a huge exponent still
      // drives the result out of range or to zero.
      if (e < 100000) e = e * 10 + (raw[i] - '0');
    }
    exp += eneg ? -e : e;
  }
  size_t nz = digits.find_first_not_of('0');
  if (nz == std::string::npos) return 0;
  // Leading zeros go so that the length checks count only significant digits; "-0.0000019" becomes
  // "19" with exp -1, which truncates to 1 and returns -1.
  digits.erase(0, nz);
  // Truncate the digits below the units, or append zeros for a positive exponent.
  if (exp < 0) {
    if (static_cast<uint64_t>(-exp) >= digits.size()) return 0;
    digits.resize(digits.size() - static_cast<size_t>(-exp));
  } else {
    if (digits.size() + static_cast<uint64_t>(exp) > 19) return std::nullopt;
    digits.append(static_cast<size_t>(exp), '0');
  }
  if (digits.size() > 19) return std::nullopt;
  uint64_t mag = 0;
  for (char c : digits) mag = mag * 10 + static_cast<uint64_t>(c - '0');
  // A negative result may reach 2^63 in magnitude, one more than the positive limit, so INT64_MIN
  // can be produced.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (mag > limit) return std::nullopt;
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

}  // namespace

std::string Duration::String() const {
  char buf[40];
  size_t w = sizeof buf;
  uint64_t u = static_cast<uint64_t>(ns);
  bool neg = ns < 0;
  // Negating in unsigned arithmetic yields the magnitude even for INT64_MIN, whose positive value
  // does not fit in int64_t.
  if (neg) u = 0 - u;
  // Below a second the text uses a single unit with a fraction, ns, µs or ms by magnitude; prec is
  // how many digits of u lie below that unit.
  if (u < static_cast<uint64_t>(Duration::Second)) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      return "0s";
    } else if (u < static_cast<uint64_t>(Duration::Microsecond)) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < static_cast<uint64_t>(Duration::Millisecond)) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 micro sign
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w, u);
  } else {
    // From one second up the text is h, m and s: larger fields appear only when the total reaches
    // them, and once one appears every smaller field is written, even as 0. For 90 minutes: no
    // fraction, then "0s", 30 minutes, 1 hour, giving "1h30m0s".
    buf[--w] = 's';
    w = FmtFrac(buf, w, u, 9);
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Result<Duration> ParseCompactDuration(std::string_view orig) {
  std::string_view s = orig;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return InvalidDuration(orig);
  // Magnitudes may reach 2^63 so that "-9223372036854775808ns" parses; the tighter positive limit
  // is checked at the end, once the sign is known.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return InvalidDuration(orig);
    size_t pl = s.size();
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > kLimit / 10) return InvalidDuration(orig);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return InvalidDuration(orig);
    }
    s.remove_prefix(i);
    bool pre = pl != s.size();
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t pl2 = s.size();
      size_t k = 0;
      bool overflow = false;
      // Fraction digits are kept only while f fits, later ones are skipped, and scale counts just
      // the kept digits, so the fraction stays f / scale; for "1.0000000001s", f is 1 and scale
      // 10^10, which adds 0.1 ns, truncated to 0.
      for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[k] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      s.remove_prefix(k);
      post = pl2 != s.size();
    }
    if (!pre && !post) return InvalidDuration(orig);
    size_t u = 0;
    // The unit runs up to the next digit or point, so trailing text such as a space becomes part
    // of the unit and is reported as unknown.
    for (; u < s.size(); ++u) {
      char c = s[u];
      if (c == '.' || (c >= '0' && c <= '9')) break;
    }
    if (u == 0) return MakeError("time.ParseError", "time: missing unit in duration " + QuoteText(orig));
    std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit = 0;
    if (unitText == "ns") {
      unit = Duration::Nanosecond;
    } else if (unitText == "us" || unitText == "\xC2\xB5s" || unitText == "\xCE\xBCs") {
      unit = Duration::Microsecond;
    } else if (unitText == "ms") {
      unit = Duration::Millisecond;
    } else if (unitText == "s") {
      unit = Duration::Second;
    } else if (unitText == "m") {
      unit = Duration::Minute;
    } else if (unitText == "h") {
      unit = Duration::Hour;
    } else {
      return MakeError("time.ParseError",
                       "time: unknown unit " + QuoteText(unitText) + " in duration " + QuoteText(orig));
    }
    if (v > kLimit / unit) return InvalidDuration(orig);
    v *= unit;
    if (f > 0) {
      // The fraction is scaled in floating point and truncated; for "1.5h", v is 3600e9 and 5 *
      // (3600e9 / 10) adds 1800e9, giving 5400e9 ns.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return InvalidDuration(orig);
    }
    d += v;
    if (d > kLimit) return InvalidDuration(orig);
  }
  if (neg) return Duration(static_cast<int64_t>(0 - d));
  // A positive total of exactly 2^63 is one past INT64_MAX and is rejected here, though the same
  // magnitude is allowed with a minus sign.
  if (d > kLimit - 1) return InvalidDuration(orig);
  return Duration(static_cast<int64_t>(d));
}

Result<Duration> ParseDuration(std::string_view text) {
  // Every group is optional, so the pattern matches any text containing a P, starting at its
  // leftmost P; groups match only in this order, so an M before the days group is months and one
  // after it is minutes.
  static const RE2 pattern(
      "P(?P<years>\\d+Y)?(?P<months>\\d+M)?(?P<weeks>\\d+W)?(?P<days>\\d+D)?T?(?P<hours>\\d+H)?(?P<minutes>\\d+M)?(?P<"
      "seconds>\\d+S)?");
  // Years, months, weeks and days count as 365, 30, 7 and 1 days; entry g of this table belongs to
  // capture group g + 1.
  static const uint64_t kUnits[7] = {
      uint64_t{365} * 24 * Duration::Hour, uint64_t{30} * 24 * Duration::Hour, uint64_t{7} * 24 * Duration::Hour, uint64_t{24} * Duration::Hour,
      uint64_t{Duration::Hour},            uint64_t{Duration::Minute},         uint64_t{Duration::Second}};
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece caps[8];
  if (pattern.Match(input, 0, input.size(), RE2::UNANCHORED, caps, 8)) {
    uint64_t sum = 0;
    for (int g = 0; g < 7; ++g) {
      const auto& c = caps[g + 1];
      if (c.data() == nullptr || c.empty()) continue;
      std::string_view digits(c.data(), c.size() - 1);
      int64_t n = 0;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // The pattern admits only ASCII digits, so the only failure left is a count beyond int64_t,
      // reported as out of range.
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        return MakeError("strconv.NumError",
                         "strconv.Atoi: parsing " + QuoteText(digits) + ": value out of range");
      }
      sum += static_cast<uint64_t>(n) * kUnits[g];  // wraps like the platform's integers
    }
    return Duration(static_cast<int64_t>(sum));
  }
  // Text with no P goes to the compact parser only when it ends in h, m or s; anything else, such
  // as "5" or "1d", gets the ISO message.
  if (!text.empty() && (text.back() == 'h' || text.back() == 'm' || text.back() == 's')) {
    return ParseCompactDuration(text);
  }
  std::string msg = "\"";
  msg += text;
  msg += "\" is not an ISO8601 duration";
  return PlainError(std::move(msg));
}

std::string Duration::MarshalJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

// Integer division truncates toward zero, so -1500000 ns writes -1 and 999999 ns writes 0.
void Duration::WriteJSON(JsonWriter& w) const { w.Int(ns / Duration::Millisecond); }

Err Duration::UnmarshalJSON(std::string_view json) {
  JsonDoc doc;
  if (Err err = doc.ParseView(json)) return err;
  return UnmarshalJSON(doc.Root());
}

Err Duration::UnmarshalJSON(const JsonValue& v) {
  switch (v.type()) {
    case JsonType::Number: {
      // The decoder's own check first (a number beyond the floating-point range fails
      // there), then the exact product of the literal with 1,000,000.
      double ms = 0;
      if (Err err = Decode(v, ms)) return err;
      std::optional<int64_t> n = MillisLiteralToNanos(v.Raw());
      if (!n) return PlainError("Invalid Duration");
      ns = *n;
      return Err();
    }
    case JsonType::String: {
      std::string text = v.Str();
      size_t b = LeadingSpace(text);
      // White space is skipped only to look for a P; the compact parser gets the untrimmed text,
      // so " 90m" fails, while " PT5M" succeeds because the ISO pattern is searched for anywhere.
      Result<Duration> r = (b < text.size() && text[b] == 'P') ? ParseDuration(text) : ParseCompactDuration(text);
      if (!r.ok()) return r.err();
      ns = r->ns;
      return Err();
    }
    default:
      return PlainError("Invalid Duration");
  }
}

}  // namespace tes::core
