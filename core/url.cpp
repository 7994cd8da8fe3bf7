/*
 * Parses, escapes and recomposes URL references. Escape and Unescape apply per-part rules chosen
 * by an Enc value through ShouldEscape. URL::Parse splits off the fragment, and ParseNoFragment
 * then takes the scheme, the query, the authority (ParseAuthority, then ParseHost, then Unescape)
 * and the path in that order. SetPath and SetFragment store the decoded text and keep the raw
 * encoding only when it differs from what Escape would produce. String rebuilds the text, and
 * EscapedPath and EscapedFragment prefer the raw forms while they still decode to the stored
 * fields. Parse failures are wrapped by URLError, which masks any password in the quoted text.
 */
#include "core/url.hpp"

#include <algorithm>

#include "core/json.hpp"

namespace tes::core {

namespace {

// The parts of a URL, each with its own set of characters that must be escaped.
enum class Enc { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

// Indexed by a nibble, so byte 0xE9 is written as "%E9".
constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Returns 0 for a non-hex character, but Unescape checks every escape with IsHex before it decodes
// anything.
unsigned char Unhex(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 0;
}

// Checks run in order: alphanumerics, then the extras allowed in Host and Zone, then the reserved
// set whose handling depends on the mode, then the Fragment extras; anything left is escaped. For
// example, "/" is escaped in PathSegment but not in Path.
bool ShouldEscape(unsigned char c, Enc mode) {
  // Unreserved alphanumerics.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  // This runs before the shared switch, so "$", ":" or "@" are decided here for hosts. Characters
  // such as "/", "?" and "@" fall through to the shared rules and end up escaped.
  if (mode == Enc::Host || mode == Enc::Zone) {
    // A host may hold the sub-delimiters, ":" before its port and the brackets of an IPv6
    // literal; "<", ">" and '"' stay as they are because a host cannot escape ASCII bytes.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    // Modes without their own case here (Host, Zone) break out and reach the final true, so in a
    // host "/", "?" and "@" are escaped.
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Enc::Path:
          // The path is handled as a whole: only "?" would change its meaning.
          return c == '?';
        case Enc::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Enc::UserPassword:
          // ":" separates user and password, so it is escaped inside either.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Enc::QueryComponent:
          return true;
        case Enc::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Only Fragment keeps these four as they are; Path, PathSegment, UserPassword and QueryComponent
  // escape them.
  if (mode == Enc::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  // Space, "%", "#", control bytes and every byte at or above 0x80 end up here.
  return true;
}

// Single pass; each escaped byte adds two characters. For example, QueryComponent turns "a b&c"
// into "a+b%26c".
std::string Escape(std::string_view s, Enc mode) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!ShouldEscape(c, mode)) {
      out.push_back(ch);
    } else if (c == ' ' && mode == Enc::QueryComponent) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    }
  }
  return out;
}

// The quoted text may be shorter than three bytes when the bad escape sits at the end of the
// input.
Err EscapeError(std::string_view bad) {
  std::string msg = "invalid URL escape ";
  AppendQuoted(msg, bad);
  return MakeError("url.EscapeError", std::move(msg));
}

Err InvalidHostError(std::string_view bad) {
  std::string msg = "invalid character ";
  AppendQuoted(msg, bad);
  msg += " in host name";
  return MakeError("url.InvalidHostError", std::move(msg));
}

// Works in two passes. The first validates every escape and, for Host and Zone, every raw byte,
// and returns the first failure without building any output; the second decodes. Input with
// nothing to decode is returned as a copy.
Result<std::string> Unescape(std::string_view s, Enc mode) {
  size_t percents = 0;
  bool plus = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      ++percents;
      // Two hex digits must follow "%": "%4" at the end or "%zz" fails, and substr clamps the
      // quoted text to what is present.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeError(s.substr(i, 3));
      }
      // A host escapes only non-ASCII bytes, except "%25" that starts an IPv6 zone.
      if (mode == Enc::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") return EscapeError(s.substr(i, 3));
      if (mode == Enc::Zone) {
        // A zone may escape anything it could hold as it is: spaces, and non-ASCII bytes
        // (so that the escaped form the text form writes reads back).
        unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        // Examples: "%20" (space) and "%C3" are accepted, "%25" is accepted, and "%2F" is rejected
        // because "/" is ASCII and Host escaping would escape it.
        if (s.substr(i, 3) != "%25" && v != ' ' && v < 0x80 && ShouldEscape(v, Enc::Host)) {
          return EscapeError(s.substr(i, 3));
        }
      }
      i += 3;
      continue;
    }
    if (c == '+') {
      // Only a query component needs the decoding pass for "+"; elsewhere "+" stays as it is.
      plus = mode == Enc::QueryComponent;
    } else if ((mode == Enc::Host || mode == Enc::Zone) && static_cast<unsigned char>(c) < 0x80 &&
               ShouldEscape(static_cast<unsigned char>(c), mode)) {
      return InvalidHostError(s.substr(i, 1));
    }
    ++i;
  }
  if (percents == 0 && !plus) return std::string(s);
  std::string out;
  // Each escape shrinks three bytes to one.
  out.reserve(s.size() - 2 * percents);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Indexing is within bounds because the first pass proved that two hex digits follow every
      // "%".
      out.push_back(static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2])));
      i += 2;
    } else if (c == '+' && mode == Enc::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// True when s is a valid encoding for the given part: nothing that would need escaping,
// apart from the characters the part may carry as they are.
bool ValidEncoded(std::string_view s, Enc mode) {
  for (char ch : s) {
    switch (ch) {
      // These characters pass for every mode, "%" included, so text that is already escaped is
      // accepted. The escapes themselves are not checked here; EscapedPath and EscapedFragment
      // unescape afterwards to check them.
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// Accepts empty text, ":" alone, or ":" followed by digits such as ":8080". The text ":x" fails.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "@" is allowed because ParseAuthority splits the authority at its last "@". "%" is allowed, and
// Unescape decodes those escapes later.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'': case '(':
      case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Counts C0 controls and DEL; bytes at or above 0x80 are not treated as control bytes.
bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Splits a leading scheme ("http:") from the rest. A text whose first ":" comes before any
// character that cannot be part of a scheme has one.
Err GetScheme(std::string_view raw, std::string& scheme, std::string_view& rest) {
  // Both outputs are reset first, so every early return leaves "no scheme, rest is the whole
  // text".
  scheme.clear();
  rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit, "+", "-" or "." in first place means there is no scheme, so "1http:x" is returned
      // whole as the rest.
      if (i == 0) return Err();
      continue;
    }
    if (c == ':') {
      // A leading ":" is an error: ":foo" fails.
      if (i == 0) return PlainError("missing protocol scheme");
      scheme.assign(raw.substr(0, i));
      for (char& s : scheme) {
        // Converts ASCII upper case to lower case: "HTTP" becomes "http".
        if (s >= 'A' && s <= 'Z') s = static_cast<char>(s + 32);
      }
      rest = raw.substr(i + 1);
      return Err();
    }
    // Any other character before a ":" means there is no scheme: "a/b:c" is a relative path.
    return Err();
  }
  return Err();
}

// Returns the decoded host, with its brackets and ":port" still attached, after checking the port
// suffix.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IP literal, with an optional zone after "%25": "[fe80::1%25en0]:8080".
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return PlainError("missing ']' in host");
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      std::string msg = "invalid port ";
      AppendQuoted(msg, colon_port);
      msg += " after host";
      return PlainError(std::move(msg));
    }
    // The zone is searched only inside the brackets. Its "%25" stays in the zone part, where Zone
    // unescaping turns it into "%".
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      Result<std::string> h1 = Unescape(host.substr(0, zone), Enc::Host);
      if (!h1.ok()) return h1.err();
      Result<std::string> h2 = Unescape(host.substr(zone, close - zone), Enc::Zone);
      if (!h2.ok()) return h2.err();
      Result<std::string> h3 = Unescape(host.substr(close), Enc::Host);
      if (!h3.ok()) return h3.err();
      // For example, "[fe80::1%25en0]:80" becomes "[fe80::1%en0]:80".
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      std::string msg = "invalid port ";
      AppendQuoted(msg, colon_port);
      msg += " after host";
      return PlainError(std::move(msg));
    }
  }
  return Unescape(host, Enc::Host);
}

