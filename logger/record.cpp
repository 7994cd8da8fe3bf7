/*
 * Implements Record, a list of unique keys with values, in which Set keeps the first value for a
 * key and Put replaces it. Special values (levels, nested records, deferred functions,
 * redactables, thread id) are core::Object subclasses told apart by the address of their type
 * name. For rendering, ViewOf builds a key-sorted EntryList of pointers into a record's values,
 * MergeSorted joins two such lists, and AppendLineJSON, AppendEntryJSON and AppendValueJSON write
 * them as one JSON object. ToRecord turns a list back into a Record.
 */
#include "logger/record.hpp"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "core/json.hpp"
#include "logger/failures.hpp"
#include "logger/record_view.hpp"

namespace tes::logger {

namespace {

// Type names double as tags: special values are told apart by the address of their name.
constexpr char kLevelType[] = "logger.Level";
constexpr char kRecordType[] = "logger.Record";
constexpr char kDeferredType[] = "logger.Deferred";
constexpr char kRedactableType[] = "logger.Redactable";
constexpr char kThreadIDType[] = "logger.ThreadID";

// Lets a Level travel as a core::Value; its JSON form is the bare level number.
class LevelObject final : public core::Object {
 public:
  Level level;
  const char* TypeName() const override { return kLevelType; }
  void Format(std::string& out, const core::FmtSpec& spec) const override { level.Format(out, spec); }
  void WriteJSON(core::JsonWriter& w) const override { w.Int(level.value()); }
};

// Holds one object for each 8-bit level value, built once, so LevelValue never allocates.
struct LevelTable {
  LevelObject objects[256];
  LevelTable() {
    for (int i = 0; i < 256; ++i) objects[i].level = Level(static_cast<uint8_t>(i));
  }
};

const LevelTable& Levels() {
  static const LevelTable table;
  return table;
}

// Owns its own copy of the nested record, so later changes to the source record do not show
// through.
class RecordObject final : public core::Object {
 public:
  explicit RecordObject(Record r) : record(std::move(r)) {}
  Record record;
  const char* TypeName() const override { return kRecordType; }
  void Format(std::string& out, const core::FmtSpec& spec) const override { record.Format(out, spec); }
  void WriteJSON(core::JsonWriter& w) const override { record.WriteJSON(w); }
};

// The function runs anew on every Format and WriteJSON call, so the value is computed when
// rendered rather than when set.
class DeferredObject final : public core::Object {
 public:
  explicit DeferredObject(Deferred f) : fn(std::move(f)) {}
  Deferred fn;
  const char* TypeName() const override { return kDeferredType; }
  void Format(std::string& out, const core::FmtSpec& spec) const override { fn().Format(out, spec); }
  void WriteJSON(core::JsonWriter& w) const override { fn().WriteJSON(w); }
};

// Format and WriteJSON render only the result of Redact(), never the held value directly.
class RedactableObject final : public core::Object {
 public:
  explicit RedactableObject(std::shared_ptr<const Redactable> r) : value(std::move(r)) {}
  std::shared_ptr<const Redactable> value;
  const char* TypeName() const override { return kRedactableType; }
  void Format(std::string& out, const core::FmtSpec& spec) const override { value->Redact().Format(out, spec); }
  void WriteJSON(core::JsonWriter& w) const override { value->Redact().WriteJSON(w); }
};

// Holds no state: it reports the id of whichever thread renders it.
class ThreadIDObject final : public core::Object {
 public:
  const char* TypeName() const override { return kThreadIDType; }
  void Format(std::string& out, const core::FmtSpec& spec) const override {
    core::FormatOne(out, core::MakeFmtArg(detail::CurrentThreadID()), spec);
  }
  void WriteJSON(core::JsonWriter& w) const override { w.Int(detail::CurrentThreadID()); }
};

// Non-object values give null, so the tag checks need only one null test.
const core::Object* ObjectOf(const core::Value& v) {
  return v.kind() == core::Value::Kind::Object ? v.AsObject() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- values

core::Value LevelValue(Level level) {
  // Aliasing a static object with an empty owner: copies cost no reference counting.
  const core::Object* obj = &Levels().objects[level.value()];
  return core::Value(std::shared_ptr<const core::Object>(std::shared_ptr<const core::Object>(), obj));
}

std::optional<Level> AsLevel(const core::Value& value) {
  const core::Object* o = ObjectOf(value);
  // This compares pointers, not strings: an object whose name merely reads the same text at
  // another address does not match.
  if (o == nullptr || o->TypeName() != kLevelType) return std::nullopt;
  return static_cast<const LevelObject*>(o)->level;
}

const Record* AsRecord(const core::Value& value) {
  const core::Object* o = ObjectOf(value);
  if (o == nullptr || o->TypeName() != kRecordType) return nullptr;
  return &static_cast<const RecordObject*>(o)->record;
}

// A missing key and a value that is not a level both give NEVER.
Level GetLevelFromRecord(const Record& record) {
  const core::Value* v = record.Find("level");
  if (v == nullptr) return Level::NEVER;
  return AsLevel(*v).value_or(Level::NEVER);
}

Record NewRecord() { return Record(); }

// ---------------------------------------------------------------- record

Record& Record::Set(std::string_view key, core::Value value) {
  // The first value for a key wins, and nil values are never stored. For example, Set("a", 1)
  // followed by Set("a", 2) leaves 1.
  if (value.IsNil() || Find(key) != nullptr) return *this;
  entries_.push_back(Entry{std::string(key), std::move(value)});
  return *this;
}

Record& Record::SetLevel(std::string_view key, Level level) { return Set(key, LevelValue(level)); }

// Checking the key first avoids copying nested into an object that Set would then drop.
Record& Record::SetRecord(std::string_view key, const Record& nested) {
  if (Find(key) != nullptr) return *this;
  return Set(key, core::Value(std::shared_ptr<const core::Object>(std::make_shared<RecordObject>(nested))));
}

// A null function or a key already present stores nothing.
Record& Record::SetDeferred(std::string_view key, Deferred deferred) {
  if (!deferred || Find(key) != nullptr) return *this;
  return Set(key, core::Value(std::shared_ptr<const core::Object>(std::make_shared<DeferredObject>(std::move(deferred)))));
}

Record& Record::SetRedactable(std::string_view key, std::shared_ptr<const Redactable> redactable) {
  if (!redactable || Find(key) != nullptr) return *this;
  return Set(key,
             core::Value(std::shared_ptr<const core::Object>(std::make_shared<RedactableObject>(std::move(redactable)))));
}

// Keys already present keep their own values, and nil source values are skipped by Set.
Record& Record::Merge(const Record& source) {
  for (const auto& e : source.entries_) Set(e.key, e.value);
  return *this;
}

// Unlike Set, Put replaces the value in place, keeping the entry's position, and it stores nil
// values too.
Record& Record::Put(std::string_view key, core::Value value) {
  for (auto& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return *this;
    }
  }
  entries_.push_back(Entry{std::string(key), std::move(value)});
  return *this;
}

// Removes the first entry with the key and reports whether one was found.
bool Record::Remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

const core::Value* Record::Find(std::string_view key) const {
  for (const auto& e : entries_) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

// A missing key gives a default-constructed core::Value.
core::Value Record::Get(std::string_view key) const {
  const core::Value* v = Find(key);
  return v ? *v : core::Value();
}

// Keys come out in the view's sorted order; an empty record gives "null".
core::Result<std::string> Record::MarshalJSON() const {
  std::string out;
  detail::EntryList view;
  detail::ViewOf(*this, view);
  detail::AppendLineJSON(out, view);
  return out;
}

// The JSON text is built in full first and then handed to the writer's Raw.
void Record::WriteJSON(core::JsonWriter& w) const {
  std::string text;
  detail::EntryList view;
  detail::ViewOf(*this, view);
  detail::AppendLineJSON(text, view);
  w.Raw(text);
}

// A parse error leaves the record unchanged, and JSON null empties it. An object replaces all
// entries; for a repeated key, the last value wins through Put.
core::Err Record::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return fail::JSONUnmarshal(err);
  core::JsonValue root = doc.Root();
  if (root.IsNull()) {
    entries_.clear();
    return core::Err();
  }
  if (!root.IsObject()) return fail::JSONUnmarshal(core::JsonTypeError(root, "logger.Record"));
  Record fresh;
  root.ForEachMember([&](core::JsonValue k, core::JsonValue v) { fresh.Put(k.Str(), core::Value::FromJSON(v)); });
  *this = std::move(fresh);
  return core::Err();
}

// The view sorts the keys, and spec is passed to each value. For example, entries b=2 and a=1
// render as "map[a:1 b:2]".
void Record::Format(std::string& out, const core::FmtSpec& spec) const {
  detail::EntryList view;
  detail::ViewOf(*this, view);
  out.append("map[");
  bool first = true;
  for (const auto& e : view) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(e.key);
    out.push_back(':');
    e.value->Format(out, spec);
  }
  out.push_back(']');
}

// ---------------------------------------------------------------- view

namespace detail {

// Compares tag addresses as AsLevel does; any other object kind gives None.
Special SpecialOf(const core::Value& value) {
  const core::Object* o = ObjectOf(value);
  if (o == nullptr) return Special::None;
  const char* t = o->TypeName();
  if (t == kLevelType) return Special::Level;
  if (t == kRecordType) return Special::Record;
  if (t == kDeferredType) return Special::Deferred;
  if (t == kRedactableType) return Special::Redactable;
  if (t == kThreadIDType) return Special::ThreadID;
  return Special::None;
}

// Requires SpecialOf(value) to be Deferred, because the cast is not checked.
const Deferred& DeferredOf(const core::Value& value) {
  return static_cast<const DeferredObject*>(value.AsObject())->fn;
}

const Redactable& RedactableOf(const core::Value& value) {
  return *static_cast<const RedactableObject*>(value.AsObject())->value;
}


int64_t CurrentThreadID() {
  // gettid runs once per thread, and the result is cached in the thread_local.
  thread_local const int64_t tid = static_cast<int64_t>(::syscall(SYS_gettid));
  return tid;
}

core::Value ThreadIDValue() {
  // One static object serves all threads; the id comes from the thread that renders it, not from
  // the one that set it.
  static const ThreadIDObject object;
  return core::Value(std::shared_ptr<const core::Object>(std::shared_ptr<const core::Object>(), &object));
}

namespace {
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
// Whether any byte of x is zero / below n (n <= 128).
constexpr uint64_t HasZero(uint64_t x) { return (x - kOnes) & ~x & kHighs; }
constexpr uint64_t HasLess(uint64_t x, uint64_t n) { return (x - kOnes * n) & ~x & kHighs; }
// Whether any of 8 bytes needs escaping or a closer look.
inline bool Special8(uint64_t x) {
  // This only screens a word: any hit sends the scan to SpecialByte, which decides byte by byte.
  return ((x & kHighs) | HasLess(x, 0x20) | HasZero(x ^ (kOnes * '"')) | HasZero(x ^ (kOnes * '\\')) |
          HasZero(x ^ (kOnes * '<')) | HasZero(x ^ (kOnes * '>')) | HasZero(x ^ (kOnes * '&'))) != 0;
}
inline bool SpecialByte(unsigned char c) {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}
}  // namespace

// Scans 8 bytes at a time. A string with no special byte is written between quotes as it is, and
// any other string goes whole through AppendEscaped. For example, with 11 clean bytes, the word at
// bytes 0–7 passes and i becomes 8; then the word at bytes 3–10 passes and i becomes 11, so the
// byte loop is skipped.
void AppendJSONString(std::string& out, std::string_view s) {
  const char* p = s.data();
  size_t n = s.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (Special8(x)) break;
  }
  // Reached only when the word loop ends without a hit; strings under 8 bytes go straight to the
  // byte loop.
  if (i < n && n >= 8 && i + 8 > n) {
    // The last bytes, read as one word that overlaps the checked ones.
    uint64_t x;
    std::memcpy(&x, p + n - 8, 8);
    if (!Special8(x)) i = n;
  }
  for (; i < n; ++i) {
    if (SpecialByte(static_cast<unsigned char>(p[i]))) {
      // Nothing of s has been appended yet, so escaping restarts from its first byte.
      core::JsonWriter::AppendEscaped(out, s);
      return;
    }
  }
  out.push_back('"');
  out.append(p, n);
  out.push_back('"');
}

// Binary search, so the entries must stay sorted by KeyLess.
EntryRef* EntryList::Find(std::string_view key) {
  EntryRef* b = begin();
  EntryRef* e = end();
  EntryRef* it = std::lower_bound(b, e, key, [](const EntryRef& x, std::string_view k) { return KeyLess(x.key, k); });
  return (it != e && it->key == key) ? it : nullptr;
}

// Keeps the sort order. An equal key is overwritten in place; otherwise the entry is appended and
// rotated to pos. For example, with keys a and c, putting b gives pos 1, then a,c,b, and the
// rotation yields a,b,c.
void EntryList::Put(const EntryRef& entry) {
  EntryRef* b = begin();
  EntryRef* e = end();
  EntryRef* it = std::lower_bound(b, e, entry.key, [](const EntryRef& x, std::string_view k) { return KeyLess(x.key, k); });
  if (it != e && it->key == entry.key) {
    *it = entry;
    return;
  }
  size_t pos = static_cast<size_t>(it - b);
  push_back(entry);
  EntryRef* d = data();
  std::rotate(d + pos, d + size_ - 1, d + size_);
}

void EntryList::Remove(std::string_view key) {
  EntryRef* it = Find(key);
  if (it == nullptr) return;
  size_t pos = static_cast<size_t>(it - begin());
  // While size_ exceeds kInline, the entries live in heap_. Shrinking back to kInline moves them
  // into inline storage and empties heap_.
  if (size_ > kInline) {
    heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(pos));
    --size_;
    if (size_ == kInline) {
      std::copy(heap_.begin(), heap_.end(), inline_ptr());
      heap_.clear();
    }
    return;
  }
  EntryRef* d = inline_ptr();
  // Inline storage: the later entries shift one place to the left over the removed one.
  std::copy(d + pos + 1, d + size_, d + pos);
  --size_;
}

