#pragma once
// JSON reading and writing shared by every record of the system.
//
// Writing: JsonWriter appends compact JSON to a text. Texts are escaped the HTML-safe way
// ("<", ">", "&" as \u003c, \u003e, \u0026; U+2028 and U+2029 as \u2028, \u2029); invalid
// UTF-8 becomes U+FFFD; mappings are written with their keys in ascending byte order.
//
// Reading: JsonDoc parses a text once into a flat tape; JsonValue is a cheap view of one
// value in it, giving its verbatim text (Raw), its decoded form, and for objects a key
// lookup that prefers an exact match and falls back to a match without regard to letter
// case. Records read what they know and ignore the rest. Decoded strings are valid UTF-8:
// invalid bytes and lone surrogate escapes read as U+FFFD.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/err.hpp"

namespace tes::core {

// ---------------------------------------------------------------- writing

class JsonWriter {
 public:
  JsonWriter() : out_(&own_) {}
  explicit JsonWriter(std::string& out) : out_(&out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject() { Sep(); out_->push_back('{'); first_ = true; }
  void EndObject() { out_->push_back('}'); first_ = false; }
  void BeginArray() { Sep(); out_->push_back('['); first_ = true; }
  void EndArray() { out_->push_back(']'); first_ = false; }
  void Key(std::string_view k) {
    Sep();
    AppendString(k);
    out_->push_back(':');
    after_key_ = true;
  }
  void String(std::string_view s) { Sep(); AppendString(s); }
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Double(double v);
  void Bool(bool b) { Sep(); out_->append(b ? "true" : "false"); }
  void Null() { Sep(); out_->append("null"); }
  // Verbatim JSON text; the caller vouches for it.
  void Raw(std::string_view json) { Sep(); out_->append(json); }

  template <class T>
  void Field(std::string_view key, const T& v);

  std::string& out() { return *out_; }
  std::string Take() { return std::move(*out_); }

  // Appends s as a JSON string (quotes included) with the escaping rules above.
  static void AppendEscaped(std::string& out, std::string_view s);

 private:
  void Sep() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_->push_back(',');
    }
    first_ = false;
  }
  void AppendString(std::string_view s) { AppendEscaped(*out_, s); }

  std::string own_;
  std::string* out_;
  bool first_ = true;
  bool after_key_ = false;
};

// Writes one value. Overloads cover the standard types; a type with a
// `void WriteJSON(JsonWriter&) const` member writes itself.
template <class T>
concept HasWriteJSON = requires(const T& v, JsonWriter& w) { v.WriteJSON(w); };

inline void WriteJSON(JsonWriter& w, std::string_view s) { w.String(s); }
inline void WriteJSON(JsonWriter& w, const std::string& s) { w.String(s); }
inline void WriteJSON(JsonWriter& w, const char* s) { w.String(s); }
inline void WriteJSON(JsonWriter& w, bool b) { w.Bool(b); }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void WriteJSON(JsonWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) {
    w.Int(v);
  } else {
    w.Uint(v);
  }
}
inline void WriteJSON(JsonWriter& w, double d) { w.Double(d); }
template <HasWriteJSON T>
void WriteJSON(JsonWriter& w, const T& v) { v.WriteJSON(w); }
template <class T>
void WriteJSON(JsonWriter& w, const std::vector<T>& v);
template <class T>
void WriteJSON(JsonWriter& w, const std::optional<T>& v);
template <class T>
void WriteJSON(JsonWriter& w, const std::map<std::string, T>& v);
template <class T>
void WriteJSON(JsonWriter& w, const std::shared_ptr<T>& v);

template <class T>
void WriteJSON(JsonWriter& w, const std::vector<T>& v) {
  w.BeginArray();
  for (const auto& e : v) WriteJSON(w, e);
  w.EndArray();
}
template <class T>
void WriteJSON(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    WriteJSON(w, *v);
  } else {
    w.Null();
  }
}
template <class T>
void WriteJSON(JsonWriter& w, const std::map<std::string, T>& v) {
  w.BeginObject();  // std::map keeps keys in ascending byte order
  for (const auto& [k, e] : v) {
    w.Key(k);
    WriteJSON(w, e);
  }
  w.EndObject();
}
template <class T>
void WriteJSON(JsonWriter& w, const std::shared_ptr<T>& v) {
  if (v) {
    WriteJSON(w, *v);
  } else {
    w.Null();
  }
}

