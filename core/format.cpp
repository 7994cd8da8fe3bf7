/*
 * Implements a printf-style formatter over typed arguments. FormatTo scans the format text, parses
 * each directive into an FmtSpec and hands one FmtArg at a time to FormatArg, which picks an
 * appender by the argument's kind and the verb. The appenders all finish through AppendPadded,
 * which applies width and the minus and zero flags. A verb the kind does not accept writes an
 * inline %!verb(...) marker instead of failing, and Custom arguments format themselves through
 * their own callback.
 */
#include "core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tes::core {

namespace {

// Digit tables indexed by 0–15, used for every integer base up to 16 and for \xNN escapes.
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Type names for the BadVerb and EXTRA markers. A Custom argument supplies its own name through
// its callback.
const char* ArgTypeName(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Kind::Nil:
      return "<nil>";
    case FmtArg::Kind::Bool:
      return "bool";
    case FmtArg::Kind::Int:
      return "int";
    case FmtArg::Kind::Uint:
      return "uint";
    case FmtArg::Kind::Double:
      return "float64";
    case FmtArg::Kind::Str:
      return "string";
    case FmtArg::Kind::Custom:
      return a.c.type(a.c.obj);
  }
  return "?";
}

// Builds digits backwards from the end of a stack buffer so zeros, 0x and the sign can be
// prepended in place. A precision pads with leading zeros, so %.5d of 42 gives 00042.
void AppendInt(std::string& out, int64_t v, const FmtSpec& spec, int base, bool upper) {
  char buf[80];
  char* end = buf + sizeof buf;
  char* p = end;
  // The magnitude is taken in unsigned arithmetic so INT64_MIN, whose negation overflows int64_t,
  // still yields 9223372036854775808.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const char* digits = upper ? kHexUpper : kHexLower;
  do {
    *--p = digits[u % base];
    u /= base;
  } while (u != 0);
  int ndig = static_cast<int>(end - p);
  // A precision of 64 or more is ignored. Below that, at most 64 binary digits plus 0x and a sign
  // fit in the 80-byte buffer.
  if (spec.prec > ndig && spec.prec < 64) {
    while (ndig < spec.prec) {
      *--p = '0';
      ++ndig;
    }
  }
  // # adds 0x only in base 16, after any precision zeros, so %#.4x of 255 gives 0x00ff.
  if (spec.sharp && base == 16) {
    *--p = upper ? 'X' : 'x';
    *--p = '0';
  }
  // A negative value always shows '-'. Otherwise + wins over space when both flags are given.
  char sign = 0;
  if (v < 0) {
    sign = '-';
  } else if (spec.plus) {
    sign = '+';
  } else if (spec.space) {
    sign = ' ';
  }
  size_t len = static_cast<size_t>(end - p) + (sign ? 1 : 0);
  // Zero padding applies only with a width, the 0 flag, no minus and no precision. The sign goes
  // before the zeros, so %05d of -42 gives -0042.
  if (spec.width > 0 && static_cast<size_t>(spec.width) > len && spec.zero && !spec.minus && spec.prec < 0) {
    if (sign) out.push_back(sign);
    out.append(static_cast<size_t>(spec.width) - len, '0');
    out.append(p, end);
    return;
  }
  if (sign) *--p = sign;
  AppendPadded(out, std::string_view(p, static_cast<size_t>(end - p)), spec);
}

// Values that fit int64_t go through AppendInt and get its precision, sign and # handling. Larger
// values get bare digits padded to the width.
void AppendUint(std::string& out, uint64_t u, const FmtSpec& spec, int base, bool upper) {
  if (u <= static_cast<uint64_t>(INT64_MAX)) {
    AppendInt(out, static_cast<int64_t>(u), spec, base, upper);
    return;
  }
  char buf[80];
  char* end = buf + sizeof buf;
  char* p = end;
  const char* digits = upper ? kHexUpper : kHexLower;
  do {
    *--p = digits[u % base];
    u /= base;
  } while (u != 0);
  AppendPadded(out, std::string_view(p, static_cast<size_t>(end - p)), spec);
}

