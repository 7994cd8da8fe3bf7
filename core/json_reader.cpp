/*
 * Reads JSON text into a flat tape of nodes held by JsonDoc, one node per value and per member
 * key, and decodes taped values into strings, booleans, integers and doubles. Parser walks the
 * text with an explicit stack of open containers instead of recursion, pushing a node when a value
 * begins; Close then sets a container's end and its next, the slot just past everything taped
 * inside it, so siblings are reached by jumping next. Depth limits let it tape only outer levels:
 * the container at that depth becomes a deferred node holding only its extent, optionally left
 * unchecked until read. JsonValue methods look up keys, unescape strings and decode over that
 * tape.
 */
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json.hpp"
#include "core/json_fields.hpp"

namespace tes::core {

namespace {

// Bounds the stack of open containers, so very deep nesting fails with "exceeded max depth"
// instead of growing the stack without limit.
constexpr size_t kMaxDepth = 10000;

// Renders a byte for error messages in single quotes: printable ASCII as itself (only the single
// quote gets a backslash), five common controls as escapes, anything else as \x and two hex
// digits, e.g. byte 0x01 gives '\x01'.
std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string s;
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) {
    s = "'";
    s.push_back(c);
    s.push_back('\'');
    return s;
  }
  switch (c) {
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    default: break;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
  return buf;
}

Err SyntaxError(std::string msg) { return MakeError("json.SyntaxError", std::move(msg)); }
// Messages take the form "invalid character 'x' <context>", which the tests compare word for word,
// so the context strings passed below are part of the output.
Err Unexpected(char c, const char* context) {
  return SyntaxError("invalid character " + QuoteChar(c) + " " + context);
}
Err EndOfInput() { return SyntaxError("unexpected end of JSON input"); }

// 1 for the bytes that end a plain run inside a string: controls, quote, backslash and
// the bytes of multi-byte sequences (checked for valid UTF-8).
struct StringTable {
  uint8_t t[256];
  // Built at compile time, so the byte-by-byte tail of SkipPlain costs one table lookup per byte.
  constexpr StringTable() : t{} {
    for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? 1 : 0;
  }
};
constexpr StringTable kStr;

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Len(const char* s, size_t n, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte fixes the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4;
  // continuation bytes and 0xF8 upward give 0.
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > n) return 0;
  uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Overlong forms are refused: C0 AF decodes to 0x2F, below 0x80, so it gives 0 and each of its
  // bytes later reads as U+FFFD.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  // Code points past U+10FFFF and surrogates are not valid either; ED A0 80 decodes to 0xD800 and
  // is refused.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes cp in one to four bytes; its caller here passes at most 0x10FFFF and never a lone
// surrogate, since those become U+FFFD first.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Values nested deeper than `keep` are checked but not put on the tape; a container at depth
// `keep` is taped as a deferred node (its extent only). A negative `keep` tapes nothing.
class Parser {
 public:
  // Index returned by Push and kept in frames for values that are not put on the tape.
  static constexpr uint32_t kNone = UINT32_MAX;

  // nodes may be null only with a negative keep, as ValidateJSON passes, because Push then returns
  // before touching it and every other use is guarded by a depth or kNone check.
  Parser(std::string_view text, std::vector<JsonDoc::Node>* nodes, int64_t keep = INT64_MAX, bool skip = false)
      : s_(text.data()), n_(text.size()), nodes_(nodes), keep_(keep), skip_(skip) {}

