/*
 * Parses Set-Cookie header lines into Cookie records, builds the name=value pairs of a request
 * Cookie header, and writes and reads the Cookie JSON form. Parsing splits each line on ';' and
 * takes the first part as name=value, dropping the whole line if the name or value is invalid. It
 * then dispatches each remaining attribute by its lowercased name and keeps any attribute it
 * cannot interpret in Unparsed. JSON reading decodes into a copy and assigns it only when every
 * field decoded.
 */
#include "request/cookie.hpp"

#include <charconv>

#include "core/json.hpp"
#include "request/header.hpp"

namespace tes::request {

namespace {

// A valid name is non-empty and made only of HTTP token bytes, so "bad name" is rejected because
// of its space.
bool ValidCookieName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

// Allows printable ASCII 0x20 to 0x7e except '"', ';' and '\'. Space and comma pass this check,
// which is why RequestForm quotes them when they sit at either end of a value.
bool ValidCookieValueByte(unsigned char b) { return 0x20 <= b && b < 0x7f && b != '"' && b != ';' && b != '\\'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// With allowQuotes, one pair of surrounding quotes is removed, but only when the text is at least
// two characters long; a lone '"' stays and then fails the byte check. out is written only on
// success.
bool ParseCookieValue(std::string_view raw, bool allowQuotes, std::string& out) {
  if (allowQuotes && raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  for (unsigned char c : raw) {
    if (!ValidCookieValueByte(c)) return false;
  }
  out.assign(raw);
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Matches the three-letter month abbreviation exactly, with letter case mattering. Returns 1 to
// 12, or 0 for anything else.
int MonthIndex(std::string_view m) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (m == names[i]) return i + 1;
  }
  return 0;
}

// The whole text must be a number. from_chars accepts a leading '-' but no '+' or spaces, and it
// fails when the value does not fit in an int.
bool ReadInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Reads "Mon, 02 Jan 2006 15:04:05 GMT" and "Mon, 02-Jan-2006 15:04:05 GMT"; the zone is
// taken as UTC, the way cookie dates are always given.
bool ParseCookieDate(std::string_view s, core::Time& out) {
  // Everything up to and including the first ", ", which is the weekday, is skipped.
  auto comma = s.find(", ");
  if (comma == std::string_view::npos) return false;
  s.remove_prefix(comma + 2);
  // day, month, year separated by a space or a hyphen
  if (s.size() < 20) return false;
  // Fixed positions in "DD?Mon?YYYY hh:mm:ss" (20 characters): day at 0-1, separator at 2 and 6,
  // month at 3-5, year at 7-10, space at 11, hours at 12-13, minutes at 15-16 and seconds at
  // 18-19. Both separators must be the same character.
  char sep = s[2];
  if (sep != ' ' && sep != '-') return false;
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
  if (!ReadInt(s.substr(0, 2), day)) return false;
  int month = MonthIndex(s.substr(3, 3));
  if (month == 0 || s[6] != sep) return false;
  if (!ReadInt(s.substr(7, 4), year) || s[11] != ' ') return false;
  if (!ReadInt(s.substr(12, 2), hh) || s[14] != ':' || !ReadInt(s.substr(15, 2), mm) || s[17] != ':' ||
      !ReadInt(s.substr(18, 2), ss)) {
    return false;
  }
  // Anything after the time must start with a space; the zone text itself is never read.
  if (s.size() > 20 && s[20] != ' ') return false;
  // The seconds may reach 60 to allow for a leap second.
  if (day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60) return false;
  out = core::Time::Date(year, month, day, hh, mm, ss);
  return true;
}

}  // namespace

std::string Cookie::RequestForm() const {
  std::string name = Name;
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = '-';
  }
  std::string value;
  for (unsigned char c : Value) {
    if (ValidCookieValueByte(c)) value.push_back(static_cast<char>(c));
  }
  // Only a non-empty value is quoted, for example " sp" becomes "\" sp\"". A comma or space in the
  // middle is left bare.
  if (!value.empty() && (value.front() == ' ' || value.front() == ',' || value.back() == ' ' || value.back() == ',')) {
    value = "\"" + value + "\"";
  }
  return name + "=" + value;
}

// An empty list gives an empty string, and cookies are joined in their given order.
std::string CookieHeaderValue(const Cookies& cookies) {
  std::string out;
  for (const auto& c : cookies) {
    if (!out.empty()) out.append("; ");
    out.append(c.RequestForm());
  }
  return out;
}

Cookies ParseSetCookies(const std::vector<std::string>& lines) {
  Cookies out;
  for (const auto& line : lines) {
    std::vector<std::string_view> parts;
    std::string_view rest = Trim(line);
    for (;;) {
      auto semi = rest.find(';');
      parts.push_back(rest.substr(0, semi));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
    // A line that is empty after trimming produces a single empty part and is skipped.
    if (parts.size() == 1 && parts[0].empty()) continue;
    std::string_view first = Trim(parts[0]);
    auto eq = first.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = Trim(first.substr(0, eq));
    if (!ValidCookieName(name)) continue;
    Cookie c;
    // The value may be quoted. A bad byte in it drops the whole line, so the cookie is never
    // added.
    if (!ParseCookieValue(first.substr(eq + 1), true, c.Value)) continue;
    c.Name.assign(name);
    // Raw keeps the line as given, before trimming.
    c.Raw = line;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view part = Trim(parts[i]);
      if (part.empty()) continue;
      auto e = part.find('=');
      std::string_view attr = part.substr(0, e);
      std::string_view rawVal = e == std::string_view::npos ? std::string_view() : part.substr(e + 1);
      std::string lowerAttr = Lower(attr);
      std::string val;
      // Attribute values may not be quoted. A flag with no '=' gets an empty value, which passes
      // the check. A value that fails the check stores the whole attribute text in Unparsed.
      if (!ParseCookieValue(rawVal, false, val)) {
        c.Unparsed.emplace_back(part);
        continue;
      }
      if (lowerAttr == "samesite") {
        std::string lv = Lower(val);
        // Any other SameSite text gives Default, which stays distinct from Unset, the state when
        // the attribute is absent.
        c.SameSite = lv == "lax" ? SameSiteMode::Lax : lv == "strict" ? SameSiteMode::Strict : lv == "none" ? SameSiteMode::None : SameSiteMode::Default;
        continue;
      }
      // Secure and HttpOnly are set by their name alone; any value after '=' is ignored.
      if (lowerAttr == "secure") {
        c.Secure = true;
        continue;
      }
      if (lowerAttr == "httponly") {
        c.HttpOnly = true;
        continue;
      }
      if (lowerAttr == "domain") {
        c.Domain = val;
        continue;
      }
      if (lowerAttr == "max-age") {
        int secs = 0;
        // A leading zero is rejected unless the number is zero, so "010" fails while "0" passes. A
        // rejected value falls through to Unparsed.
        if (ReadInt(val, secs) && !(secs != 0 && val[0] == '0')) {
          // Zero or a negative number becomes -1, so the stored 0 keeps meaning unset. For
          // example, "max-age=0" gives -1.
          c.MaxAge = secs <= 0 ? -1 : secs;
          continue;
        }
      } else if (lowerAttr == "expires") {
        // RawExpires is kept even when the date does not parse. In that case Expires is reset to
        // the zero time and the attribute also goes to Unparsed.
        c.RawExpires = val;
        core::Time t;
        if (ParseCookieDate(val, t)) {
          c.Expires = t;
          continue;
        }
        c.Expires = core::Time();
      } else if (lowerAttr == "path") {
        c.Path = val;
        continue;
      }
      // Reached by unknown attributes and by max-age or expires values that failed to parse.
      c.Unparsed.emplace_back(part);
    }
    out.push_back(std::move(c));
  }
  return out;
}

// RawExpires, Raw and Unparsed are not written, so a trip through this JSON form loses them.
void Cookie::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("name", Name);
  w.Field("value", Value);
  if (!Path.empty()) w.Field("path", Path);
  if (!Domain.empty()) w.Field("domain", Domain);
  w.Key("expires");
  Expires.WriteJSON(w);
  if (MaxAge != 0) w.Field("maxAge", MaxAge);
  if (Secure) w.Field("secure", true);
  if (HttpOnly) w.Field("httpOnly", true);
  if (SameSite != SameSiteMode::Unset) w.Field("sameSite", static_cast<int64_t>(SameSite));
  w.EndObject();
}