Err ParseAuthority(std::string_view authority, std::optional<Userinfo>& user, std::string& host) {
  // Uses the last "@", so "a@b@h" gives user "a@b" and host "h".
  size_t at = authority.rfind('@');
  // The host is parsed before the userinfo, so a bad host is reported before a bad userinfo.
  Result<std::string> h = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!h.ok()) return h.err();
  host = std::move(h.value());
  if (at == std::string_view::npos) {
    user.reset();
    return Err();
  }
  std::string_view info = authority.substr(0, at);
  if (!ValidUserinfo(info)) return PlainError("net/url: invalid userinfo");
  // Splits at the first colon: "u:p:q" gives user "u" and password "p:q".
  size_t colon = info.find(':');
  if (colon == std::string_view::npos) {
    Result<std::string> name = Unescape(info, Enc::UserPassword);
    if (!name.ok()) return name.err();
    user = Userinfo::User(std::move(name.value()));
    return Err();
  }
  Result<std::string> name = Unescape(info.substr(0, colon), Enc::UserPassword);
  if (!name.ok()) return name.err();
  Result<std::string> pass = Unescape(info.substr(colon + 1), Enc::UserPassword);
  if (!pass.ok()) return pass.err();
  user = Userinfo::UserPassword(std::move(name.value()), std::move(pass.value()));
  return Err();
}