  // Reads the one value of the text (surrounded by white space only); with `at`, reads the
  // value that begins there (after white space) and leaves `at` just past it.
  Err Run(size_t* at = nullptr) {
    // Offsets are stored as uint32_t, so longer texts are refused before any offset could wrap.
    if (n_ > UINT32_MAX - 2) return SyntaxError("JSON input too large");
    // Starting mid-text lets ParseViewAt read one value of a sequence at a time.
    size_t i = at != nullptr ? *at : 0;
    for (;;) {
      // A value is expected at i.
      SkipSpace(i);
      if (i >= n_) return EndOfInput();
      char c = s_[i];
      if (c == '{' || c == '[') {
        if (stack_.size() >= kMaxDepth) return SyntaxError("exceeded max depth");
        uint32_t idx = Push(c == '{' ? JsonType::Object : JsonType::Array, i, i + 1);
        // stack_.size() here is the new container's depth: 0 for the root, so keep 0 defers the
        // root itself and keep 1 defers its direct children, as the shallow test shows with
        // "list".
        if (idx != kNone && static_cast<int64_t>(stack_.size()) == keep_) {
          auto& node = (*nodes_)[idx];
          node.deferred = true;
          // With CheckWhenRead, brackets are only matched, size gets the part count from
          // SkipContainer, and the container is never pushed on the stack, so control continues as
          // after a scalar.
          if (skip_) {
            // Only the extent is found here; the contents are checked when they are read.
            node.checked = false;
            if (!SkipContainer(i, node.size)) return EndOfInput();
            node.end = static_cast<uint32_t>(i);
            goto after_value;
          }
        }
        // Otherwise the container stays open; a deferred one is still read in full, so its
        // contents are checked, but Push tapes none of them because the stack is now deeper than
        // keep.
        stack_.push_back(Frame{idx, c == '{'});
        ++i;
        SkipSpace(i);
        if (i >= n_) return EndOfInput();
        // An empty container closes at once; otherwise an object needs its first key and colon
        // before the loop comes back for the value.
        if (c == '{') {
          if (s_[i] == '}') {
            Close(i);
            ++i;
            goto after_value;
          }
          if (Err err = Key(i)) return err;
          continue;
        }
        if (s_[i] == ']') {
          Close(i);
          ++i;
          goto after_value;
        }
        continue;
      }
      if (Err err = Scalar(i)) return err;
    // Reached after each complete value: this loop closes every container that ends here, then
    // either finishes or reads a comma and returns to the outer loop for the next value.
    after_value:
      for (;;) {
        if (stack_.empty()) {
          // ParseViewAt mode stops right after the value and reports where, leaving any trailing
          // text for the next call.
          if (at != nullptr) {
            *at = i;
            return Err();
          }
          SkipSpace(i);
          if (i < n_) return Unexpected(s_[i], "after top-level value");
          return Err();
        }
        const Frame& top = stack_.back();
        // A deferred container counts its parts too, so that its size is known.
        if (static_cast<int64_t>(stack_.size()) - 1 <= keep_) (*nodes_)[top.node].size++;
        SkipSpace(i);
        if (i >= n_) return EndOfInput();
        char d = s_[i];
        if (top.object) {
          if (d == ',') {
            ++i;
            SkipSpace(i);
            if (i >= n_) return EndOfInput();
            if (Err err = Key(i)) return err;
            break;
          }
          if (d == '}') {
            Close(i);
            ++i;
            // Re-entering this loop lets the container just closed count as a finished value of
            // its parent.
            continue;
          }
          return Unexpected(d, "after object key:value pair");
        }
        if (d == ',') {
          ++i;
          // Leaving for the outer loop, which expects the next element.
          break;
        }
        if (d == ']') {
          Close(i);
          ++i;
          continue;
        }
        return Unexpected(d, "after array element");
      }
    }
  }

 private:
  struct Frame {
    uint32_t node;  // kNone when the container is not taped
    bool object;
  };

