#pragma once
// Internal: a read-only, sorted view of the entries that make one log line, so that a line
// is encoded straight from the records of the loggers it passed through without copying
// their entries, and so that converters reshape a line without copying the record.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.hpp"
#include "logger/record.hpp"

namespace tes::logger::detail {

// One entry of a line: the value, or JSON text already encoded (value == nullptr).
struct EntryRef {
  std::string_view key;
  const core::Value* value = nullptr;
  std::string_view json;
};

// Entries in ascending byte order of their keys, each key once. Small lines live inline.
class EntryList {
 public:
  static constexpr size_t kInline = 24;

  EntryList() = default;
  EntryList(const EntryList& o) { *this = o; }
  EntryList& operator=(const EntryList& o) {
    if (this != &o) {
      clear();
      for (const auto& e : o) push_back(e);
    }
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
      inline_[size_++] = e;
      return;
    }
    if (size_ == kInline) heap_.assign(inline_, inline_ + kInline);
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
  EntryRef* data() { return size_ > kInline ? heap_.data() : inline_; }
  const EntryRef* data() const { return size_ > kInline ? heap_.data() : inline_; }

  EntryRef inline_[kInline];
  std::vector<EntryRef> heap_;
  size_t size_ = 0;
};

// The sorted view of a record's entries (null values left out).
void ViewOf(const Record& record, EntryList& out);
// Merges two sorted lists; on equal keys the entry of `first` wins.
void MergeSorted(const EntryList& first, const EntryList& second, EntryList& out);
// Copies a view into a record (pre-encoded JSON becomes raw JSON values).
Record ToRecord(const EntryList& view);

// Encoding of the line format.
void AppendLineJSON(std::string& out, const EntryList& view);
void AppendValueJSON(std::string& out, const core::Value& value);

// The special values of records.
enum class Special { None, Level, Record, Deferred, Redactable };
Special SpecialOf(const core::Value& value);
const Deferred& DeferredOf(const core::Value& value);
const Redactable& RedactableOf(const core::Value& value);

}  // namespace tes::logger::detail
