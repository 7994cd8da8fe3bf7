/*
 * Implements Time, an instant held as seconds and nanoseconds since the Unix epoch, together with
 * a UTC offset in seconds, an optional interned zone name and a flag for the process's local zone.
 * It also implements Timestamp, which exchanges the instant as JavaScript epoch milliseconds.
 * Calendar fields are worked out on demand: ToCivil shifts the seconds by the offset and splits
 * them with DaysFromCivil and CivilFromDays, and every formatter starts from it. Construction goes
 * through Unix, which keeps nsec_ in 0..999999999. Local and Add take the offset again from
 * localtime_r through ApplyLocal.
 */
#include "core/time.hpp"

#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "core/json.hpp"
#include "core/parseint.hpp"

namespace tes::core {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rounds toward negative infinity where / truncates. FloorDiv(-1, 86400) is -1, not 0, so instants
// before 1970 fall on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Writes the magnitude padded to width with fill, putting the sign ahead of the padding. The width
// counts digits only: Pad(out, -5, 4) gives -0005.
void Pad(std::string& out, int64_t v, int width, char fill = '0') {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  int len = static_cast<int>(r.ptr - buf);
  if (v < 0) out.push_back('-');
  for (int i = len; i < width; ++i) out.push_back(fill);
  out.append(buf, r.ptr);
}

// Gregorian rule: 1900 is not a leap year and 2000 is. The divisibility tests also hold for
// negative years, since a zero remainder has no sign.
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be in 1..12.
int DaysIn(int64_t y, unsigned m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

// Broken-down fields of one instant at one offset. Month and day start at 1, and yday is 1 on
// January 1.
struct Civil {
  int64_t year;
  unsigned month, day;
  int hour, min, sec;
  int weekday;  // 0 = Sunday
  int yday;
};

// Because days comes from FloorDiv, rem always lies in 0..86399. A local value of -1 gives days -1
// and rem 86399, which is 1969-12-31 23:59:59.
Civil ToCivil(int64_t sec, int offset) {
  int64_t local = sec + offset;
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  Civil c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.min = static_cast<int>(rem % 3600 / 60);
  c.sec = static_cast<int>(rem % 60);
  // days % 7 can be as low as -6, so adding 7 keeps the value non-negative. days = -1 gives
  // (-1+7+4)%7 = 3, a Wednesday.
  c.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  c.yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1)) + 1;
  return c;
}

// offset is in seconds, and any part below a minute is dropped. zulu writes Z only for a zero
// offset. For example, -19800 with colon gives -05:30.
void AppendOffset(std::string& out, int offset, bool colon, bool zulu) {
  if (zulu && offset == 0) {
    out.push_back('Z');
    return;
  }
  out.push_back(offset < 0 ? '-' : '+');
  int a = offset < 0 ? -offset : offset;
  Pad(out, a / 3600, 2);
  if (colon) out.push_back(':');
  Pad(out, a % 3600 / 60, 2);
}

// An interned name wins. Otherwise offset 0 gives "UTC" and any other offset gives its +hhmm form,
// so 3600 becomes +0100.
std::string ZoneName(int offset, const std::string* zone) {
  if (zone != nullptr) return *zone;
  if (offset == 0) return "UTC";
  std::string s;
  AppendOffset(s, offset, false, false);
  return s;
}

// Zone abbreviations are few ("UTC", "CET", "CEST", ...): each distinct one is stored once
// for the life of the process and times point at it. Past a generous bound, further names
// are not kept (the time then shows its numeric offset).
const std::string* InternZone(std::string_view name) {
  if (name.empty()) return nullptr;
  // Each thread caches the last name it got back and skips the lock when the same zone repeats.
  // The pointer stays valid because names are never erased and std::set elements do not move.
  thread_local const std::string* last = nullptr;
  if (last != nullptr && *last == name) return last;
  static std::mutex mu;
  static std::set<std::string, std::less<>> names;
  std::lock_guard<std::mutex> lock(mu);
  auto it = names.find(name);
  if (it == names.end()) {
    // Once 4096 names are stored no new ones are added, and the caller gets nullptr and falls back
    // to the numeric offset.
    if (names.size() >= 4096) return nullptr;
    it = names.emplace(name).first;
  }
  last = &*it;
  return last;
}