// The URL text for an error message, with the password of its user information masked.
std::string MaskPassword(std::string_view raw) {
  size_t slashes = raw.find("//");
  // Text with no "//" has no authority and is returned unchanged.
  if (slashes == std::string_view::npos) return std::string(raw);
  size_t start = slashes + 2;
  size_t end = raw.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = raw.size();
  std::string_view authority = raw.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(raw);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(raw);
  std::string out(raw.substr(0, start + colon + 1));
  out += "xxxxx";
  out += raw.substr(start + at);
  return out;
}

Err URLError(std::string_view raw, const Err& reason) {
  std::string msg = "parse ";
  AppendQuoted(msg, MaskPassword(raw));
  msg += ": ";
  msg += reason.Message();
  // The original reason is passed along as the cause of the new error.
  return MakeError("url.Error", std::move(msg), reason);
}

// Merges a reference path into a base path and removes "." and ".." segments
// (RFC 3986 section 5.2.3 and 5.2.4).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  // A leading "/" in full produces an empty first element. That makes dst start with "//", which
  // is why one slash is dropped at the end.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = found ? remaining.substr(0, slash) : remaining;
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    // Removes the last appended element. For "/a/b/../c", dst goes "//a/b", then "//a", then
    // "//a/c", and the result is "/a/c".
    if (elem == "..") {
      std::string_view kept = std::string_view(dst).substr(1);
      size_t last = kept.rfind('/');
      std::string next = "/";
      if (last == std::string_view::npos) {
        first = true;
      } else {
        next += kept.substr(0, last);
      }
      dst = std::move(next);
    } else {
      if (!first) dst.push_back('/');
      dst += elem;
      first = false;
    }
  }
  // A trailing "." or ".." leaves a directory slash: "/a/b/.." gives "/a/".
  if (elem == "." || elem == "..") dst.push_back('/');
  // One leading slash, not two.
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

// ---------------------------------------------------------------- Userinfo

Userinfo Userinfo::User(std::string username) {
  // password_set_ stays false, so String writes no ":".
  Userinfo u;
  u.username_ = std::move(username);
  return u;
}

Userinfo Userinfo::UserPassword(std::string username, std::string password) {
  Userinfo u;
  u.username_ = std::move(username);
  u.password_ = std::move(password);
  // The flag separates an empty password ("u:") from no password at all ("u").
  u.password_set_ = true;
  return u;
}