template <class T>
void JsonWriter::Field(std::string_view key, const T& v) {
  Key(key);
  WriteJSON(*this, v);
}

// Marshals any writable value to a JSON text.
template <class T>
std::string ToJSON(const T& v) {
  JsonWriter w;
  WriteJSON(w, v);
  return w.Take();
}

// ---------------------------------------------------------------- reading

enum class JsonType : uint8_t { Null, False, True, Number, String, Array, Object };
const char* JsonTypeName(JsonType t);  // "null", "bool", "number", "string", "array", "object"

class JsonDoc;

class JsonValue {
 public:
  JsonValue() = default;
  JsonValue(const JsonDoc* doc, uint32_t idx) : doc_(doc), idx_(idx) {}

  bool valid() const { return doc_ != nullptr; }
  JsonType type() const;
  bool IsNull() const { return type() == JsonType::Null; }
  bool IsBool() const { return type() == JsonType::True || type() == JsonType::False; }
  bool IsNumber() const { return type() == JsonType::Number; }
  bool IsString() const { return type() == JsonType::String; }
  bool IsArray() const { return type() == JsonType::Array; }
  bool IsObject() const { return type() == JsonType::Object; }

  // The value's verbatim text in the document.
  std::string_view Raw() const;
  // The decoded text of a string value (empty for other kinds).
  std::string Str() const;
  // A view of a string value's text when it holds no escapes, else the decoded copy in tmp.
  std::string_view StrView(std::string& tmp) const;
  bool Bool() const { return type() == JsonType::True; }
  // Number of members or elements.
  size_t Size() const;
  // A container whose contents were checked but not read in (JsonDoc::ParseViewShallow).
  // ForEachElement and ForEachMember on it read its parts in whole, one at a time; the
  // values they hand over live only for the call. Size counts its parts; Find, Members and
  // Elements see it as empty: use Expanded to read it in whole. (The parts of a container
  // that is on the tape are handed over as they are, deferred or not, and live as long as
  // their document.)
  bool Deferred() const;

  // Object lookup: an exact key match first, then a match without regard to letter case.
  std::optional<JsonValue> Find(std::string_view key) const;
  // Exact key match only.
  std::optional<JsonValue> FindExact(std::string_view key) const;

  struct Member;
  // Members of an object in document order; elements of an array.
  std::vector<Member> Members() const;
  std::vector<JsonValue> Elements() const;

  template <class F>
  void ForEachMember(F&& f) const;  // f(JsonValue key, JsonValue value)
  template <class F>
  void ForEachElement(F&& f) const;  // f(JsonValue element)

  const JsonDoc* doc() const { return doc_; }
  uint32_t index() const { return idx_; }

 private:
  static size_t SkipSpace(std::string_view text, size_t at);

  const JsonDoc* doc_ = nullptr;
  uint32_t idx_ = 0;
};

struct JsonValue::Member {
  JsonValue key;
  JsonValue value;
};

class JsonDoc {
 public:
  struct Node {
    JsonType type;
    bool escaped;       // a string that needs decoding: backslash escapes or invalid UTF-8
    bool deferred;      // a container whose contents are not on the tape (ParseViewShallow)
    mutable bool checked;  // false for deferred contents not yet found well-formed
    uint32_t begin;     // start of the verbatim text (for strings: after the quote)
    uint32_t end;       // end of the verbatim text (for strings: before the quote)
    uint32_t next;      // index of the node after this value's subtree
    uint32_t size;      // members or elements
  };

  JsonDoc() = default;
  JsonDoc(const JsonDoc&) = delete;
  JsonDoc& operator=(const JsonDoc&) = delete;
  JsonDoc(JsonDoc&&) = default;
  JsonDoc& operator=(JsonDoc&&) = default;