  // Tapes a value only at depth at most keep; next starts at idx + 1, which is right for a leaf,
  // and Close moves it past the children of a container; size starts at zero.
  uint32_t Push(JsonType t, size_t begin, size_t end) {
    if (static_cast<int64_t>(stack_.size()) > keep_) return kNone;
    uint32_t idx = static_cast<uint32_t>(nodes_->size());
    nodes_->push_back(
        JsonDoc::Node{t, false, false, true, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), idx + 1, 0});
    return idx;
  }
  // From the bracket at i, moves i just past the bracket that closes it, looking only at
  // strings and brackets, and counts the parts (the commas at its own level, plus one).
  // False when the text ends first.
  bool SkipContainer(size_t& i, uint32_t& parts) {
    ++i;
    SkipSpace(i);
    if (i >= n_) return false;
    // An empty container has zero parts; anything else has at least one, e.g. [1,[2,3],4] counts
    // its two top-level commas plus one, giving 3, while the inner comma is at depth 2 and
    // ignored.
    parts = (s_[i] == ']' || s_[i] == '}') ? 0 : 1;
    size_t depth = 1;
    for (; i < n_; ++i) {
      char c = s_[i];
      // Strings are skipped whole so brackets and commas inside them do not count; a backslash
      // skips the byte after it, so an escaped quote does not end the string.
      if (c == '"') {
        ++i;
        for (;;) {
          i = SkipPlain(i);
          if (i >= n_) return false;
          if (s_[i] == '"') break;
          i += s_[i] == '\\' ? 2 : 1;
        }
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) {
          ++i;
          return true;
        }
      } else if (c == ',' && depth == 1) {
        ++parts;
      }
    }
    return false;
  }

  // end points just past the closing bracket and next to the first slot after every node taped
  // inside, so a walk can jump over the whole container; an untaped container has nothing to
  // update.
  void Close(size_t i) {
    uint32_t top = stack_.back().node;
    stack_.pop_back();
    if (top == kNone) return;
    auto& node = (*nodes_)[top];
    node.end = static_cast<uint32_t>(i + 1);
    node.next = static_cast<uint32_t>(nodes_->size());
  }
  // The index of the first byte from j on that ends a plain run inside a string.
  size_t SkipPlain(size_t j) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a quote, a backslash, a control byte or a byte from 0x80
    // on (the signed compare against 0x20 catches those last two).
    while (j + 16 <= n_) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + j));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      // Each set mask bit marks a special byte and the lowest set bit is the first, e.g. mask
      // 0b100 means the byte at j + 2. The loop below finishes texts shorter than sixteen bytes,
      // and all texts without SSE2.
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) return j + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      j += 16;
    }