std::string Userinfo::String() const {
  std::string s = Escape(username_, Enc::UserPassword);
  if (password_set_) {
    s.push_back(':');
    s += Escape(password_, Enc::UserPassword);
  }
  return s;
}

// ---------------------------------------------------------------- escaping and queries

std::string QueryEscape(std::string_view s) { return Escape(s, Enc::QueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Enc::QueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Enc::PathSegment); }
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Enc::PathSegment); }

std::string Values::Get(std::string_view key) const {
  auto it = find(std::string(key));
  // A missing key and a key holding an empty vector both give empty text.
  if (it == end() || it->second.empty()) return "";
  return it->second.front();
}

// Replaces every existing value for the key with this single value.
void Values::Set(std::string key, std::string value) { (*this)[std::move(key)] = {std::move(value)}; }

void Values::Add(std::string key, std::string value) { (*this)[std::move(key)].push_back(std::move(value)); }

void Values::Del(std::string_view key) { erase(std::string(key)); }

bool Values::Has(std::string_view key) const { return find(std::string(key)) != end(); }

// Keys come out in map order. A key with no values writes nothing, and "&" goes only between
// pairs.
std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, values] : *this) {
    std::string k = QueryEscape(key);
    for (const auto& v : values) {
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

Result<Values> ParseQuery(std::string_view query) {
  Values values;
  Err first;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // A pair containing ";" is dropped whole. Only the first failure is kept, and parsing goes on
    // with the next pair.
    if (pair.find(';') != std::string_view::npos) {
      if (!first) first = PlainError("invalid semicolon separator in query");
      continue;
    }
    // Empty pairs, as in "a&&b", are skipped without any error.
    if (pair.empty()) continue;
    // A pair with no "=" gets an empty value: "a" adds a="".
    size_t eq = pair.find('=');
    Result<std::string> key = QueryUnescape(pair.substr(0, eq));
    if (!key.ok()) {
      if (!first) first = key.err();
      continue;
    }
    Result<std::string> value = QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value.ok()) {
      if (!first) first = value.err();
      continue;
    }
    values.Add(std::move(key.value()), std::move(value.value()));
  }
  // The values read and the first failure are returned together, so callers can use the values
  // even when an error is set.
  return Result<Values>(std::move(values), first);
}

// ---------------------------------------------------------------- URL

Result<URL> URL::ParseNoFragment(std::string_view raw, bool via_request) {
  // Control bytes are rejected before anything else, including "*" and an empty request URI.
  if (HasControlByte(raw)) return PlainError("net/url: invalid control character in URL");
  if (raw.empty() && via_request) return PlainError("empty url");
  URL url;
  // A bare "*" becomes the path "*", with no other field set.
  if (raw == "*") {
    url.Path = "*";
    return url;
  }
  std::string_view rest;
  if (Err err = GetScheme(raw, url.Scheme, rest)) return err;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.RawQuery = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  // Rest is empty or does not start with "/".
  if (rest.empty() || rest[0] != '/') {
    if (!url.Scheme.empty()) {
      // A rootless path after a scheme is opaque ("mailto:a@b").
      url.Opaque = rest;
      return url;
    }
    // A request URI must be absolute or begin with "/".
    if (via_request) return PlainError("invalid URI for request");
    // A relative path whose first segment holds ":" would read as a scheme.
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return PlainError("first path segment in URL cannot contain colon");
    }
  }

  // Without a scheme, "//h/p" still reads host "h", but "///p" stays a path, and request URIs
  // never get an authority without a scheme.
  bool has_authority = rest.substr(0, 2) == "//" && (!url.Scheme.empty() || (!via_request && rest.substr(0, 3) != "///"));
  if (has_authority) {
    std::string_view authority = rest.substr(2);
    rest = std::string_view();
    // The query is already removed, so the authority ends at the first "/".
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Err err = ParseAuthority(authority, url.User, url.Host)) return err;
  } else if (!url.Scheme.empty() && !rest.empty() && rest[0] == '/') {
    // "file:/x" sets OmitHost, so String writes it back without "//".
    url.OmitHost = true;
  }
  if (Err err = url.SetPath(rest)) return err;
  return url;
}

