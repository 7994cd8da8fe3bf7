#pragma once
// Record: the key/value entries of one log line. Entries are never replaced: Set keeps the
// first value given for a key and ignores null values, which is what gives the nearest
// logger precedence as a record climbs the logger tree.
//
// Values are core::Value, plus three kinds the logger treats specially when encoding:
// a Level (written as its number), a nested Record (written as an object), a deferred value
// (called at encoding time; "tid" is one) and a redactable value (its Redact() result is
// written instead of itself).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/err.hpp"
#include "core/value.hpp"
#include "logger/level.hpp"

namespace tes::logger {

// A record value that stands in for itself with a replacement when it is written or
// printed, so a secret never reaches a log line.
class Redactable {
 public:
  virtual ~Redactable() = default;
  virtual core::Value Redact() const = 0;
};

// A value computed when the record is encoded, on the encoding thread.
using Deferred = std::function<core::Value()>;

class Record {
 public:
  struct Entry {
    std::string key;
    core::Value value;
  };

  Record() = default;

  // Stores the value unless it is null or the key is already present. Takes anything a
  // core::Value is made from, a Level, a nested Record, a callable giving a value (deferred)
  // or a shared pointer to a Redactable.
  Record& Set(std::string_view key, core::Value value);
  template <class T>
    requires(std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, Level> || std::is_same_v<T, Record> ||
             std::is_convertible_v<const T&, std::shared_ptr<const Redactable>> ||
             std::is_constructible_v<core::Value, const T&> || std::is_invocable_r_v<core::Value, const T&>)
  Record& Set(std::string_view key, const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return *this;
    } else if constexpr (std::is_same_v<T, Level>) {
      return SetLevel(key, value);
    } else if constexpr (std::is_same_v<T, Record>) {
      return SetRecord(key, value);
    } else if constexpr (std::is_convertible_v<const T&, std::shared_ptr<const Redactable>> &&
                         !std::is_constructible_v<core::Value, const T&>) {
      return SetRedactable(key, value);
    } else if constexpr (std::is_constructible_v<core::Value, const T&>) {
      return Set(key, core::Value(value));
    } else {
      return SetDeferred(key, Deferred(value));
    }
  }
  Record& SetLevel(std::string_view key, Level level);
  Record& SetRecord(std::string_view key, const Record& nested);
  Record& SetDeferred(std::string_view key, Deferred deferred);
  Record& SetRedactable(std::string_view key, std::shared_ptr<const Redactable> redactable);
  // Set for every entry of the source.
  Record& Merge(const Record& source);

  // Replaces or adds an entry, null values included (converters build their copies so).
  Record& Put(std::string_view key, core::Value value);
  // Removes an entry; false when it was absent.
  bool Remove(std::string_view key);

  // The value under key, or nullptr.
  const core::Value* Find(std::string_view key) const;
  // The value under key, or the null value.
  core::Value Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // One JSON object with keys in ascending byte order; null for a record without entries.
  core::Result<std::string> MarshalJSON() const;
  // Reads a JSON object into a fresh record (numbers as floating point); on failure gives
  // "error.json.unmarshal" and leaves the record unchanged.
  core::Err UnmarshalJSON(std::string_view json);

  // Text form: map[key:value ...] with keys sorted.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  // JSON form inside other values.
  void WriteJSON(core::JsonWriter& w) const;

 private:
  std::vector<Entry> entries_;
};

Record NewRecord();

// A value holding a level; levels need no allocation.
core::Value LevelValue(Level level);
// The level a value holds, if it holds one.
std::optional<Level> AsLevel(const core::Value& value);
// The nested record a value holds, or nullptr.
const Record* AsRecord(const core::Value& value);
// The value under "level" when it is a Level, otherwise NEVER.
Level GetLevelFromRecord(const Record& record);

}  // namespace tes::logger