#endif
    while (j < n_ && !kStr.t[static_cast<unsigned char>(s_[j])]) ++j;
    return j;
  }

  void SkipSpace(size_t& i) const {
    while (i < n_ && IsSpace(s_[i])) ++i;
  }

  // A member key and its colon; leaves i at the member's value.
  Err Key(size_t& i) {
    if (s_[i] != '"') return Unexpected(s_[i], "looking for beginning of object key string");
    if (Err err = String(i)) return err;
    SkipSpace(i);
    if (i >= n_) return EndOfInput();
    if (s_[i] != ':') return Unexpected(s_[i], "after object key");
    ++i;
    return Err();
  }

  // Called with i on the opening quote. The node records the body between the quotes (begin after
  // the opening quote, end at the closing one), i ends past the closing quote, and escaped tells
  // StrView whether decoding is needed.
  Err String(size_t& i) {
    size_t begin = i + 1;
    size_t j = begin;
    bool escaped = false;
    for (;;) {
      j = SkipPlain(j);
      if (j >= n_) return EndOfInput();
      char c = s_[j];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Valid UTF-8 stays as it is; anything else is decoded as U+FFFD, so the string
        // is marked for decoding.
        size_t len = Utf8Len(s_, n_, j);
        if (len == 0) {
          // Bad bytes are not errors: marking the string makes decoding replace them, one byte at
          // a time.
          escaped = true;
          len = 1;
        }
        j += len;
        continue;
      }
      if (c == '\\') {
        escaped = true;
        if (j + 1 >= n_) return EndOfInput();
        char e = s_[j + 1];
        switch (e) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            j += 2;
            break;
          case 'u':
            // Only that four hex digits follow is checked here; pairing surrogates is left to
            // UnescapeJSONString.
            for (size_t k = 0; k < 4; ++k) {
              if (j + 2 + k >= n_) return EndOfInput();
              if (HexVal(s_[j + 2 + k]) < 0) return Unexpected(s_[j + 2 + k], "in \\u hexadecimal character escape");
            }
            j += 6;
            break;
          default:
            return Unexpected(e, "in string escape code");
        }
        continue;
      }
      // Any other byte SkipPlain stops at is a control below 0x20, which must be escaped in JSON.
      return Unexpected(c, "in string literal");
    }
    uint32_t idx = Push(JsonType::String, begin, j);
    if (idx != kNone) (*nodes_)[idx].escaped = escaped;
    i = j + 1;
    return Err();
  }

  // Scalar already matched the first letter, so comparison starts at k = 1; "trux" fails at k = 3
  // expecting 'e'. What follows the word is left to the caller, so in "truex" the 'x' fails as a
  // byte after the value.
  Err Literal(size_t& i, const char* word, JsonType t) {
    size_t len = std::strlen(word);
    for (size_t k = 1; k < len; ++k) {
      if (i + k >= n_) return EndOfInput();
      if (s_[i + k] != word[k]) {
        std::string ctx = std::string("in literal ") + word + " (expecting " + QuoteChar(word[k]) + ")";
        return Unexpected(s_[i + k], ctx.c_str());
      }
    }
    Push(t, i, i + len);
    i += len;
    return Err();
  }

  // Checks the number grammar and tapes the text only; conversion waits for Decode. A leading zero
  // takes no more digits, so in "01" the number ends after 0 and the 1 fails as the byte after the
  // value.
  Err Number(size_t& i) {
    size_t begin = i;
    size_t j = i;
    if (s_[j] == '-') {
      ++j;
      if (j >= n_) return EndOfInput();
      if (!IsDigit(s_[j])) return Unexpected(s_[j], "in numeric literal");
    }
    if (s_[j] == '0') {
      ++j;
    } else {
      while (j < n_ && IsDigit(s_[j])) ++j;
    }
    if (j < n_ && s_[j] == '.') {
      ++j;
      if (j >= n_) return EndOfInput();
      if (!IsDigit(s_[j])) return Unexpected(s_[j], "after decimal point in numeric literal");
      while (j < n_ && IsDigit(s_[j])) ++j;
    }
    if (j < n_ && (s_[j] == 'e' || s_[j] == 'E')) {
      ++j;
      if (j < n_ && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j >= n_) return EndOfInput();
      if (!IsDigit(s_[j])) return Unexpected(s_[j], "in exponent of numeric literal");
      while (j < n_ && IsDigit(s_[j])) ++j;
    }
    Push(JsonType::Number, begin, j);
    i = j;
    return Err();
  }

  // Dispatches on the first byte; the caller guarantees i is inside the text.
  Err Scalar(size_t& i) {
    char c = s_[i];
    switch (c) {
      case '"':
        return String(i);
      case 't':
        return Literal(i, "true", JsonType::True);
      case 'f':
        return Literal(i, "false", JsonType::False);
      case 'n':
        return Literal(i, "null", JsonType::Null);
      default:
        if (c == '-' || IsDigit(c)) return Number(i);
        return Unexpected(c, "looking for beginning of value");
    }
  }

  const char* s_;
  size_t n_;
  // Null when nothing is taped, with a negative keep.
  std::vector<JsonDoc::Node>* nodes_;
  // Deepest stack size that still gets nodes; deeper values are only checked.
  int64_t keep_;
  // Whether the container at depth keep is matched by brackets only, leaving its contents
  // unchecked.
  bool skip_;
  std::vector<Frame> stack_;
};

}  // namespace

// Type names for decode error messages; both boolean types read as "bool".
const char* JsonTypeName(JsonType t) {
  switch (t) {
    case JsonType::Null: return "null";
    case JsonType::False:
    case JsonType::True: return "bool";
    case JsonType::Number: return "number";
    case JsonType::String: return "string";
    case JsonType::Array: return "array";
    case JsonType::Object: return "object";
  }
  return "?";
}

// Parse keeps its own copy of the text, so the tape's offsets stay valid for the document's life;
// ParseView only borrows, so the caller's text must outlive the document and every value read from
// it.
Err JsonDoc::Parse(std::string text) {
  own_ = std::move(text);
  text_ = own_;
  return Run();
}

Err JsonDoc::ParseView(std::string_view text) {
  own_.clear();
  text_ = text;
  return Run();
}