std::string Cookie::MarshalJSON() const { return core::ToJSON(*this); }

core::Err Cookie::UnmarshalJSON(const core::JsonValue& v) {
  // null is accepted and leaves the cookie as it was.
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return core::JsonTypeError(v, "http.Cookie");
  // Fields are decoded into a copy, and only the first error is kept. The copy replaces *this only
  // when nothing failed, so a partial read never shows.
  Cookie c = *this;
  core::Err first;
  core::DecodeField(v, "Name", c.Name, first);
  core::DecodeField(v, "Value", c.Value, first);
  core::DecodeField(v, "Path", c.Path, first);
  core::DecodeField(v, "Domain", c.Domain, first);
  core::DecodeField(v, "Expires", c.Expires, first);
  core::DecodeField(v, "RawExpires", c.RawExpires, first);
  core::DecodeField(v, "MaxAge", c.MaxAge, first);
  core::DecodeField(v, "Secure", c.Secure, first);
  core::DecodeField(v, "HttpOnly", c.HttpOnly, first);
  // SameSite is read through an int64 and cast back to the enum.
  int64_t ss = static_cast<int64_t>(c.SameSite);
  core::DecodeField(v, "SameSite", ss, first);
  c.SameSite = static_cast<SameSiteMode>(ss);
  core::DecodeField(v, "Raw", c.Raw, first);
  core::DecodeField(v, "Unparsed", c.Unparsed, first);
  if (first) return first;
  *this = std::move(c);
  return core::Err();
}

core::Err Cookie::UnmarshalJSON(std::string_view json) { return core::Unmarshal(json, *this); }

bool operator==(const Cookie& a, const Cookie& b) {
  // Expires is compared with Equal, not ==.
  return a.Name == b.Name && a.Value == b.Value && a.Path == b.Path && a.Domain == b.Domain && a.Expires.Equal(b.Expires) &&
         a.RawExpires == b.RawExpires && a.MaxAge == b.MaxAge && a.Secure == b.Secure && a.HttpOnly == b.HttpOnly &&
         a.SameSite == b.SameSite && a.Raw == b.Raw && a.Unparsed == b.Unparsed;
}

}  // namespace tes::request