// The list points into the record's values, so the record must outlive the list.
void ViewOf(const Record& record, EntryList& out) {
  out.clear();
  for (const auto& e : record.entries()) out.push_back(EntryRef{e.key, &e.value, {}, {}});
  auto less = [](const EntryRef& a, const EntryRef& b) { return a.key < b.key; };
  // Lists above 32 entries use std::sort; smaller ones use the insertion sort below.
  if (out.size() > 32) {
    std::sort(out.begin(), out.end(), less);
    return;
  }
  // Insertion sort: lines hold a dozen entries.
  EntryRef* d = out.begin();
  for (size_t i = 1; i < out.size(); ++i) {
    EntryRef x = d[i];
    size_t j = i;
    while (j > 0 && KeyLess(x.key, d[j - 1].key)) {
      d[j] = d[j - 1];
      --j;
    }
    d[j] = x;
  }
}

// Both inputs must be sorted by KeyCompare. On an equal key, first's entry is kept and second's is
// dropped. For example, a,c merged with b,c gives a, b, and first's c.
void MergeSorted(const EntryList& first, const EntryList& second, EntryList& out) {
  out.clear();
  const EntryRef* a = first.begin();
  const EntryRef* ae = first.end();
  const EntryRef* b = second.begin();
  const EntryRef* be = second.end();
  while (a != ae && b != be) {
    int c = KeyCompare(a->key, b->key);
    if (c < 0) {
      out.push_back(*a++);
    } else if (c > 0) {
      out.push_back(*b++);
    } else {
      out.push_back(*a++);
      ++b;
    }
  }
  while (a != ae) out.push_back(*a++);
  while (b != be) out.push_back(*b++);
}