// The message always names the RFC 3339 reference layout, whatever the input.
Err ParseError(std::string_view text, std::string_view detail) {
  return MakeError("time.ParseError", "parsing time \"" + std::string(text) + "\" as \"2006-01-02T15:04:05Z07:00\": " +
                                          std::string(detail));
}

}  // namespace

// Returns the day count from 1970-01-01 for a proleptic Gregorian date. The year is shifted to
// start in March, so the leap day comes last, and then split into 400-year eras of 146097 days.
// Tracing (1970,1,1): y becomes 1969, era 4, yoe 369, doy 306, doe 134685+92-3+306 = 135080. Then
// 584388+135080-719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, so z = 0 gives 1970-01-01. The month is found from the March-based
// day of the year, and y += m <= 2 moves January and February into the next civil year.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Unix(ts.tv_sec, ts.tv_nsec);
}

Time Time::Unix(int64_t sec, int64_t nsec) {
  Time t;
  // Carry whole seconds of nsec over without any intermediate product that could overflow.
  int64_t carry = nsec / 1000000000;
  int64_t rem = nsec % 1000000000;
  // C++ % keeps the sign of the dividend, so a negative remainder borrows one second: nsec -1
  // gives carry -1 and rem 999999999.
  if (rem < 0) {
    rem += 1000000000;
    --carry;
  }
  t.sec_ = sec + carry;
  t.nsec_ = static_cast<int32_t>(rem);
  return t;
}

// The same borrow in milliseconds: ms -1 gives sec -1 and 999000000 ns.
Time Time::UnixMilli(int64_t ms) {
  int64_t sec = ms / 1000;
  int64_t rem = ms % 1000;
  if (rem < 0) {
    rem += 1000;
    --sec;
  }
  return Unix(sec, rem * 1000000);
}

// Only the month is folded into range: month 13 becomes January of the next year. Day, hour,
// minute and second roll over through the seconds count, so day 32 of January lands on February 1.
// offset is subtracted to turn wall-clock seconds into UTC seconds.
Time Time::Date(int year, int month, int day, int hour, int min, int sec, int nsec, int offset, std::string_view zone) {
  // Normalise the month into 1..12, the rest rolls over through the seconds count.
  int64_t y = year;
  int64_t m0 = month - 1;
  y += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (day - 1);
  int64_t s = days * 86400 + int64_t{hour} * 3600 + int64_t{min} * 60 + sec - offset;
  Time t = Unix(s, nsec);
  t.offset_ = offset;
  // UTC at offset 0 keeps no name and prints from the offset alone. An empty name interns to
  // nullptr.
  t.zone_ = (offset == 0 && zone == "UTC") ? nullptr : InternZone(zone);
  return t;
}

