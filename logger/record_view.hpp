#pragma once
// Internal: a read-only, sorted view of the entries that make one log line, so that a line
// is encoded straight from the records of the loggers it passed through without copying
// their entries, and so that converters reshape a line without copying the record.
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.hpp"
#include "logger/record.hpp"

namespace tes::logger::detail {

// One entry of a line. `encoded`, when set, is the whole `,"key":value` text (with the comma
// that precedes every entry of a line), written as it is; otherwise `json`, when set, is the value's JSON text; otherwise the value is encoded.
// `value` stays set beside a pre-encoded text so that converters can inspect it; a
// converter that changes an entry clears `encoded`.
struct EntryRef {
  std::string_view key;
  const core::Value* value;
  std::string_view json;
  std::string_view encoded;
};

static_assert(std::is_trivially_copyable_v<EntryRef>);

// Entries in ascending byte order of their keys, each key once. Small lines live inline.
class EntryList {
 public:
  static constexpr size_t kInline = 24;

  EntryList() = default;
  EntryList(const EntryList& o) { *this = o; }
  EntryList& operator=(const EntryList& o) {
    if (this == &o) return *this;
    if (o.size_ <= kInline) {
      heap_.clear();
      std::memcpy(storage_, o.data(), o.size_ * sizeof(EntryRef));
      size_ = o.size_;
      return *this;
    }
    clear();
    for (const auto& e : o) push_back(e);
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  EntryRef* begin() { return data(); }
  EntryRef* end() { return data() + size_; }
  const EntryRef* begin() const { return data(); }
  const EntryRef* end() const { return data() + size_; }
  EntryRef& operator[](size_t i) { return data()[i]; }
  const EntryRef& operator[](size_t i) const { return data()[i]; }
  void clear() {
    size_ = 0;
    heap_.clear();
  }

  // Appends; the caller keeps the order.
  void push_back(const EntryRef& e) {
    if (size_ < kInline) {
      inline_ptr()[size_++] = e;
      return;
    }
    if (size_ == kInline) heap_.assign(inline_ptr(), inline_ptr() + kInline);
    heap_.push_back(e);
    ++size_;
  }

  // The entry under key, or nullptr.
  EntryRef* Find(std::string_view key);
  const EntryRef* Find(std::string_view key) const { return const_cast<EntryList*>(this)->Find(key); }
  // Adds or replaces the entry under its key, keeping the order.
  void Put(const EntryRef& e);
  // Removes the entry under key.
  void Remove(std::string_view key);

 private:
  // Raw storage: a line's list is made on every logging call and needs no initialising.
  EntryRef* inline_ptr() { return reinterpret_cast<EntryRef*>(storage_); }
  const EntryRef* inline_ptr() const { return reinterpret_cast<const EntryRef*>(storage_); }
  EntryRef* data() { return size_ > kInline ? heap_.data() : inline_ptr(); }
  const EntryRef* data() const { return size_ > kInline ? heap_.data() : inline_ptr(); }

  alignas(EntryRef) std::byte storage_[kInline * sizeof(EntryRef)];
  std::vector<EntryRef> heap_;
  size_t size_ = 0;
};

// The sorted view of a record's entries (null values left out).
void ViewOf(const Record& record, EntryList& out);
// Merges two sorted lists; on equal keys the entry of `first` wins.
void MergeSorted(const EntryList& first, const EntryList& second, EntryList& out);
// Copies a view into a record (pre-encoded JSON becomes raw JSON values).
Record ToRecord(const EntryList& view);

// Byte order of keys; most keys differ in their first byte.
inline int KeyCompare(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  }
  return a.compare(b);
}
inline bool KeyLess(std::string_view a, std::string_view b) { return KeyCompare(a, b) < 0; }

// The deferred value of "tid": the operating-system id of the thread that encodes the
// line (read once per thread).
core::Value ThreadIDValue();
int64_t CurrentThreadID();

// A text as a JSON string, with the escaping of core::JsonWriter; plain texts take a fast path.
void AppendJSONString(std::string& out, std::string_view s);

// Encoding of the line format.
// One entry, `"key":value`.
void AppendEntryJSON(std::string& out, const EntryRef& e);
// RFC 3339 at whole seconds, without quotes (the time's own offset; Z for UTC).
void AppendTimeSeconds(std::string& out, const core::Time& t);
void AppendLineJSON(std::string& out, const EntryList& view);
// Whether a value's JSON text is fixed (it can be encoded once, ahead of the lines).
bool IsFixedJSON(const core::Value& value);
// `"key":`, the JSON of a level's number, and `"level":<number>`.
void AppendKeyJSON(std::string& out, std::string_view key);
std::string_view LevelNumberJSON(Level level);
std::string_view LevelEntryJSON(Level level);
void AppendValueJSON(std::string& out, const core::Value& value);

// The special values of records.
enum class Special { None, Level, Record, Deferred, Redactable, ThreadID };
Special SpecialOf(const core::Value& value);
const Deferred& DeferredOf(const core::Value& value);
const Redactable& RedactableOf(const core::Value& value);

}  // namespace tes::logger::detail