// NaN and the infinities are written as words and only padded. Finite values use fixed, exponent
// or shortest form by verb.
void AppendFloat(std::string& out, double d, const FmtSpec& spec, char verb) {
  char buf[400];
  std::to_chars_result r{};
  if (std::isnan(d)) {
    AppendPadded(out, "NaN", spec);
    return;
  }
  if (std::isinf(d)) {
    AppendPadded(out, d > 0 ? (spec.plus ? "+Inf" : "+Inf") : "-Inf", spec);
    return;
  }
  std::string tmp;
  switch (verb) {
    case 'f':
    case 'F':
      // The fixed and exponent forms default to six digits after the point, so %f of 3.5 gives
      // 3.500000.
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, spec.prec < 0 ? 6 : spec.prec);
      tmp.assign(buf, r.ptr);
      break;
    case 'e':
    case 'E':
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, spec.prec < 0 ? 6 : spec.prec);
      tmp.assign(buf, r.ptr);
      break;
    case 'g':
    case 'G':
      // %g with a precision gives that many significant digits. Without one, and for %v, the
      // shortest text that reads back the same value is used.
      if (spec.prec >= 0) {
        r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, spec.prec);
        tmp.assign(buf, r.ptr);
      } else {
        AppendShortestDouble(tmp, d);
      }
      break;
    default:
      AppendShortestDouble(tmp, d);
      break;
  }
  // to_chars never writes +, so it is added here; negative values already carry their '-'.
  if (spec.plus && d >= 0) tmp.insert(tmp.begin(), '+');
  // Zeros go after any sign: %08.2f of -3.5 turns -3.50 into -0003.50, which then already fills
  // the width in AppendPadded.
  if (spec.zero && !spec.minus && spec.width > 0 && static_cast<size_t>(spec.width) > tmp.size()) {
    size_t at = (tmp[0] == '-' || tmp[0] == '+') ? 1 : 0;
    tmp.insert(at, static_cast<size_t>(spec.width) - tmp.size(), '0');
  }
  AppendPadded(out, tmp, spec);
}

void BadVerb(std::string& out, const FmtArg& a, const FmtSpec& spec);

// Dispatches on the argument kind, then on the verb. Any pair not listed goes to BadVerb.
void FormatArg(std::string& out, const FmtArg& a, const FmtSpec& spec) {
  const char verb = spec.verb;
  switch (a.kind) {
    case FmtArg::Kind::Nil:
      if (verb == 'v' || verb == 's') {
        AppendPadded(out, "<nil>", spec);
      } else {
        BadVerb(out, a, spec);
      }
      return;
    case FmtArg::Kind::Bool:
      if (verb == 't' || verb == 'v') {
        AppendPadded(out, a.b ? "true" : "false", spec);
      } else {
        BadVerb(out, a, spec);
      }
      return;
    case FmtArg::Kind::Int:
      switch (verb) {
        case 'd':
        case 'v':
          AppendInt(out, a.i, spec, 10, false);
          return;
        case 'x':
          AppendInt(out, a.i, spec, 16, false);
          return;
        case 'X':
          AppendInt(out, a.i, spec, 16, true);
          return;
        case 'o':
          AppendInt(out, a.i, spec, 8, false);
          return;
        case 'b':
          AppendInt(out, a.i, spec, 2, false);
          return;
        // %c writes the integer as a UTF-8 code point, so 0xE9 becomes C3 A9 (0xC0|3, then
        // 0x80|0x29).
        case 'c': {
          std::string s;
          uint32_t cp = static_cast<uint32_t>(a.i);
          if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
          } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            // Code points from 0x10000 take four bytes, and bits above 21 are masked off by &
            // 0x07.
            s.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          }
          AppendPadded(out, s, spec);
          return;
        }
        case 'e':
        case 'f':
        case 'g':
          BadVerb(out, a, spec);
          return;
        default:
          BadVerb(out, a, spec);
          return;
      }
    case FmtArg::Kind::Uint:
      switch (verb) {
        case 'd':
        case 'v':
          AppendUint(out, a.u, spec, 10, false);
          return;
        case 'x':
          AppendUint(out, a.u, spec, 16, false);
          return;
        case 'X':
          AppendUint(out, a.u, spec, 16, true);
          return;
        default:
          BadVerb(out, a, spec);
          return;
      }
    case FmtArg::Kind::Double:
      switch (verb) {
        case 'v':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
          AppendFloat(out, a.d, spec, verb);
          return;
        default:
          BadVerb(out, a, spec);
          return;
      }
    case FmtArg::Kind::Str:
      if (verb == 's' || verb == 'v' || verb == 'q' || verb == 'x' || verb == 'X') {
        FormatString(out, std::string_view(a.s.p, a.s.n), spec);
      } else {
        BadVerb(out, a, spec);
      }
      return;
    // Custom values receive the full spec and decide for themselves which verbs they accept.
    case FmtArg::Kind::Custom:
      a.c.fn(out, a.c.obj, spec);
      return;
  }
}