// Reads fixed positions for YYYY-MM-DDTHH:MM:SS, then an optional fraction after '.' or ',', then
// Z or ±hh:mm, with nothing after. Field ranges are checked only once the syntax has been read in
// full, so trailing text is reported before a bad month.
Result<Time> Time::ParseRFC3339(std::string_view text) {
  // Reads exactly len ASCII digits starting at at, and fails when the text is too short. len is at
  // most 4, so the int cannot overflow.
  auto num = [&](size_t at, size_t len, int& out) {
    if (at + len > text.size()) return false;
    int v = 0;
    for (size_t i = 0; i < len; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
  if (!num(0, 4, year) || text.size() < 5 || text[4] != '-') return ParseError(text, "cannot parse date");
  if (!num(5, 2, month) || text.size() < 8 || text[7] != '-') return ParseError(text, "cannot parse date");
  if (!num(8, 2, day) || text.size() < 11 || text[10] != 'T') return ParseError(text, "cannot parse date");
  if (!num(11, 2, hour) || text.size() < 14 || text[13] != ':') return ParseError(text, "cannot parse time");
  if (!num(14, 2, min) || text.size() < 17 || text[16] != ':') return ParseError(text, "cannot parse time");
  if (!num(17, 2, sec)) return ParseError(text, "cannot parse time");
  size_t i = 19;
  int64_t nsec = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    size_t digits = 0;
    // The first fraction digit is worth 10^8 ns, so ".5" gives 500000000. Digits past the ninth
    // are consumed but add nothing.
    int64_t scale = 100000000;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (digits < 9) {
        nsec += (text[i] - '0') * scale;
        scale /= 10;
      }
      ++digits;
      ++i;
    }
    if (digits == 0) return ParseError(text, "cannot parse fraction");
  }
  if (i >= text.size()) return ParseError(text, "missing time zone");
  int offset = 0;
  if (text[i] == 'Z') {
    ++i;
  } else if (text[i] == '+' || text[i] == '-') {
    int oh = 0, om = 0;
    // Only the ±hh:mm form is accepted, so +0530 fails here.
    if (!num(i + 1, 2, oh) || i + 3 >= text.size() || text[i + 3] != ':' || !num(i + 4, 2, om)) {
      return ParseError(text, "cannot parse time zone");
    }
    if (oh > 23 || om > 59) return ParseError(text, "time zone offset out of range");
    offset = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
    // Steps past the sign, two digits, the colon and two digits.
    i += 6;
  } else {
    return ParseError(text, "cannot parse time zone");
  }
  if (i != text.size()) return ParseError(text, "extra text: \"" + std::string(text.substr(i)) + "\"");
  if (month < 1 || month > 12) return ParseError(text, "month out of range");
  // Days are checked against the length of the month, so 2023-02-29 fails and 2024-02-29 passes. A
  // seconds value of 60 is rejected below.
  if (day < 1 || day > DaysIn(year, static_cast<unsigned>(month))) return ParseError(text, "day out of range");
  if (hour > 23) return ParseError(text, "hour out of range");
  if (min > 59) return ParseError(text, "minute out of range");
  if (sec > 59) return ParseError(text, "second out of range");
  // A zero offset is stored as UTC whether it was written Z or +00:00, and a nonzero offset gets
  // no name.
  return Date(year, month, day, hour, min, sec, static_cast<int>(nsec), offset, offset == 0 ? "UTC" : "");
}

std::chrono::system_clock::time_point Time::AsTime() const {
  using namespace std::chrono;
  using tp = system_clock::time_point;
  // The clock counts in its own ticks; keep the conversion inside its range.
  constexpr int64_t kTicksPerSec = system_clock::period::den / system_clock::period::num;
  // Multiplying seconds by the tick rate must stay below INT64_MAX, and one second less leaves
  // room for the added nanoseconds. Outside that range the clock's extremes are returned.
  constexpr int64_t kMaxSec = INT64_MAX / kTicksPerSec - 1;
  if (sec_ > kMaxSec) return tp::max();
  if (sec_ < -kMaxSec) return tp::min();
  return tp(duration_cast<system_clock::duration>(seconds(sec_) + nanoseconds(nsec_)));
}

// Same instant; with the zone and the local flag cleared, it prints at offset 0 as UTC.
Time Time::UTC() const {
  Time t = *this;
  t.offset_ = 0;
  t.local_ = false;
  t.zone_ = nullptr;
  return t;
}

Time Time::Local() const {
  Time t = *this;
  t.local_ = true;
  t.ApplyLocal();
  return t;
}