// Tapes depth levels only; with CheckWhenRead the deferred containers are bracket-matched and
// marked unchecked.
Err JsonDoc::ParseViewShallow(std::string_view text, unsigned depth, Deferral how) {
  own_.clear();
  text_ = text;
  return Run(depth, how == Deferral::CheckWhenRead);
}

// True while some container skipped unchecked has not been parsed whole through Expanded.
bool JsonDoc::HasUncheckedParts() const {
  for (const auto& n : nodes_) {
    if (!n.checked) return true;
  }
  return false;
}

Err JsonDoc::ParseViewAt(std::string_view text, size_t& at) {
  own_.clear();
  text_ = text;
  nodes_.clear();  // keeps its room: a document reused for many small values allocates once
  Err err = Parser(text_, &nodes_).Run(&at);
  if (err) nodes_.clear();
  return err;
}

// keep INT64_MAX tapes everything; on failure the tape is emptied so no half-built tape can be
// walked.
Err JsonDoc::Run(int64_t keep, bool skip) {
  nodes_.clear();
  // A full tape holds about one node for every six bytes of a typical document.
  if (keep == INT64_MAX) nodes_.reserve(text_.size() / 6 + 4);
  Parser p(text_, &nodes_, keep, skip);
  Err err = p.Run();
  if (err) nodes_.clear();
  return err;
}

// keep -1 tapes nothing, so only the syntax is checked, failing with the same messages as a full
// parse.
Err ValidateJSON(std::string_view text) { return Parser(text, nullptr, -1).Run(); }