// Writes %!verb(type=value), with the value re-formatted under a default FmtSpec. A nil argument
// gives %!verb(<nil>).
void BadVerb(std::string& out, const FmtArg& a, const FmtSpec& spec) {
  out.append("%!");
  out.push_back(spec.verb);
  out.push_back('(');
  if (a.kind == FmtArg::Kind::Nil) {
    out.append("<nil>");
  } else {
    out.append(ArgTypeName(a));
    out.push_back('=');
    FmtSpec v;
    FormatArg(out, a, v);
  }
  out.push_back(')');
}

}  // namespace

// The public entry for one argument, so types such as FlexInt format under the same rules.
void FormatOne(std::string& out, const FmtArg& arg, const FmtSpec& spec) { FormatArg(out, arg, spec); }

// Pads to spec.width with spaces on the left, spaces on the right under minus, or zeros on the
// left under the 0 flag. A width of zero or less means no padding, and text already at the width
// is appended unchanged.
void AppendPadded(std::string& out, std::string_view s, const FmtSpec& spec) {
  if (spec.width <= 0) {
    out.append(s);
    return;
  }
  // Width counts characters, not bytes.
  size_t chars = 0;
  // Counts bytes that are not UTF-8 continuation bytes, so é (C3 A9) counts as one character.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  size_t w = static_cast<size_t>(spec.width);
  if (chars >= w) {
    out.append(s);
    return;
  }
  if (spec.minus) {
    out.append(s);
    out.append(w - chars, ' ');
  } else {
    out.append(w - chars, spec.zero ? '0' : ' ');
    out.append(s);
  }
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        case '\\': out.append("\\\\"); break;
        case '"': out.append("\\\""); break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out.append("\\x");
            out.push_back(kHexLower[c >> 4]);
            out.push_back(kHexLower[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: copy when valid, else escape the byte.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The lead byte sets the sequence length. The sequence must fit in s and each following byte
    // must be a continuation byte, so C3 28 yields \xc3 and then a copied (.
    bool valid = len > 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (valid) {
      uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      // Overlong forms, surrogates and values past 0x10FFFF are rejected, so C0 80, which decodes
      // to 0 in two bytes, is escaped byte by byte.
      bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
      if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
      if (valid && (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || (cp >= 0x80 && cp < 0xA0))) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u%04x", cp);
        out.append(buf);
        i += len;
        continue;
      }
    }
    if (valid) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only the lead byte is escaped and scanning resumes at the next byte, so later valid
      // characters are still copied.
      out.append("\\x");
      out.push_back(kHexLower[c >> 4]);
      out.push_back(kHexLower[c & 15]);
      ++i;
    }
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

// Writes the shortest text that reads back as d. Exponents below -4 or from 6 on use exponent form
// and others use fixed form, so 1234567.0 gives 1.234567e+06 and 0.5 gives 0.5.
void AppendShortestDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(d)) {
    out.append(d > 0 ? "+Inf" : "-Inf");
    return;
  }
  // Zero is written directly, and the sign bit keeps -0 apart from 0.
  if (d == 0) {
    out.append(std::signbit(d) ? "-0" : "0");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t epos = sci.find('e');
  int exp = 0;
  // from_chars rejects a leading +, so it is skipped, while e-05 parses with its minus as -5.
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // The %v form of a floating-point number: exponent form below 1e-4 and from 1e6 on.
  if (exp < -4 || exp >= 6) {
    out.append(sci);
    return;
  }
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// %s and %v pad the text and cut it to the precision in bytes, so %.2s of hello gives he. %#v and
// %q quote, and %x and %X give two hex digits per byte, so hi gives 6869. Other verbs write
// nothing.
void FormatString(std::string& out, std::string_view s, const FmtSpec& spec) {
  switch (spec.verb) {
    case 's':
    case 'v':
      if (spec.sharp && spec.verb == 'v') {
        AppendQuoted(out, s);
        return;
      }
      if (spec.prec >= 0 && static_cast<size_t>(spec.prec) < s.size()) s = s.substr(0, static_cast<size_t>(spec.prec));
      AppendPadded(out, s, spec);
      return;
    // The text is quoted before padding, so the width counts the quotes too.
    case 'q': {
      std::string q;
      AppendQuoted(q, s);
      AppendPadded(out, q, spec);
      return;
    }
    case 'x':
    case 'X': {
      const char* digits = spec.verb == 'x' ? kHexLower : kHexUpper;
      std::string h;
      for (unsigned char c : s) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
      }
      AppendPadded(out, h, spec);
      return;
    }
    default:
      return;
  }
}