// Takes the offset east of UTC and the abbreviation in force at this instant from localtime_r. If
// that call fails, the time keeps offset 0 and no name.
void Time::ApplyLocal() {
  offset_ = 0;
  zone_ = nullptr;
  time_t s = static_cast<time_t>(sec_);
  struct tm tmv {};
  if (localtime_r(&s, &tmv) != nullptr) {
    offset_ = static_cast<int32_t>(tmv.tm_gmtoff);
    std::string_view name = tmv.tm_zone ? tmv.tm_zone : "";
    zone_ = (offset_ == 0 && name == "UTC") ? nullptr : InternZone(name);
  }
}

// "Local" when the time follows the process zone; otherwise the zone name or the offset.
std::string Time::Location() const { return local_ ? std::string("Local") : ZoneName(offset_, zone_); }

std::string Time::ZoneAbbrev() const { return ZoneName(offset_, zone_); }

// The date at the stored offset, not in UTC.
std::tuple<int, int, int> Time::Date() const {
  Civil c = ToCivil(sec_, offset_);
  return {static_cast<int>(c.year), static_cast<int>(c.month), static_cast<int>(c.day)};
}

std::tuple<int, int, int> Time::Clock() const {
  Civil c = ToCivil(sec_, offset_);
  return {c.hour, c.min, c.sec};
}

Time Time::AtClock(int hour, int min, int sec, int nsec) const {
  auto [y, m, d] = Date();
  if (!local_) {
    // When there is no interned name and the offset is nonzero, the empty name again stores no
    // zone, so the offset form is kept.
    return Date(y, m, d, hour, min, sec, nsec, offset_, zone_ ? std::string_view(*zone_) : offset_ == 0 ? "UTC" : "");
  }
  // The local zone's offset at that wall clock may differ from the one in force now
  // (a daylight-saving change during the day): take the offset at the wall clock read as
  // UTC, and look again at the instant it gives when that lands in another period.
  int64_t wall = (DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400) + int64_t{hour} * 3600 +
                 int64_t{min} * 60 + sec;
  Time probe = Unix(wall, 0).Local();
  // wall is local wall-clock seconds, and subtracting the offset east of UTC gives UTC seconds.
  // For example, 00:00 at +3600 is 23:00 UTC on the day before.
  int64_t utc = wall - probe.offset_;
  Time check = Unix(utc, 0).Local();
  if (check.offset_ != probe.offset_) utc = wall - check.offset_;
  return Unix(utc, nsec).Local();
}

Time Time::BeginOfDay() const { return AtClock(0, 0, 0, 0); }

// Ends at 23:59:59 with zero nanoseconds, not at the last nanosecond of the day.
Time Time::EndOfDay() const { return AtClock(23, 59, 59, 0); }

Time Time::Add(Duration dd) const {
  Time t = *this;
  // The duration is split into whole seconds and a remainder, so there is no nanosecond product,
  // and total lies in -999999999..1999999998. For nsec 500000000 plus -700000000 ns, total is
  // -200000000, giving one second back and nsec 800000000.
  int64_t total = int64_t{nsec_} + dd.ns % 1000000000;
  t.sec_ = sec_ + dd.ns / 1000000000 + FloorDiv(total, 1000000000);
  t.nsec_ = static_cast<int32_t>(total - FloorDiv(total, 1000000000) * 1000000000);
  // A local time takes the offset again for the new instant, which can differ across a
  // daylight-saving change.
  if (local_) t.ApplyLocal();
  return t;
}

Duration Time::Sub(const Time& o) const {
  // Seconds apart beyond what a Duration holds saturate to its limits.
  int64_t ds = sec_ - o.sec_;
  int64_t dn = int64_t{nsec_} - o.nsec_;
  // ds*1e9 plus dn, which is within ±999999999, must fit in int64_t. Past kLimit seconds the
  // result clamps.
  constexpr int64_t kLimit = INT64_MAX / 1000000000 - 1;
  if (ds > kLimit) return Duration(INT64_MAX);
  if (ds < -kLimit) return Duration(INT64_MIN);
  return Duration(ds * 1000000000 + dn);
}