Result<URL> URL::Parse(std::string_view raw) {
  // The first "#" splits the text; ParseNoFragment never sees the fragment.
  size_t hash = raw.find('#');
  std::string_view without = raw.substr(0, hash);
  Result<URL> r = ParseNoFragment(without, false);
  if (!r.ok()) return URLError(without, r.err());
  // A trailing "#" with nothing after it leaves Fragment empty.
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return r;
  if (Err err = r->SetFragment(raw.substr(hash + 1))) return URLError(raw, err);
  return r;
}

Result<URL> URL::ParseRequestURI(std::string_view raw) {
  Result<URL> r = ParseNoFragment(raw, true);
  if (!r.ok()) return URLError(raw, r.err());
  return r;
}

// "/a%2Fb" decodes to "/a/b", which escapes back as "/a/b", so RawPath keeps "/a%2Fb". "/a%20b"
// escapes back identically, so RawPath is cleared.
Err URL::SetPath(std::string_view escaped) {
  Result<std::string> path = Unescape(escaped, Enc::Path);
  if (!path.ok()) return path.err();
  Path = std::move(path.value());
  // Keep the original encoding only when it is not the one the path would get anyway.
  if (Escape(Path, Enc::Path) == escaped) {
    RawPath.clear();
  } else {
    RawPath = escaped;
  }
  return Err();
}

Err URL::SetFragment(std::string_view escaped) {
  Result<std::string> frag = Unescape(escaped, Enc::Fragment);
  if (!frag.ok()) return frag.err();
  Fragment = std::move(frag.value());
  if (Escape(Fragment, Enc::Fragment) == escaped) {
    RawFragment.clear();
  } else {
    RawFragment = escaped;
  }
  return Err();
}

std::string URL::EscapedPath() const {
  // RawPath is used only while it is still a valid encoding that decodes to Path, so assigning
  // Path directly makes a stale RawPath be ignored.
  if (!RawPath.empty() && ValidEncoded(RawPath, Enc::Path)) {
    Result<std::string> p = Unescape(RawPath, Enc::Path);
    if (p.ok() && *p == Path) return RawPath;
  }
  // Path escaping would turn "*" into "%2A".
  if (Path == "*") return "*";
  return Escape(Path, Enc::Path);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && ValidEncoded(RawFragment, Enc::Fragment)) {
    Result<std::string> f = Unescape(RawFragment, Enc::Fragment);
    if (f.ok() && *f == Fragment) return RawFragment;
  }
  return Escape(Fragment, Enc::Fragment);
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) {
    out += Scheme;
    out.push_back(':');
  }
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    bool authority = false;
    // An authority section is considered only when there is a scheme, a host or a user.
    if (!Scheme.empty() || !Host.empty() || User) {
      // With OmitHost and no host or user, the URL is written as "scheme:/path".
      if (!(OmitHost && Host.empty() && !User)) {
        // "//" is written only when a host, a path or a user follows, so a URL with only a scheme
        // is written as "http:".
        if (!Host.empty() || !Path.empty() || User) {
          out += "//";
          authority = true;
        }
        if (User) {
          out += User->String();
          out.push_back('@');
        }
        // Host escaping writes "%" as "%25", so "[fe80::1%en0]" is written as "[fe80::1%25en0]",
        // which ParseHost reads back.
        if (!Host.empty()) out += Escape(Host, Enc::Host);
      }
    }
    std::string path = EscapedPath();
    // Without an authority, a path that begins with "//" would read back as one (with a
    // scheme; without one, "///" reads as a path): its second slash is written escaped.
    if (!authority && path.starts_with("//") && (!Scheme.empty() || !path.starts_with("///"))) {
      // "//x" is written as "/%2Fx".
      path.replace(1, 1, "%2F");
    }
    // A path without a leading "/" after a host gets one: host "h" with path "p" gives "//h/p".
    if (!path.empty() && path[0] != '/' && !Host.empty()) out.push_back('/');
    // Empty output here means no scheme and no authority precede the path.
    if (out.empty()) {
      // A first segment holding ":" would read as a scheme: "./" keeps it a path.
      std::string_view segment = std::string_view(path).substr(0, path.find('/'));
      if (segment.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  // The query is written raw, exactly as stored.
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out += RawQuery;
  }
  if (!Fragment.empty()) {
    out.push_back('#');
    out += EscapedFragment();
  }
  return out;
}

