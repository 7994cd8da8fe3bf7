/*
 * Converts tenant records and their authorization settings to and from JSON, keeping the messaging
 * and contact configurations as verbatim JSON text. Reading decodes into a fresh record and
 * assigns it only when every field succeeded, so a failed read leaves the target untouched.
 * Writing passes each verbatim value through WriteRawJSON. Text already in the writer's compact,
 * HTML-safe form goes out unchanged; other text is rewritten by AppendWriterForm. Both scanners
 * share the kRaw byte table and the Utf8Len check. The text forms show a marker instead of the
 * password and only a byte count for each verbatim value.
 */
#include "tesclient/tenant.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"
#include "errors/sentinels.hpp"

namespace tes::tesclient {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when not valid.
size_t Utf8Len(std::string_view s, size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. A
  // continuation byte, or any byte from 0xF8 up, gives 0. The size check stops a sequence cut off
  // at the end of the view from being read past its end.
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // The lead byte's payload bits start the code point, and each continuation byte adds six more
  // bits. For example, C3 A9 gives (0x03<<6)|0x29 = 0xE9.
  cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Overlong encodings are refused. For example, C0 80 decodes to 0, which is below the two-byte
  // minimum of 0x80.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  // Surrogate halves and values above U+10FFFF are not valid code points in UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Bytes that need a closer look: white space (outside strings), quote, backslash, the
// HTML-sensitive characters and every byte of a multi-byte sequence.
struct RawTable {
  // One flag per byte value. A set flag takes the scanners off their copy-through fast path. The
  // constexpr constructor builds the table at compile time.
  uint8_t t[256];
  constexpr RawTable() : t{} {
    for (int c = 0; c < 256; ++c) {
      t[c] = (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\' || c == '<' || c == '>' ||
              c == '&' || c >= 0x80)
                 ? 1
                 : 0;
    }
  }
};
constexpr RawTable kRaw;

// True when the valid JSON text raw already has the writer's compact, HTML-safe form.
bool IsWriterForm(std::string_view raw) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  bool in_string = false;
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (!kRaw.t[c]) {
      ++i;
      continue;
    }
    if (c == '"') {
      // A quote toggles the string state. Escaped quotes never reach this branch, because the
      // backslash case steps over them.
      in_string = !in_string;
      ++i;
    } else if (c == '\\') {
      i += 2;  // only inside strings in valid JSON; the escaped character stays as it is
    } else if (c >= 0x80) {
      uint32_t cp = 0;
      size_t len = Utf8Len(raw, i, cp);
      // Invalid UTF-8, or a raw U+2028 or U+2029, would be rewritten by AppendWriterForm, so the
      // text is not yet in the writer's form.
      if (len == 0 || cp == 0x2028 || cp == 0x2029) return false;
      i += len;
    } else if (c == '<' || c == '>' || c == '&') {
      return false;  // only inside strings in valid JSON
    } else {
      if (!in_string) return false;  // white space between tokens
      ++i;
    }
  }
  return true;
}

void AppendU(std::string& out, uint32_t cp) {
  char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
  out.append(buf, 6);
}

// Appends the valid JSON text raw in the writer's form: white space between tokens dropped,
// "<", ">", "&", U+2028 and U+2029 escaped inside strings, bytes that are not UTF-8 written
// as U+FFFD. Escapes already present stay as they are.
void AppendWriterForm(std::string& out, std::string_view raw) {
  const size_t n = raw.size();
  bool in_string = false;
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (!kRaw.t[c]) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
      out.push_back('"');
      ++i;
    } else if (c == '\\') {
      // The backslash and the byte after it are copied together, so an escaped quote never flips
      // in_string.
      out.append(raw.substr(i, 2));
      i += 2;
    } else if (c >= 0x80) {
      uint32_t cp = 0;
      size_t len = Utf8Len(raw, i, cp);
      if (len == 0) {
        // Only the byte that failed is replaced, and the scan resumes at the next byte. A stray
        // continuation byte also fails Utf8Len, so a broken sequence of n bytes gives up to n
        // U+FFFD characters. For example, a lone \xff becomes EF BF BD.
        out.append("\xEF\xBF\xBD");
        ++i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        AppendU(out, cp);
        i += len;
      } else {
        out.append(raw.substr(i, len));
        i += len;
      }
    } else if (c == '<' || c == '>' || c == '&') {
      AppendU(out, c);
      ++i;
    } else {
      // Outside strings this byte is white space between tokens, so it is dropped.
      if (in_string) out.push_back(static_cast<char>(c));
      ++i;
    }
  }
}


}  // namespace