// Walks the layout from left to right, trying the reference tokens in order at each position and
// copying any other byte. Longer tokens come before their prefixes, so January is tried before Jan
// and 01 before 1. For 5 March 09:07, "Jan _2 15:04" gives "Mar  5 09:07".
std::string Time::Format(std::string_view layout) const {
  Civil c = ToCivil(sec_, offset_);
  std::string out;
  size_t i = 0;
  auto starts = [&](std::string_view tok) { return layout.substr(i, tok.size()) == tok; };
  while (i < layout.size()) {
    if (starts("2006")) { Pad(out, c.year, 4); i += 4; continue; }
    if (starts("January")) { out.append(kMonths[c.month - 1]); i += 7; continue; }
    if (starts("Jan")) { out.append(std::string_view(kMonths[c.month - 1]).substr(0, 3)); i += 3; continue; }
    if (starts("Monday")) { out.append(kDays[c.weekday]); i += 6; continue; }
    if (starts("Mon")) { out.append(std::string_view(kDays[c.weekday]).substr(0, 3)); i += 3; continue; }
    if (starts("MST")) { out.append(ZoneName(offset_, zone_)); i += 3; continue; }
    if (starts("01")) { Pad(out, c.month, 2); i += 2; continue; }
    if (starts("02")) { Pad(out, c.day, 2); i += 2; continue; }
    if (starts("_2")) { Pad(out, c.day, 2, ' '); i += 2; continue; }
    if (starts("15")) { Pad(out, c.hour, 2); i += 2; continue; }
    if (starts("03")) { Pad(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 2); i += 2; continue; }
    if (starts("04")) { Pad(out, c.min, 2); i += 2; continue; }
    if (starts("05")) { Pad(out, c.sec, 2); i += 2; continue; }
    if (starts("06")) { Pad(out, c.year % 100, 2); i += 2; continue; }
    if (starts("PM")) { out.append(c.hour >= 12 ? "PM" : "AM"); i += 2; continue; }
    if (starts("pm")) { out.append(c.hour >= 12 ? "pm" : "am"); i += 2; continue; }
    if (starts("Z07:00")) { AppendOffset(out, offset_, true, true); i += 6; continue; }
    if (starts("-07:00")) { AppendOffset(out, offset_, true, false); i += 6; continue; }
    if (starts("Z0700")) { AppendOffset(out, offset_, false, true); i += 5; continue; }
    if (starts("-0700")) { AppendOffset(out, offset_, false, false); i += 5; continue; }
    // A run of 0s prints exactly that many digits. A run of 9s drops trailing zeros, and also the
    // separator when nothing is left. Runs are capped at nine. For nsec 120000000, ".000" gives
    // .120 and ".999" gives .12.
    if ((starts(".0") || starts(".9") || starts(",0") || starts(",9"))) {
      char digit = layout[i + 1];
      size_t j = i + 1;
      while (j < layout.size() && layout[j] == digit) ++j;
      size_t n = j - i - 1;
      if (n > 9) n = 9;
      char frac[10];
      int32_t v = nsec_;
      // frac holds nsec_ as nine digits, zero-padded, with the most significant first.
      for (int k = 8; k >= 0; --k) {
        frac[k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      std::string digits(frac, n);
      if (digit == '9') {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        if (!digits.empty()) {
          out.push_back(layout[i]);
          out.append(digits);
        }
      } else {
        out.push_back(layout[i]);
        out.append(digits);
      }
      i = j;
      continue;
    }
    // These single-digit forms come after the two-digit ones that share their digit.
    if (starts("1")) { Pad(out, c.month, 1); i += 1; continue; }
    if (starts("2")) { Pad(out, c.day, 1); i += 1; continue; }
    if (starts("3")) { Pad(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 1); i += 1; continue; }
    if (starts("4")) { Pad(out, c.min, 1); i += 1; continue; }
    if (starts("5")) { Pad(out, c.sec, 1); i += 1; continue; }
    out.push_back(layout[i]);
    ++i;
  }
  return out;
}

// Trailing zeros of the fraction are dropped, and a whole second prints with no fraction.
std::string Time::RFC3339Nano() const { return Format("2006-01-02T15:04:05.999999999Z07:00"); }

// Gives the same text as Format with "2006-01-02T15:04:05Z07:00", without the token scan. The 25
// reserved bytes are 19 for the date and time plus 6 for the offset.
std::string Time::RFC3339() const {
  // The hot path of every log line: written by hand.
  Civil c = ToCivil(sec_, offset_);
  std::string out;
  out.reserve(25);
  Pad(out, c.year, 4);
  out.push_back('-');
  Pad(out, c.month, 2);
  out.push_back('-');
  Pad(out, c.day, 2);
  out.push_back('T');
  Pad(out, c.hour, 2);
  out.push_back(':');
  Pad(out, c.min, 2);
  out.push_back(':');
  Pad(out, c.sec, 2);
  AppendOffset(out, offset_, true, true);
  return out;
}

// For example: 2024-01-02 03:04:05.5 +0000 UTC.
std::string Time::String() const { return Format("2006-01-02 15:04:05.999999999 -0700 MST"); }

std::string Time::MarshalJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

// Converts to UTC first, so the JSON always ends in Z and carries no fraction of a second.
void Time::WriteJSON(JsonWriter& w) const { w.String(UTC().RFC3339()); }

Err Time::UnmarshalJSON(std::string_view json) {
  JsonDoc doc;
  if (Err err = doc.ParseView(json)) return err;
  return UnmarshalJSON(doc.Root());
}

Err Time::UnmarshalJSON(const JsonValue& v) {
  std::string text;
  if (Err err = Decode(v, text)) return err;
  // An empty string resets to the zero Time instead of failing.
  if (text.empty()) {
    *this = Time();
    return Err();
  }
  Result<Time> r = ParseRFC3339(text);
  if (!r.ok()) return r.err();
  *this = std::move(r.value());
  return Err();
}

int64_t Timestamp::JSEpoch() const {
  // Truncated toward zero. Computed in unsigned arithmetic: instants whose milliseconds do
  // not fit wrap around instead of overflowing.
  uint64_t s = static_cast<uint64_t>(sec_);
  // Truncates toward zero for instants before the epoch: sec -1 with nsec 1 gives 0 - 999 = -999
  // ms, not -1000.
  if (sec_ < 0 && nsec_ > 0) {
    return static_cast<int64_t>((s + 1) * 1000u - static_cast<uint64_t>((1000000000 - nsec_) / 1000000));
  }
  return static_cast<int64_t>(s * 1000u + static_cast<uint64_t>(nsec_ / 1000000));
}

std::string Timestamp::MarshalJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

void Timestamp::WriteJSON(JsonWriter& w) const { w.Int(JSEpoch()); }

Err Timestamp::UnmarshalJSON(std::string_view json) {
  JsonDoc doc;
  if (Err err = doc.ParseView(json)) return err;
  return UnmarshalJSON(doc.Root());
}

// Every double quote is removed, not only the outer pair, so the number 1700000000000 and the
// string "1700000000000" read the same. JSON null fails with ParseInt's invalid-syntax error.
Err Timestamp::UnmarshalJSON(const JsonValue& v) {
  // The raw text without its quotes: a number and a string holding one read the same.
  std::string_view raw = v.Raw();
  std::string digits;
  digits.reserve(raw.size());
  for (char c : raw) {
    if (c != '"') digits.push_back(c);
  }
  Result<int64_t> n = ParseInt(digits);
  if (!n.ok()) return n.err();
  *this = Timestamp(Time::UnixMilli(*n).Local());
  return Err();
}

}  // namespace tes::core