// Entries with a value pointer are copied; the others are rebuilt from their JSON text.
Record ToRecord(const EntryList& view) {
  Record r;
  for (const auto& e : view) {
    if (e.value != nullptr) {
      r.Put(e.key, *e.value);
      continue;
    }
    // Encoded texts (the message, converted entries) come back as texts where they are
    // JSON strings.
    core::JsonDoc doc;
    // ParseView returns an error on failure, so this branch takes only a JSON string that parses,
    // and decodes it. Anything else stays raw JSON, and an empty text becomes null.
    if (!e.json.empty() && e.json.front() == '"' && !doc.ParseView(e.json)) {
      r.Put(e.key, core::Value(doc.Root().Str()));
    } else {
      r.Put(e.key, core::Value(core::RawJSON{std::string(e.json.empty() ? "null" : e.json)}));
    }
  }
  return r;
}

namespace {

constexpr uint8_t kPlainKey[256] = {
#define TES_ROW(b) b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b
    // Printable ASCII but for the characters JSON or HTML-safe escaping rewrites.
    TES_ROW(0), TES_ROW(0),
    0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // space ! " # $ % & ' ( ) * + , - . /
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1,  // 0-9 : ; < = > ?
    TES_ROW(1),
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,  // P-Z [ \ ] ^ _
    TES_ROW(1),
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // p-z { | } ~ DEL
    TES_ROW(0), TES_ROW(0), TES_ROW(0), TES_ROW(0), TES_ROW(0), TES_ROW(0), TES_ROW(0), TES_ROW(0),
#undef TES_ROW
};

// For each of the 256 values, holds the number text and a ready ",\"level\":N" entry, built once,
// so rendering a level is a table lookup.
struct LevelTexts {
  std::string number[256];
  std::string entry[256];
  LevelTexts() {
    for (int i = 0; i < 256; ++i) {
      number[i] = std::to_string(i);
      entry[i] = ",\"level\":" + number[i];
    }
  }
};

const LevelTexts& LevelJSON() {
  static const LevelTexts texts;
  return texts;
}

}  // namespace