// Empty text stands for an absent value and is written as null. Text that is not JSON is also
// written as null, so the surrounding document stays valid, and its validation error is returned.
core::Err WriteRawJSON(core::JsonWriter& w, std::string_view raw) {
  if (raw.empty()) {
    w.Null();
    return core::Err();
  }
  if (core::Err err = core::ValidateJSON(raw)) {
    w.Null();
    return err;
  }
  // Leading and trailing white space is trimmed first, because IsWriterForm rejects white space
  // outside strings. Without the trim, every padded value would take the slower rewrite.
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == '\t' || raw[b] == '\n' || raw[b] == '\r')) ++b;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t' || raw[e - 1] == '\n' || raw[e - 1] == '\r')) --e;
  raw = raw.substr(b, e - b);
  // Fast path: text that already has the writer's form is written as it is, with no rewrite.
  if (IsWriterForm(raw)) {
    w.Raw(raw);
    return core::Err();
  }
  w.Raw("");
  // The rewritten value is appended straight to the writer's output buffer.
  AppendWriterForm(w.out(), raw);
  return core::Err();
}

// ---------------------------------------------------------------- TenantAuth

void TenantAuth::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("type", Type);
  // Username and password are left out when empty. For example, a record whose type is "none"
  // writes only {"type":"none"}.
  if (!Username.empty()) w.Field("username", Username);
  if (!Password.empty()) w.Field("password", Password);
  w.EndObject();
}

core::Result<std::string> TenantAuth::MarshalJSON() const { return core::ToJSON(*this); }

core::Err TenantAuth::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  // A parse failure is wrapped as a JSONUnmarshalError before the record is touched.
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err TenantAuth::UnmarshalJSON(const core::JsonValue& v) {
  // Null leaves the record as it is. A value that is not an object is wrapped as a
  // JSONUnmarshalError.
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "tesclient.TenantAuth"));
  // Fields are decoded into a fresh record. *this is replaced only when all three decoded without
  // error, so a failure leaves it unchanged.
  TenantAuth in;
  core::Err first;
  auto f = core::FindFields<3>(v, {"type", "username", "password"});
  core::DecodeFound(f[0], in.Type, first);
  core::DecodeFound(f[1], in.Username, first);
  core::DecodeFound(f[2], in.Password, first);
  if (first) return errors::JSONUnmarshalError.Wrap(first);
  *this = std::move(in);
  return core::Err();
}

void TenantAuth::Format(std::string& out, const core::FmtSpec& spec) const {
  // The password is shown as a fixed marker, or as empty text when there is none, so its length
  // never shows either.
  std::string password = Password.empty() ? "" : "[REDACTED]";
  std::string text;
  // The # flag gives a form that names the type and its fields, with the values quoted by %q.
  // Other flags give the bare values separated by spaces.
  if (spec.sharp) {
    core::Appendf(text, "tesclient.TenantAuth{Type:%q, Username:%q, Password:%q}", Type, Username, password);
  } else {
    core::Appendf(text, "{%s %s %s}", Type, Username, password);
  }
  // The assembled text is written as a plain string, so width and precision still apply. The # and
  // + flags are cleared so they do not act a second time on the text already built.
  core::FmtSpec plain = spec;
  plain.sharp = false;
  plain.plus = false;
  core::FormatString(out, text, plain);
}

// ---------------------------------------------------------------- Tenant