  // Parses one JSON value (surrounded by white space only). The text is kept.
  Err Parse(std::string text);
  // Parses a text the caller keeps alive for the life of the document.
  Err ParseView(std::string_view text);
  // Like ParseView, for documents with long lists: the whole text is checked, but only the
  // values down to `depth` levels below the root are put on the tape, and containers at that
  // depth are kept as deferred values, read in piecemeal by ForEachElement and ForEachMember.
  // The tape thus stays small however long the lists are.
  // With Deferral::CheckWhenRead, the deferred contents are not checked here (only their
  // extent is found): each is checked as it is read in, and HasUncheckedParts tells whether
  // some were never read in whole or were found faulty. Only then does the text need a
  // full check (ValidateJSON); a reader that walks everything thus reads each byte once.
  enum class Deferral { CheckNow, CheckWhenRead };
  Err ParseViewShallow(std::string_view text, unsigned depth, Deferral how = Deferral::CheckNow);
  bool HasUncheckedParts() const;
  // Reads the one value that begins at `at` in text (after white space) and leaves `at` just
  // past it; what follows is not looked at. The text must outlive the document.
  Err ParseViewAt(std::string_view text, size_t& at);

  JsonValue Root() const { return JsonValue(this, 0); }
  const Node& node(uint32_t i) const { return nodes_[i]; }
  std::string_view text() const { return text_; }

 private:
  Err Run(int64_t keep = INT64_MAX, bool skip = false);
  std::string own_;
  std::string_view text_;
  std::vector<Node> nodes_;
};

// v itself, or, when v is deferred, v read in whole into holder.
JsonValue Expanded(const JsonValue& v, JsonDoc& holder);

template <class F>
void JsonValue::ForEachMember(F&& f) const {
  if (!valid() || !IsObject()) return;
  if (Deferred()) {
    // Each key and value is read in on its own, straight from the text; the documents are
    // reused from one member to the next. A walk that meets no fault marks the contents
    // checked; one that does stops there.
    std::string_view raw = Raw();
    JsonDoc key, value;
    size_t at = SkipSpace(raw, 1);
    bool ok = true;
    if (at < raw.size() && raw[at] == '}') {
      ok = at + 1 == raw.size();
    } else {
      for (;;) {
        if (at >= raw.size() || raw[at] != '"' || key.ParseViewAt(raw, at)) {
          ok = false;
          break;
        }
        at = SkipSpace(raw, at);
        if (at >= raw.size() || raw[at] != ':' || value.ParseViewAt(raw, ++at)) {
          ok = false;
          break;
        }
        f(key.Root(), value.Root());
        at = SkipSpace(raw, at);
        if (at < raw.size() && raw[at] == ',') {
          at = SkipSpace(raw, at + 1);
          continue;
        }
        ok = at + 1 == raw.size() && raw[at] == '}';
        break;
      }
    }
    if (ok) doc_->node(idx_).checked = true;
    return;
  }
  uint32_t i = idx_ + 1;
  const uint32_t end = doc_->node(idx_).next;
  while (i < end) {
    JsonValue key(doc_, i);
    uint32_t vi = doc_->node(i).next;
    f(key, JsonValue(doc_, vi));
    i = doc_->node(vi).next;
  }
}

template <class F>
void JsonValue::ForEachElement(F&& f) const {
  if (!valid() || !IsArray()) return;
  if (Deferred()) {
    // Each element is read in on its own, straight from the text; one document is reused
    // from one element to the next. A walk that meets no fault marks the contents checked;
    // one that does stops there.
    std::string_view raw = Raw();
    JsonDoc element;
    size_t at = SkipSpace(raw, 1);
    bool ok = true;
    if (at < raw.size() && raw[at] == ']') {
      ok = at + 1 == raw.size();
    } else {
      for (;;) {
        if (element.ParseViewAt(raw, at)) {
          ok = false;
          break;
        }
        f(element.Root());
        at = SkipSpace(raw, at);
        if (at < raw.size() && raw[at] == ',') {
          ++at;
          continue;
        }
        ok = at + 1 == raw.size() && raw[at] == ']';
        break;
      }
    }
    if (ok) doc_->node(idx_).checked = true;
    return;
  }
  uint32_t i = idx_ + 1;
  const uint32_t end = doc_->node(idx_).next;
  while (i < end) {
    f(JsonValue(doc_, i));
    i = doc_->node(i).next;
  }
}