std::string URL::Redacted() const {
  // Without a user or without a set password, the text form is unchanged.
  if (!User || !User->Password().second) return String();
  URL masked = *this;
  masked.User = Userinfo::UserPassword(User->Username(), "xxxxx");
  return masked.String();
}

std::string URL::RequestURI() const {
  std::string out = Opaque;
  if (out.empty()) {
    out = EscapedPath();
    if (out.empty()) out = "/";
  } else if (out.substr(0, 2) == "//") {
    out = Scheme + ":" + out;
  }
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out += RawQuery;
  }
  return out;
}

namespace {

// A port is taken only when the text after the last colon is digits. Then brackets are stripped:
// "[::1]:80" gives "::1" and "80". For "[::1]", the colon is inside the brackets, so no port is
// taken and the host is "::1".
void SplitHostPort(std::string_view host_port, std::string_view& host, std::string_view& port) {
  host = host_port;
  port = std::string_view();
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace

std::string URL::Hostname() const {
  std::string_view host, port;
  SplitHostPort(Host, host, port);
  return std::string(host);
}

std::string URL::Port() const {
  std::string_view host, port;
  SplitHostPort(Host, host, port);
  return std::string(port);
}

// Uses the values ParseQuery collected; its error is not returned.
Values URL::Query() const { return ParseQuery(RawQuery).value(); }

URL URL::ResolveReference(const URL& ref) const {
  URL url = ref;
  if (ref.Scheme.empty()) url.Scheme = Scheme;
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.User) {
    // An absolute or network-path reference: only its own dot segments go.
    (void)url.SetPath(ResolvePath(ref.EscapedPath(), ""));
    return url;
  }
  if (!ref.Opaque.empty()) {
    // An opaque reference takes nothing from the base but its scheme, when it has none of its own.
    url.User.reset();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  // An empty reference inherits the base query, and the base fragment too unless the reference
  // carries its own fragment.
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    url.RawQuery = RawQuery;
    if (ref.Fragment.empty()) {
      url.Fragment = Fragment;
      url.RawFragment = RawFragment;
    }
  }
  // An empty-path reference against an opaque base keeps the base's opaque part.
  if (ref.Path.empty() && !Opaque.empty()) {
    url.Opaque = Opaque;
    url.User.reset();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  // An absolute-path or relative-path reference.
  url.Host = Host;
  url.User = User;
  url.OmitHost = OmitHost;
  (void)url.SetPath(ResolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

Result<URL> URL::ParseRelative(std::string_view ref) const {
  Result<URL> r = Parse(ref);
  if (!r.ok()) return r.err();
  return ResolveReference(*r);
}

void URL::Format(std::string& out, const FmtSpec& spec) const { FormatString(out, Redacted(), spec); }

std::string URL::MarshalJSON() const {
  JsonWriter w;
  WriteJSON(w);
  return w.Take();
}

void URL::WriteJSON(JsonWriter& w) const { w.String(String()); }

Err URL::UnmarshalJSON(std::string_view json) {
  JsonDoc doc;
  // Parses the text as JSON, then reads the root value.
  if (Err err = doc.ParseView(json)) return err;
  return UnmarshalJSON(doc.Root());
}

Err URL::UnmarshalJSON(const JsonValue& v) {
  std::string text;
  if (Err err = Decode(v, text)) return err;
  // Empty text leaves the URL as it is.
  if (text.empty()) return Err();
  Result<URL> r = Parse(text);
  if (!r.ok()) return r.err();
  *this = std::move(r.value());
  return Err();
}

}  // namespace tes::core
