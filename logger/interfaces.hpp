#pragma once
// The interfaces shared by loggers, streams and converters.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/err.hpp"
#include "logger/level.hpp"
#include "logger/record.hpp"
#include "logger/record_view.hpp"

namespace tes::logger {

namespace detail {

// A stream's filter as one word, read on every logging call: the lowest level that passes
// (2 to 256), or kFilterSlow when the stream has per-topic levels and must be asked.
inline constexpr uint32_t kFilterSlow = 1u << 16;
constexpr uint32_t FilterThreshold(Level filter) {
  if (filter == Level::UNSET || filter == Level::ALWAYS) return 2;
  if (filter == Level::NEVER) return 256;
  return filter.value() < 2 ? 2 : filter.value();
}

// Scratch space a converter may use for the texts of one line.
struct ConvertScratch {
  char text[64];
  Record owned;
};

}  // namespace detail

// Where records go: a concrete stream or a logger.
class Streamer {
 public:
  virtual ~Streamer() = default;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual bool ShouldLogSourceInfo() const = 0;
  virtual bool ShouldWrite(Level level, std::string_view topic, std::string_view scope) const = 0;
  virtual core::Err Write(const Record& record) = 0;
  // Text form, such as "Stream to stdout".
  virtual std::string String() const = 0;

  // Fast paths of the logger, used when a stream offers them.
  // The filter word (see detail::FilterThreshold), or nullptr to be asked through ShouldWrite.
  virtual const std::atomic<uint32_t>* FilterWord() const { return nullptr; }
  // Writes the line made of two sorted entry lists (the entries of `first` win over those
  // of `second` under the same key); the default writes a copy as a record.
  virtual core::Err WriteLine(const detail::EntryList& first, const detail::EntryList& second) {
    detail::EntryList full;
    detail::MergeSorted(first, second, full);
    return Write(detail::ToRecord(full));
  }
};

class FilterSetter {
 public:
  virtual ~FilterSetter() = default;
  virtual void SetFilterLevel(Level level) = 0;
  virtual void SetFilterLevelForTopic(Level level, std::string_view topic) = 0;
  virtual void SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) = 0;
  virtual void SetFilterLevelIfUnset(Level level) = 0;
};

class FilterModifier {
 public:
  virtual ~FilterModifier() = default;
  virtual void FilterLess() = 0;
  virtual void FilterMore() = 0;
};

// Reshapes a record for a log service just before a stream writes it. A converter gives a
// converted copy and never changes the record it receives.
class Converter {
 public:
  virtual ~Converter() = default;
  virtual Record Convert(const Record& record) const = 0;
  // The same conversion on a line view; the default converts a copy of the line.
  virtual void ConvertView(detail::EntryList& view, detail::ConvertScratch& scratch) const;
};

}  // namespace tes::logger