// Counts every % byte, so %% counts as two.
size_t CountPercent(std::string_view format) {
  size_t n = 0;
  for (char c : format) n += c == '%';
  return n;
}

// Walks the format once, copying literal runs and consuming arguments in order. Each directive is
// % followed by flags, a width (digits or *), an optional .precision (digits or *) and a verb.
void FormatTo(std::string& out, std::string_view format, const FmtArg* args, size_t n) {
  size_t argi = 0;
  const size_t len = format.size();
  const char* f = format.data();
  size_t i = 0;
  while (i < len) {
    const char* pct = static_cast<const char*>(std::memchr(f + i, '%', len - i));
    if (pct == nullptr) {
      out.append(f + i, len - i);
      break;
    }
    size_t at = static_cast<size_t>(pct - f);
    out.append(f + i, at - i);
    i = at + 1;
    // A lone % at the end has no verb, so output ends with %!(NOVERB).
    if (i >= len) {
      out.append("%!(NOVERB)");
      break;
    }
    // Each directive starts from a fresh spec, and flags may repeat in any order.
    FmtSpec spec;
    // Flags.
    for (; i < len; ++i) {
      char c = f[i];
      if (c == '+') {
        spec.plus = true;
      } else if (c == '-') {
        spec.minus = true;
      } else if (c == '#') {
        spec.sharp = true;
      } else if (c == '0') {
        spec.zero = true;
      } else if (c == ' ') {
        spec.space = true;
      } else {
        break;
      }
    }
    // Width.
    if (i < len && f[i] == '*') {
      // * takes the width from the next argument and consumes it even when it is not an Int; then
      // the width stays unset. A negative width left-justifies, so %*d with -5 and 42 gives 42 and
      // three spaces.
      ++i;
      if (argi < n && args[argi].kind == FmtArg::Kind::Int) {
        spec.width = static_cast<int>(args[argi].i);
        if (spec.width < 0) {
          spec.minus = true;
          spec.width = -spec.width;
        }
      }
      ++argi;
    } else {
      // A width of -1 means none. Digits are capped at 100000 so a long digit run cannot overflow
      // int.
      int w = -1;
      while (i < len && f[i] >= '0' && f[i] <= '9') {
        w = (w < 0 ? 0 : w) * 10 + (f[i] - '0');
        if (w > 100000) w = 100000;
        ++i;
      }
      spec.width = w;
    }
    // Precision.
    if (i < len && f[i] == '.') {
      // A . with no digits sets precision 0, so %.s prints none of its text.
      ++i;
      // A * precision likewise consumes its argument, and a non-Int argument leaves the precision
      // unchanged.
      if (i < len && f[i] == '*') {
        ++i;
        if (argi < n && args[argi].kind == FmtArg::Kind::Int) spec.prec = static_cast<int>(args[argi].i);
        ++argi;
      } else {
        int p = 0;
        while (i < len && f[i] >= '0' && f[i] <= '9') {
          p = p * 10 + (f[i] - '0');
          if (p > 100000) p = 100000;
          ++i;
        }
        spec.prec = p;
      }
    }
    // Flags, width or precision with no verb after them end the output with %!(NOVERB).
    if (i >= len) {
      out.append("%!(NOVERB)");
      break;
    }
    spec.verb = f[i++];
    // %% writes one % and consumes no argument, even with flags or a width in between.
    if (spec.verb == '%') {
      out.push_back('%');
      continue;
    }
    // A directive past the last argument writes %!verb(MISSING) and scanning continues.
    if (argi >= n) {
      out.append("%!");
      out.push_back(spec.verb);
      out.append("(MISSING)");
      continue;
    }
    FormatArg(out, args[argi++], spec);
  }
  // Unused arguments are listed after the output, each as type=value under a default spec and
  // separated by commas.
  if (argi < n) {
    out.append("%!(EXTRA ");
    for (size_t k = argi; k < n; ++k) {
      if (k > argi) out.append(", ");
      out.append(ArgTypeName(args[k]));
      out.push_back('=');
      FormatArg(out, args[k], FmtSpec{});
    }
    out.push_back(')');
  }
}

}  // namespace tes::core
