#pragma once
// TextStream: what the standard output, standard error and file streams share: the filter,
// the converter, lazy opening, the 4096-byte buffer with its flush job, and one lock.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/duration.hpp"
#include "logger/interfaces.hpp"
#include "logger/topic_scope_levels.hpp"

namespace tes::logger {

// The public settings of a text stream; a zero value means not set.
struct StreamSettings {
  // Shapes each record; unset: GetConverterFromEnvironment() at the first write.
  std::shared_ptr<const logger::Converter> Converter;
  // The stream-wide filter; UNSET: GetLevelFromEnvironment() at the first write.
  Level FilterLevel = Level::UNSET;
  // Per-topic and per-topic-and-scope filters.
  TopicScopeLevels FilterLevels;
  // Write each line straight to the output (standard output and files only).
  bool Unbuffered = false;
  // Whether loggers add the source location of each call.
  bool SourceInfo = false;
};

// The size of a buffered stream's buffer.
inline constexpr size_t kStreamBufferSize = 4096;

// LOG_FLUSHFREQUENCY as a duration, 5 minutes when unset or unparsable.
core::Duration GetFlushFrequencyFromEnvironment();

class TextStream : public Streamer, public FilterSetter, public FilterModifier {
 public:
  ~TextStream() override;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Streamer
  void Close() override;
  void Flush() override;
  bool ShouldLogSourceInfo() const override { return source_info_; }
  bool ShouldWrite(Level level, std::string_view topic, std::string_view scope) const override;
  core::Err Write(const Record& record) override;
  core::Err WriteLine(const detail::EntryList& first, const detail::EntryList& second) override;
  const std::atomic<uint32_t>* FilterWord() const override { return &word_; }

  // FilterSetter
  void SetFilterLevel(Level level) override;
  void SetFilterLevelForTopic(Level level, std::string_view topic) override;
  void SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) override;
  void SetFilterLevelIfUnset(Level level) override;
  // FilterModifier
  void FilterLess() override;
  void FilterMore() override;

  Level GetFilterLevel() const;
  bool IsUnbuffered() const { return !buffered_; }
  // The converter in use; null before the first write when none was given.
  std::shared_ptr<const logger::Converter> GetConverter() const;

 protected:
  TextStream(StreamSettings settings, bool buffered);

  // Opens the output at the first write (under the lock); the default uses fd_ as it is.
  virtual core::Err OpenOutput() { return core::Err(); }
  // Under the lock: writes out the buffer and closes the output.
  void CloseLocked();
  // The text form: [Unbuffered ]Stream to <what>[, Filter: <level>].
  std::string DescribeAs(std::string_view what) const;

  int fd_ = -1;
  bool owns_fd_ = false;
  std::string output_name_;  // the output in failure messages
  mutable std::mutex mu_;

 private:
  struct FilterSnapshot {
    Level level;
    TopicScopeLevels levels;
  };

  core::Err OpenLocked();
  // Under the lock: hands an encoded line to the output (through the buffer when buffered).
  core::Err EmitLocked(const std::string& line, Level level);
  void PublishFilterLocked();
  core::Err WriteOutLocked(const char* data, size_t n);
  core::Err FlushLocked();
  void StartFlushJob(core::Duration period);
  void StopFlushJob();

  // Settings and filter (the filter under mu_, published to word_/snapshot_).
  std::shared_ptr<const logger::Converter> converter_;
  Level level_;
  TopicScopeLevels levels_;
  const bool buffered_;
  const bool source_info_;
  std::atomic<uint32_t> word_{0};
  std::atomic<std::shared_ptr<const FilterSnapshot>> snapshot_;

  // Output state, under mu_.
  std::atomic<bool> opened_{false};
  bool bunyan_ = false;  // the converter is the Bunyan one: lines are encoded without a copy
  bool closed_ = false;
  std::string buffer_;

  // The flush job.
  std::thread flusher_;
  std::mutex job_mu_;
  std::condition_variable job_cv_;
  bool job_stop_ = false;
};

}  // namespace tes::logger