// Validates a JSON text without keeping it (same errors as JsonDoc::Parse).
Err ValidateJSON(std::string_view text);
// Decodes the body of a JSON string (without its quotes) into out.
Err UnescapeJSONString(std::string_view body, std::string& out);

// The decoder's type mismatch failure: "json: cannot unmarshal <found> into value of type
// <expected>".
Err JsonTypeError(const JsonValue& found, std::string_view expected);

// ---- decoding into C++ values. null leaves the target unchanged (as JSON decoders do).
Err Decode(const JsonValue& v, std::string& out);
Err Decode(const JsonValue& v, bool& out);
Err Decode(const JsonValue& v, int64_t& out);
Err Decode(const JsonValue& v, int32_t& out);
Err Decode(const JsonValue& v, uint64_t& out);
Err Decode(const JsonValue& v, uint32_t& out);
Err Decode(const JsonValue& v, double& out);

template <class T>
concept HasUnmarshalJSONValue = requires(T& t, const JsonValue& v) {
  { t.UnmarshalJSON(v) } -> std::same_as<Err>;
};
template <HasUnmarshalJSONValue T>
Err Decode(const JsonValue& v, T& out) { return out.UnmarshalJSON(v); }
template <class T>
Err Decode(const JsonValue& v, std::vector<T>& out);
template <class T>
Err Decode(const JsonValue& v, std::optional<T>& out);
template <class T>
Err Decode(const JsonValue& v, std::map<std::string, T>& out);

template <class T>
Err Decode(const JsonValue& v, std::vector<T>& out) {
  if (v.IsNull()) {
    out.clear();
    return Err();
  }
  if (!v.IsArray()) return JsonTypeError(v, "array");
  std::vector<T> tmp;
  tmp.reserve(v.Size());
  Err first;
  v.ForEachElement([&](JsonValue e) {
    T item{};
    Err err = Decode(e, item);
    if (err && !first) first = err;
    tmp.push_back(std::move(item));
  });
  out = std::move(tmp);
  return first;
}
template <class T>
Err Decode(const JsonValue& v, std::optional<T>& out) {
  if (v.IsNull()) {
    out.reset();
    return Err();
  }
  T item{};
  Err err = Decode(v, item);
  out = std::move(item);
  return err;
}
template <class T>
Err Decode(const JsonValue& v, std::map<std::string, T>& out) {
  if (v.IsNull()) {
    out.clear();
    return Err();
  }
  if (!v.IsObject()) return JsonTypeError(v, "object");
  Err first;
  std::map<std::string, T> tmp;
  v.ForEachMember([&](JsonValue k, JsonValue e) {
    T item{};
    Err err = Decode(e, item);
    if (err && !first) first = err;
    tmp[k.Str()] = std::move(item);
  });
  out = std::move(tmp);
  return first;
}

// Reads a member of an object, when present, into out. Keeps the first failure in first.
template <class T>
void DecodeField(const JsonValue& obj, std::string_view key, T& out, Err& first) {
  if (auto f = obj.Find(key)) {
    Err err = Decode(*f, out);
    if (err && !first) first = err;
  }
}

// Parses text and decodes it into out.
template <class T>
Err Unmarshal(std::string_view text, T& out) {
  JsonDoc doc;
  if (Err err = doc.ParseView(text)) return err;
  return Decode(doc.Root(), out);
}

// Like Unmarshal, for a document whose long lists sit `depth` levels below the root: only
// that much is put on the tape, and each list element is read in on its own as the decoder
// walks the list. The decoder of T must reach everything below `depth` through
// ForEachElement, ForEachMember or Expanded.
template <class T>
Err UnmarshalShallow(std::string_view text, unsigned depth, T& out) {
  JsonDoc doc;
  if (Err err = doc.ParseViewShallow(text, depth)) return err;
  return Decode(doc.Root(), out);
}

}  // namespace tes::core