// Decodes a string body (the text between the quotes) into out, replacing invalid UTF-8 and
// unpaired surrogate escapes with U+FFFD; malformed escapes return a syntax error.
Err UnescapeJSONString(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    // Runs of plain ASCII are copied in one append rather than byte by byte.
    if (c != '\\' && static_cast<unsigned char>(c) < 0x80) {
      size_t j = i + 1;
      while (j < body.size() && body[j] != '\\' && static_cast<unsigned char>(body[j]) < 0x80) ++j;
      out.append(body.substr(i, j - i));
      i = j;
      continue;
    }
    if (c != '\\') {
      // Invalid UTF-8 reads as U+FFFD, one for each byte that starts no valid sequence.
      size_t len = Utf8Len(body.data(), body.size(), i);
      if (len == 0) {
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(body.substr(i, len));
        i += len;
      }
      continue;
    }
    if (i + 1 >= body.size()) return SyntaxError("unexpected end of JSON input");
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](size_t at, uint32_t& v) {
          if (at + 4 > body.size()) return false;
          v = 0;
          for (size_t k = 0; k < 4; ++k) {
            int h = HexVal(body[at + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(i, cp)) return SyntaxError("invalid \\u escape in string");
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          uint32_t lo = 0;
          if (i + 6 <= body.size() && body[i] == '\\' && body[i + 1] == 'u' && hex4(i + 2, lo) && lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        return SyntaxError(std::string("invalid character ") + QuoteChar(e) + " in string escape code");
    }
  }
  return Err();
}

// ---------------------------------------------------------------- JsonValue

JsonType JsonValue::type() const { return doc_ ? doc_->node(idx_).type : JsonType::Null; }

bool JsonValue::Deferred() const { return doc_ != nullptr && doc_->node(idx_).deferred; }

size_t JsonValue::SkipSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// Parses a deferred value's raw text into holder; the result points into holder's tape and the
// original document's text, so it lasts only while both do.
JsonValue Expanded(const JsonValue& v, JsonDoc& holder) {
  if (!v.Deferred()) return v;
  // Text not checked yet may fail here: the value then reads as missing and its document
  // keeps the part unchecked (HasUncheckedParts).
  if (holder.ParseView(v.Raw())) return JsonValue();
  // The whole text has now parsed cleanly, so the node no longer counts toward HasUncheckedParts.
  v.doc()->node(v.index()).checked = true;
  return holder.Root();
}

// String nodes store the body without quotes, so the raw text widens one byte each side: a body at
// 5..8 gives the 5 bytes from 4 through 8. A default JsonValue reads as null.
std::string_view JsonValue::Raw() const {
  if (!doc_) return "null";
  const auto& n = doc_->node(idx_);
  if (n.type == JsonType::String) return doc_->text().substr(n.begin - 1, n.end - n.begin + 2);
  return doc_->text().substr(n.begin, n.end - n.begin);
}

// When StrView decoded into tmp, tmp itself is returned; otherwise the view into the document is
// copied.
std::string JsonValue::Str() const {
  std::string tmp;
  std::string_view v = StrView(tmp);
  if (v.data() == tmp.data()) return tmp;
  return std::string(v);
}

// Returns a view into the document when the string needs no decoding, else decodes into tmp and
// views that, so the result lasts only while tmp and the document stay unchanged; non-strings give
// an empty view.
std::string_view JsonValue::StrView(std::string& tmp) const {
  if (!doc_) return {};
  const auto& n = doc_->node(idx_);
  if (n.type != JsonType::String) return {};
  std::string_view body = doc_->text().substr(n.begin, n.end - n.begin);
  if (!n.escaped) return body;
  (void)UnescapeJSONString(body, tmp);  // validated while parsing
  return tmp;
}

size_t JsonValue::Size() const { return doc_ ? doc_->node(idx_).size : 0; }

// Walks the members by next: the first key sits right after the object node, each key's next is
// its value, each value's next is the following key, and the object's next bounds the walk.
std::optional<JsonValue> JsonValue::FindExact(std::string_view key) const {
  std::optional<JsonValue> found;
  std::string tmp;
  uint32_t i = idx_ + 1;
  if (!doc_ || !IsObject()) return found;
  const uint32_t end = doc_->node(idx_).next;
  while (i < end) {
    JsonValue k(doc_, i);
    uint32_t vi = doc_->node(i).next;
    if (k.StrView(tmp) == key) found = JsonValue(doc_, vi);  // the last duplicate wins
    i = doc_->node(vi).next;
  }
  return found;
}

// A deferred object has nothing taped after it (its next is idx + 1), so lookups there find
// nothing until Expanded. For {"Name":"x","name":"y"}, "name" matches exactly and gives "y", while
// "NAME" falls back to the first folded match, "x".
std::optional<JsonValue> JsonValue::Find(std::string_view key) const {
  std::optional<JsonValue> exact;
  std::optional<JsonValue> folded;
  if (!doc_ || !IsObject()) return exact;
  std::string tmp;
  uint32_t i = idx_ + 1;
  const uint32_t end = doc_->node(idx_).next;
  while (i < end) {
    JsonValue k(doc_, i);
    uint32_t vi = doc_->node(i).next;
    std::string_view ks = k.StrView(tmp);
    if (ks == key) {
      exact = JsonValue(doc_, vi);
    } else if (!folded && EqualFoldASCII(ks, key)) {
      folded = JsonValue(doc_, vi);
    }
    i = doc_->node(vi).next;
  }
  return exact ? exact : folded;
}

std::vector<JsonValue::Member> JsonValue::Members() const {
  std::vector<Member> out;
  if (Deferred()) return out;  // values read in piecemeal would not outlive the walk
  ForEachMember([&](JsonValue k, JsonValue v) { out.push_back({k, v}); });
  return out;
}

std::vector<JsonValue> JsonValue::Elements() const {
  std::vector<JsonValue> out;
  if (Deferred()) return out;  // values read in piecemeal would not outlive the walk
  ForEachElement([&](JsonValue v) { out.push_back(v); });
  return out;
}

// ---------------------------------------------------------------- decoding

Err JsonTypeError(const JsonValue& found, std::string_view expected) {
  // Numbers carry their text, giving messages such as "cannot unmarshal number 1 into value of
  // type string".
  std::string what = JsonTypeName(found.type());
  if (found.IsNumber()) what += " " + std::string(found.Raw());
  return MakeError("json.UnmarshalTypeError",
                   "json: cannot unmarshal " + what + " into value of type " + std::string(expected));
}

// A JSON null leaves out unchanged and succeeds, as in every Decode here.
Err Decode(const JsonValue& v, std::string& out) {
  if (v.IsNull()) return Err();
  if (!v.IsString()) return JsonTypeError(v, "string");
  out = v.Str();
  return Err();
}

Err Decode(const JsonValue& v, bool& out) {
  if (v.IsNull()) return Err();
  if (!v.IsBool()) return JsonTypeError(v, "bool");
  out = v.Bool();
  return Err();
}

namespace {
// from_chars must consume the whole text, so 1.5 or 1e3 fail as type errors, as do values outside
// T, such as 3000000000 into int32 or -1 into uint32; out changes only on success.
template <class T>
Err DecodeInteger(const JsonValue& v, T& out, const char* name) {
  if (v.IsNull()) return Err();
  if (!v.IsNumber()) return JsonTypeError(v, name);
  std::string_view raw = v.Raw();
  T x{};
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), x);
  if (r.ec != std::errc() || r.ptr != raw.data() + raw.size()) return JsonTypeError(v, name);
  out = x;
  return Err();
}
}  // namespace