// Example: key "msg" becomes "\"msg\":". Any byte the table marks 0 sends the whole key through
// AppendEscaped. An empty key stays plain and becomes "\"\":".
void AppendKeyJSON(std::string& out, std::string_view key) {
  bool plain = true;
  for (unsigned char c : key) plain &= kPlainKey[c] != 0;
  if (plain) {
    out.push_back('"');
    out.append(key);
    out.append("\":", 2);
    return;
  }
  core::JsonWriter::AppendEscaped(out, key);
  out.push_back(':');
}

std::string_view LevelNumberJSON(Level level) { return LevelJSON().number[level.value()]; }
std::string_view LevelEntryJSON(Level level) { return LevelJSON().entry[level.value()]; }

// True for nil, bool, numbers, strings, durations, raw JSON and Level objects. False for records,
// deferred, redactable and thread-id objects, other objects, and any other kind such as time.
bool IsFixedJSON(const core::Value& value) {
  switch (value.kind()) {
    case core::Value::Kind::Nil:
    case core::Value::Kind::Bool:
    case core::Value::Kind::Int:
    case core::Value::Kind::Uint:
    case core::Value::Kind::Double:
    case core::Value::Kind::String:
    case core::Value::Kind::Duration:
    case core::Value::Kind::Raw:
      return true;
    case core::Value::Kind::Object:
      return SpecialOf(value) == Special::Level;
    default:
      return false;
  }
}

