#include "logger/text_stream.hpp"

#include <unistd.h>

#include <cerrno>

#include "logger/converter.hpp"
#include "core/env.hpp"
#include "logger/failures.hpp"
#include "logger/report.hpp"

namespace tes::logger {

namespace {

// The line being encoded, per thread. A value whose encoding logs again (a deferred value,
// a redactable value) gets a fresh buffer instead of clobbering this one.
struct LineBuffer {
  std::string text;
  bool busy = false;
};
thread_local LineBuffer tl_line;

}  // namespace

core::Duration GetFlushFrequencyFromEnvironment() {
  return core::GetEnvAsDuration("LOG_FLUSHFREQUENCY", core::Duration::Minutes(5));
}

TextStream::TextStream(StreamSettings settings, bool buffered)
    : converter_(std::move(settings.Converter)),
      level_(settings.FilterLevel),
      levels_(std::move(settings.FilterLevels)),
      buffered_(buffered),
      source_info_(settings.SourceInfo) {
  std::lock_guard lock(mu_);
  PublishFilterLocked();
}

TextStream::~TextStream() {
  StopFlushJob();
  std::lock_guard lock(mu_);
  CloseLocked();
}

// ---------------------------------------------------------------- filter

void TextStream::PublishFilterLocked() {
  if (levels_.empty()) {
    word_.store(detail::FilterThreshold(level_), std::memory_order_release);
    return;
  }
  snapshot_.store(std::make_shared<const FilterSnapshot>(FilterSnapshot{level_, levels_}), std::memory_order_release);
  word_.store(detail::kFilterSlow, std::memory_order_release);
}

bool TextStream::ShouldWrite(Level level, std::string_view topic, std::string_view scope) const {
  uint32_t w = word_.load(std::memory_order_acquire);
  if ((w & detail::kFilterSlow) == 0) return level.value() >= w;
  std::shared_ptr<const FilterSnapshot> snap = snapshot_.load(std::memory_order_acquire);
  if (!topic.empty()) {
    if (auto found = snap->levels.Get(topic, scope)) return level.ShouldWrite(*found);
  }
  return level.ShouldWrite(snap->level);
}

void TextStream::SetFilterLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
  PublishFilterLocked();
}

void TextStream::SetFilterLevelIfUnset(Level level) {
  std::lock_guard lock(mu_);
  if (level_ != Level::UNSET) return;
  level_ = level;
  PublishFilterLocked();
}

void TextStream::SetFilterLevelForTopic(Level level, std::string_view topic) {
  std::lock_guard lock(mu_);
  levels_.Set(topic, "", level);
  PublishFilterLocked();
}

void TextStream::SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) {
  std::lock_guard lock(mu_);
  levels_.Set(topic, scope, level);
  PublishFilterLocked();
}

void TextStream::FilterMore() {
  std::lock_guard lock(mu_);
  level_ = level_.Next();
  PublishFilterLocked();
}

void TextStream::FilterLess() {
  std::lock_guard lock(mu_);
  level_ = level_.Previous();
  PublishFilterLocked();
}

Level TextStream::GetFilterLevel() const {
  std::lock_guard lock(mu_);
  return level_;
}

std::shared_ptr<const Converter> TextStream::GetConverter() const {
  std::lock_guard lock(mu_);
  return converter_;
}

std::string TextStream::DescribeAs(std::string_view what) const {
  std::string s = buffered_ ? "" : "Unbuffered ";
  s += "Stream to ";
  s += what;
  Level level = GetFilterLevel();
  if (level != Level::UNSET) {
    s += ", Filter: ";
    s += level.Name();
  }
  return s;
}

// ---------------------------------------------------------------- writing

core::Err TextStream::OpenLocked() {
  if (core::Err err = OpenOutput()) return err;
  if (level_ == Level::UNSET) {
    level_ = GetLevelFromEnvironment();
    PublishFilterLocked();
  }
  if (!converter_) converter_ = GetConverterFromEnvironment();
  if (buffered_) {
    buffer_.reserve(kStreamBufferSize * 2);
    StartFlushJob(GetFlushFrequencyFromEnvironment());
  }
  opened_.store(true, std::memory_order_release);
  return core::Err();
}

core::Err TextStream::Write(const Record& record) {
  detail::EntryList view;
  detail::ViewOf(record, view);
  return WriteView(view);
}

core::Err TextStream::WriteView(const detail::EntryList& view) {
  if (!opened_.load(std::memory_order_acquire)) {
    std::lock_guard lock(mu_);
    if (closed_) return fail::JSONMarshal(fail::SystemError("write", output_name_, EBADF));
    if (!opened_.load(std::memory_order_relaxed)) {
      if (core::Err err = OpenLocked()) return fail::WithStack(err);
    }
  }

  Level level = Level::NEVER;
  if (const detail::EntryRef* l = view.Find("level"); l != nullptr && l->value != nullptr) {
    level = AsLevel(*l->value).value_or(Level::NEVER);
  }

  // Convert and encode outside the lock; only the copy into the output is serialised.
  detail::EntryList converted = view;
  detail::ConvertScratch scratch;
  converter_->ConvertView(converted, scratch);

  std::string fresh;
  std::string* line = tl_line.busy ? &fresh : &tl_line.text;
  bool owner = !tl_line.busy;
  tl_line.busy = true;
  line->clear();
  detail::AppendLineJSON(*line, converted);
  line->push_back('\n');
  if (owner) tl_line.busy = false;

  std::lock_guard lock(mu_);
  if (closed_) return fail::JSONMarshal(fail::SystemError("write", output_name_, EBADF));
  if (!buffered_) {
    if (core::Err err = WriteOutLocked(line->data(), line->size())) return fail::JSONMarshal(err);
    return core::Err();
  }
  buffer_.append(*line);
  if (buffer_.size() >= kStreamBufferSize || level.value() >= Level::ERROR.value()) {
    if (core::Err err = FlushLocked()) return fail::JSONMarshal(err);
  }
  return core::Err();
}

core::Err TextStream::WriteOutLocked(const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail::SystemError("write", output_name_, errno);
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return core::Err();
}

core::Err TextStream::FlushLocked() {
  if (buffer_.empty()) return core::Err();
  core::Err err = WriteOutLocked(buffer_.data(), buffer_.size());
  // Lines that could not be written are dropped (and reported), so a full disk cannot
  // make the buffer grow without bound.
  buffer_.clear();
  return err;
}

void TextStream::Flush() {
  core::Err err;
  {
    std::lock_guard lock(mu_);
    if (!buffered_ || closed_) return;
    err = FlushLocked();
  }
  if (err) ReportLoggerError(err);
}

void TextStream::Close() { Flush(); }

void TextStream::CloseLocked() {
  if (closed_) return;
  if (buffered_ && fd_ >= 0) {
    if (core::Err err = FlushLocked()) ReportLoggerError(err);
  }
  if (owns_fd_ && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    closed_ = true;
  }
}

// ---------------------------------------------------------------- flush job

void TextStream::StartFlushJob(core::Duration period) {
  // A period of zero or less never flushes: no job is needed.
  if (period.ns <= 0 || flusher_.joinable()) return;
  flusher_ = std::thread([this, period] {
    std::unique_lock lock(job_mu_);
    while (!job_stop_) {
      if (job_cv_.wait_for(lock, std::chrono::nanoseconds(period.ns), [this] { return job_stop_; })) break;
      lock.unlock();
      Flush();
      lock.lock();
    }
  });
}

void TextStream::StopFlushJob() {
  {
    std::lock_guard lock(job_mu_);
    job_stop_ = true;
  }
  job_cv_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

}  // namespace tes::logger