Err Decode(const JsonValue& v, int64_t& out) { return DecodeInteger(v, out, "int64"); }
Err Decode(const JsonValue& v, int32_t& out) { return DecodeInteger(v, out, "int32"); }
Err Decode(const JsonValue& v, uint64_t& out) { return DecodeInteger(v, out, "uint64"); }
Err Decode(const JsonValue& v, uint32_t& out) { return DecodeInteger(v, out, "uint32"); }

namespace {

// The common short numbers without the general conversion: at most 15 significant digits
// and a power of ten up to 22 are exact doubles, so one multiplication or division gives
// the correctly rounded value. False when the text needs the general path.
bool FastDouble(std::string_view raw, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  const size_t n = raw.size();
  bool neg = false;
  if (i < n && raw[i] == '-') {
    neg = true;
    ++i;
  }
  uint64_t mant = 0;
  int digits = 0;
  int scale = 0;  // decimal exponent applied to mant
  for (; i < n && raw[i] >= '0' && raw[i] <= '9'; ++i) {
    // Leading zeros are not significant, so 0.000001 counts one digit: mant 1, scale -6.
    if (digits > 0 || raw[i] != '0') ++digits;
    mant = mant * 10 + static_cast<uint64_t>(raw[i] - '0');
    // Fifteen digits stay below 2^53, so mant converts to a double exactly.
    if (digits > 15) return false;
  }
  if (i < n && raw[i] == '.') {
    for (++i; i < n && raw[i] >= '0' && raw[i] <= '9'; ++i) {
      if (digits > 0 || raw[i] != '0') ++digits;
      mant = mant * 10 + static_cast<uint64_t>(raw[i] - '0');
      --scale;
      if (digits > 15) return false;
    }
  }
  if (i < n && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (raw[i] == '+' || raw[i] == '-')) eneg = raw[i++] == '-';
    int e = 0;
    for (; i < n && raw[i] >= '0' && raw[i] <= '9'; ++i) {
      e = e * 10 + (raw[i] - '0');
      // Exponents over 100 take the general path; the bound also keeps e from overflowing.
      if (e > 100) return false;
    }
    scale += eneg ? -e : e;
  }
  // 1.5e3 gives mant 15 and scale -1 + 3 = 2, so 15 * 100 = 1500; 1e23 has scale 23 and falls to
  // from_chars.
  if (i != n || scale < -22 || scale > 22) return false;
  double d = static_cast<double>(mant);
  d = scale < 0 ? d / kPow10[-scale] : d * kPow10[scale];
  out = neg ? -d : d;
  return true;
}

}  // namespace

Err Decode(const JsonValue& v, double& out) {
  if (v.IsNull()) return Err();
  if (!v.IsNumber()) return JsonTypeError(v, "float64");
  std::string_view raw = v.Raw();
  if (FastDouble(raw, out)) return Err();
  double x = 0;
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), x);
  // An out-of-range text such as 1e400 makes from_chars fail, which reports here as a type error.
  if (r.ec != std::errc()) return JsonTypeError(v, "float64");
  out = x;
  return Err();
}

}  // namespace tes::core