// Example: entries a=1 and b=2 first append ",\"a\":1,\"b\":2", which becomes {"a":1,"b":2}. This
// needs every entry's text to begin with a comma.
void AppendLineJSON(std::string& out, const EntryList& view) {
  if (view.empty()) {
    out.append("null");
    return;
  }
  // Every entry starts with its comma; the first comma becomes the opening brace.
  const size_t open = out.size();
  for (const auto& e : view) AppendEntryJSON(out, e);
  out[open] = '{';
  out.push_back('}');
}

void AppendEntryJSON(std::string& out, const EntryRef& e) {
  // Pre-rendered text is appended as it is, so it must carry its own leading comma.
  if (!e.encoded.empty()) {
    out.append(e.encoded);
    return;
  }
  // Taken only for the key "tid" holding the thread-id object with no JSON override.
  if (e.value != nullptr && e.json.empty() && e.key == "tid" && SpecialOf(*e.value) == Special::ThreadID) {
    // The thread's entry, rendered once per thread.
    thread_local char text[40];
    thread_local size_t len = 0;
    // A length of zero marks that this thread's text has not yet been built.
    if (len == 0) {
      std::string t = ",\"tid\":" + std::to_string(CurrentThreadID());
      len = std::min(t.size(), sizeof text);
      std::memcpy(text, t.data(), len);
    }
    out.append(text, len);
    return;
  }
  out.push_back(',');
  AppendKeyJSON(out, e.key);
  // Otherwise, the JSON override wins, then the value, and with neither the entry is written as
  // null.
  if (!e.json.empty()) {
    out.append(e.json);
  } else if (e.value != nullptr) {
    AppendValueJSON(out, *e.value);
  } else {
    out.append("null");
  }
}