core::Err Tenant::Write(core::JsonWriter& w) const {
  // All keys are written in every case except "commander", which is written only when one is
  // present.
  w.BeginObject();
  w.Field("id", ID);
  w.Field("name", Name);
  w.Key("messaging");
  // Both verbatim values are written before any error is returned, so the object is always closed
  // and the output stays valid JSON. When both fail, the messaging error is the one returned.
  core::Err messaging = WriteRawJSON(w, Messaging.text);
  w.Key("contact");
  core::Err contact = WriteRawJSON(w, Contact.text);
  if (Commander) w.Field("commander", *Commander);
  w.Field("auth", Authorization);
  w.EndObject();
  if (messaging) return errors::JSONMarshalError.Wrap(messaging);
  if (contact) return errors::JSONMarshalError.Wrap(contact);
  return core::Err();
}

core::Result<std::string> Tenant::MarshalJSON() const {
  std::string out;
  core::JsonWriter w(out);
  // Unlike WriteJSON, which drops the error, this returns an error whenever a verbatim value was
  // not JSON, and no text.
  if (core::Err err = Write(w)) return err;
  return out;
}

core::Err Tenant::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err Tenant::UnmarshalJSON(const core::JsonValue& v) {
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "tesclient.Tenant"));
  // The id text is kept apart and parsed as a UUID only after every other field has decoded.
  Tenant in;
  core::Err first;
  std::string id;
  auto f = core::FindFields<6>(v, {"id", "name", "messaging", "contact", "commander", "auth"});
  core::DecodeFound(f[0], id, first);
  core::DecodeFound(f[1], in.Name, first);
  // Kept verbatim; null is the same as absent.
  if (f[2].valid() && !f[2].IsNull()) in.Messaging.text = std::string(f[2].Raw());
  if (f[3].valid() && !f[3].IsNull()) in.Contact.text = std::string(f[3].Raw());
  // A commander is allocated only for a non-null value. Its decode error is kept only if no
  // earlier field failed.
  if (f[4].valid() && !f[4].IsNull()) {
    in.Commander.emplace();
    if (core::Err err = in.Commander->UnmarshalJSON(f[4]); err && !first) first = err;
  }
  // An explicit null "auth" reaches TenantAuth::UnmarshalJSON, which returns early, so the fresh
  // default stays in place.
  if (f[5].valid()) {
    if (core::Err err = in.Authorization.UnmarshalJSON(f[5]); err && !first) first = err;
  }
  if (first) return errors::JSONUnmarshalError.Wrap(first);
  // An empty or absent id leaves the nil UUID. Malformed text, such as "zz", fails the read.
  if (!id.empty()) {
    auto parsed = core::UUID::Parse(id);
    if (!parsed) return errors::JSONUnmarshalError.Wrap(parsed.err());
    in.ID = *parsed;
  }
  *this = std::move(in);
  return core::Err();
}

void Tenant::Format(std::string& out, const core::FmtSpec& spec) const {
  // The verbatim configurations may hold channel tokens: text forms give their size only.
  auto sized = [](const core::RawJSON& raw) {
    // For example, a 12-byte configuration is shown as "[12 bytes]", and an absent one as null.
    return raw.text.empty() ? std::string("null") : core::Sprintf("[%d bytes]", raw.text.size());
  };
  std::string text;
  if (spec.sharp) {
    core::Appendf(text, "tesclient.Tenant{ID:%q, Name:%q, Messaging:%s, Contact:%s, Commander:", ID.String(), Name,
                  sized(Messaging), sized(Contact));
    if (Commander) {
      core::Appendf(text, "%#v", *Commander);
    } else {
      text.append("nil");
    }
    core::Appendf(text, ", Authorization:%#v}", Authorization);
  } else {
    core::Appendf(text, "{%s %s %s %s ", ID.String(), Name, sized(Messaging), sized(Contact));
    if (Commander) {
      core::Appendf(text, "%v", *Commander);
    } else {
      text.append("<nil>");
    }
    core::Appendf(text, " %v}", Authorization);
  }
  // The # and + flags are cleared for the same reason as in TenantAuth::Format.
  core::FmtSpec plain = spec;
  plain.sharp = false;
  plain.plus = false;
  core::FormatString(out, text, plain);
}

}  // namespace tes::tesclient