void AppendValueJSON(std::string& out, const core::Value& value) {
  char buf[24];
  switch (value.kind()) {
    case core::Value::Kind::String:
      AppendJSONString(out, value.AsString());
      return;
    case core::Value::Kind::Int: {
      auto r = std::to_chars(buf, buf + sizeof buf, value.AsInt());
      out.append(buf, r.ptr);
      return;
    }
    case core::Value::Kind::Bool:
      out.append(value.AsBool() ? "true" : "false");
      return;
    case core::Value::Kind::Time:
      // A time no converter turned into text keeps its fraction.
      core::JsonWriter::AppendEscaped(out, value.AsTime()->RFC3339Nano());
      return;
    case core::Value::Kind::Object: {
      switch (SpecialOf(value)) {
        case Special::Level: {
          // A level renders as its bare number, as in LevelObject::WriteJSON.
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int>(AsLevel(value)->value()));
          out.append(buf, r.ptr);
          return;
        }
        case Special::Record: {
          EntryList nested;
          ViewOf(*AsRecord(value), nested);
          AppendLineJSON(out, nested);
          return;
        }
        case Special::Deferred:
          // The function runs now and its result is rendered recursively, so a deferred result
          // that is itself special is handled too.
          AppendValueJSON(out, DeferredOf(value)());
          return;
        case Special::Redactable:
          AppendValueJSON(out, RedactableOf(value).Redact());
          return;
        case Special::ThreadID: {
          auto r = std::to_chars(buf, buf + sizeof buf, CurrentThreadID());
          out.append(buf, r.ptr);
          return;
        }
        case Special::None:
          break;
      }
      const core::Object* o = value.AsObject();
      // Objects implementing Redactable without the wrapper are also written through their
      // Redact() result.
      if (const auto* r = dynamic_cast<const Redactable*>(o)) {
        AppendValueJSON(out, r->Redact());
        return;
      }
      core::JsonWriter w(out);
      o->WriteJSON(w);
      return;
    }
    default: {
      // Every remaining kind, including time-free ones not listed, uses the Value's own WriteJSON.
      core::JsonWriter w(out);
      value.WriteJSON(w);
      return;
    }
  }
}

}  // namespace detail

}  // namespace tes::logger
