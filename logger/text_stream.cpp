/*
 * Writes log records as JSON lines to a file descriptor, opening the output at the first write and
 * filtering by level, topic and scope. The filter is kept under mu_ and published to word_, a
 * plain threshold, or, once any per-topic level exists, to snapshot_, which ShouldWrite reads
 * without the lock. WriteLine encodes each line outside the lock into a per-thread buffer and
 * takes mu_ only to hand it to EmitLocked. Buffered streams collect lines and write whole
 * 4096-byte blocks, write everything at once for ERROR and above, and are also written out by a
 * background thread. The destructor stops that thread before taking mu_ and closing.
 */
#include "logger/text_stream.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/env.hpp"
#include "logger/converter.hpp"
#include "logger/failures.hpp"
#include "logger/report.hpp"

namespace tes::logger {

namespace {

// The line being encoded, per thread. A value whose encoding logs again (a deferred value,
// a redactable value) gets a fresh buffer instead of clobbering this one.
struct LineBuffer {
  // The reused encoding of the current line; its capacity survives between writes on the same
  // thread.
  std::string text;
  // Set while a WriteLine on this thread is encoding into text, so a nested WriteLine uses its own
  // string.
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
  // The lock keeps word_ and snapshot_ consistent with level_ and levels_ from the start.
  std::lock_guard lock(mu_);
  PublishFilterLocked();
}

TextStream::~TextStream() {
  // The job is stopped before mu_ is taken: its thread calls Flush, which locks mu_, so joining it
  // while holding mu_ could deadlock.
  StopFlushJob();
  std::lock_guard lock(mu_);
  CloseLocked();
}

// ---------------------------------------------------------------- filter

void TextStream::PublishFilterLocked() {
  // Without per-topic levels the whole filter fits in word_, and ShouldWrite needs no snapshot.
  if (levels_.empty()) {
    word_.store(detail::FilterThreshold(level_), std::memory_order_release);
    return;
  }
  // The snapshot is stored before word_ gets the slow flag, so a reader that sees the flag through
  // its acquire load also finds the snapshot.
  snapshot_.store(std::make_shared<const FilterSnapshot>(FilterSnapshot{level_, levels_}), std::memory_order_release);
  word_.store(detail::kFilterSlow, std::memory_order_release);
}

bool TextStream::ShouldWrite(Level level, std::string_view topic, std::string_view scope) const {
  uint32_t w = word_.load(std::memory_order_acquire);
  // With the slow flag clear the word is the threshold itself: a level passes when its value is at
  // least the word.
  if ((w & detail::kFilterSlow) == 0) return level.value() >= w;
  std::shared_ptr<const FilterSnapshot> snap = snapshot_.load(std::memory_order_acquire);
  // A topic or topic-and-scope level overrides the stream-wide one; an empty topic always uses the
  // stream-wide level.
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
  // Only an UNSET level is replaced; after the first write OpenLocked has already filled level_
  // from the environment.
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
  // The prefix is empty for buffered streams and "Unbuffered " otherwise.
  std::string s = buffered_ ? "" : "Unbuffered ";
  s += "Stream to ";
  s += what;
  // GetFilterLevel locks mu_, so DescribeAs must not be called with mu_ held.
  Level level = GetFilterLevel();
  if (level != Level::UNSET) {
    s += ", Filter: ";
    s += level.Name();
  }
  return s;
}

// ---------------------------------------------------------------- writing

core::Err TextStream::OpenLocked() {
  // When the output fails to open, opened_ stays false and the next write tries again.
  if (core::Err err = OpenOutput()) return err;
  if (level_ == Level::UNSET) {
    level_ = GetLevelFromEnvironment();
    PublishFilterLocked();
  }
  if (!converter_) converter_ = GetConverterFromEnvironment();
  // bunyan_ selects the direct encoding in WriteLine.
  bunyan_ = dynamic_cast<const BunyanConverter*>(converter_.get()) != nullptr;
  if (buffered_) {
    buffer_.reserve(kStreamBufferSize * 2);
    StartFlushJob(GetFlushFrequencyFromEnvironment());
  }
  // Stored last with release: the lock-free check in WriteLine then sees converter_, bunyan_ and
  // the buffer ready.
  opened_.store(true, std::memory_order_release);
  return core::Err();
}

core::Err TextStream::Write(const Record& record) {
  detail::EntryList view;
  detail::ViewOf(record, view);
  // Records have no second list; an empty one makes the merge a plain copy.
  static const detail::EntryList none{};
  return WriteLine(view, none);
}

namespace {

// Key equality without a library call: keys are short.
inline bool IsKey(std::string_view key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != want[i]) return false;
  }
  return true;
}

const detail::EntryRef* FindLevel(const detail::EntryList& list) {
  for (const auto& e : list) {
    // The list is in key order, so the scan stops at the first key starting after 'l'; for keys
    // "a", "msg" it stops at "msg".
    if (IsKey(e.key, "level")) return &e;
    if (e.key.size() != 0 && e.key[0] > 'l') break;
  }
  return nullptr;
}

Level LevelOf(const detail::EntryList& first, const detail::EntryList& second) {
  const detail::EntryRef* l = FindLevel(first);
  if (l == nullptr) l = FindLevel(second);
  // A missing, null or unreadable level counts as NEVER.
  if (l == nullptr || l->value == nullptr) return Level::NEVER;
  return AsLevel(*l->value).value_or(Level::NEVER);
}

// Bunyan lines straight from the two lists, without building the merged line first.
void AppendBunyanLine(std::string& out, const detail::EntryList& first, const detail::EntryList& second) {
  const detail::EntryRef* a = first.begin();
  const detail::EntryRef* ae = first.end();
  const detail::EntryRef* b = second.begin();
  const detail::EntryRef* be = second.end();
  if (a == ae && b == be) {
    // No entries at all give the JSON literal null.
    out.append("null");
    return;
  }
  // Every entry starts with its comma; the first comma becomes the opening brace.
  const size_t open = out.size();
  auto emit = [&](const detail::EntryRef& e) {
    // A time entry holding a time value and no ready JSON is written as a quoted seconds string; 9
    // is the length of ,"time":".
    if (IsKey(e.key, "time") && e.value != nullptr && e.value->AsTime() != nullptr && e.json.empty()) {
      out.append(",\"time\":\"", 9);
      detail::AppendTimeSeconds(out, *e.value->AsTime());
      out.push_back('"');
      return;
    }
    detail::AppendEntryJSON(out, e);
  };
  // A run of entries of `second` encoded side by side that all come before the next entry
  // of `first` is written with one copy.
  auto emitRun = [&](const detail::EntryRef*& b) {
    const detail::EntryRef* r = b;
    // A run continues while each next entry's encoded text starts exactly where the previous one
    // ends and its key stays strictly below first's current key, so a tied key is left to the main
    // loop.
    if (!r->encoded.empty()) {
      while (r + 1 != be && !r[1].encoded.empty() && r[1].encoded.data() == r->encoded.data() + r->encoded.size() &&
             (a == ae || detail::KeyLess(r[1].key, a->key))) {
        ++r;
      }
    }
    if (r == b) {
      emit(*b++);
      return;
    }
    // One append covers from the run's first encoded byte to its last one's end.
    out.append(b->encoded.data(), static_cast<size_t>(r->encoded.data() + r->encoded.size() - b->encoded.data()));
    b = r + 1;
  };
  while (a != ae && b != be) {
    int c = detail::KeyCompare(a->key, b->key);
    if (c < 0) {
      emit(*a++);
    } else if (c > 0) {
      emitRun(b);
    } else {
      // On equal keys the entry of first is written and the one of second skipped; for first
      // {level} and second {level, msg}, level comes from first.
      emit(*a++);
      ++b;
    }
  }
  while (a != ae) emit(*a++);
  while (b != be) emitRun(b);
  // The leading comma of the first entry becomes the opening brace: ,"a":1,"b":2 turns into
  // {"a":1,"b":2}.
  out[open] = '{';
  out.push_back('}');
}

}  // namespace

core::Err TextStream::WriteLine(const detail::EntryList& first, const detail::EntryList& second) {
  // Opening is checked twice: lock-free first, then again under mu_ so only one thread opens.
  if (!opened_.load(std::memory_order_acquire)) {
    std::lock_guard lock(mu_);
    // A stream closed before it ever opened reports EBADF; EmitLocked repeats the check for
    // streams closed after opening.
    if (closed_) return fail::JSONMarshal(fail::SystemError("write", output_name_, EBADF));
    if (!opened_.load(std::memory_order_relaxed)) {
      if (core::Err err = OpenLocked()) return fail::WithStack(err);
    }
  }
  // The level is read from the raw entries, before any converter reshapes them, and decides in
  // EmitLocked whether the buffer is written out at once.
  const Level level = LevelOf(first, second);

  // Convert and encode outside the lock; only the copy into the output is serialised.
  std::string fresh;
  // A nested call on this thread while the buffer is busy encodes into fresh, and only the outer
  // call clears busy.
  std::string* line = tl_line.busy ? &fresh : &tl_line.text;
  const bool owner = !tl_line.busy;
  tl_line.busy = true;
  line->clear();
  if (bunyan_) {
    AppendBunyanLine(*line, first, second);
  } else {
    detail::EntryList converted;
    // Other converters work on a merged copy, so the caller's lists stay unchanged.
    detail::MergeSorted(first, second, converted);
    detail::ConvertScratch scratch;
    converter_->ConvertView(converted, scratch);
    detail::AppendLineJSON(*line, converted);
  }
  line->push_back('\n');
  if (owner) tl_line.busy = false;

  std::lock_guard lock(mu_);
  return EmitLocked(*line, level);
}

core::Err TextStream::EmitLocked(const std::string& line, Level level) {
  if (closed_) return fail::JSONMarshal(fail::SystemError("write", output_name_, EBADF));
  if (!buffered_) {
    if (core::Err err = WriteOutLocked(line.data(), line.size())) return fail::JSONMarshal(err);
    return core::Err();
  }
  // In a buffered stream the line first joins the buffer.
  buffer_.append(line);
  if (level.value() >= Level::ERROR.value()) {
    if (core::Err err = FlushLocked()) return fail::JSONMarshal(err);
  } else if (buffer_.size() >= kStreamBufferSize) {
    // Whole buffers go out, as a 4096-byte buffered writer would write them; the rest
    // waits for the next write or flush.
    size_t n = buffer_.size() - buffer_.size() % kStreamBufferSize;
    core::Err err = WriteOutLocked(buffer_.data(), n);
    // The written part is erased even when the write failed, so the buffer cannot grow without
    // bound.
    buffer_.erase(0, n);
    if (err) return fail::JSONMarshal(err);
  }
  return core::Err();
}

core::Err TextStream::WriteOutLocked(const char* data, size_t n) {
  while (n > 0) {
    // write may take only part of the data; the loop continues from where it stopped and retries
    // after EINTR.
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
  // The failure is reported after mu_ is released, so the report does not run under the stream's
  // lock.
  if (err) ReportLoggerError(err);
}

// Close only writes out the buffer; the output is closed by CloseLocked in the destructor.
void TextStream::Close() { Flush(); }

void TextStream::CloseLocked() {
  if (closed_) return;
  if (buffered_ && fd_ >= 0) {
    if (core::Err err = FlushLocked()) ReportLoggerError(err);
  }
  // A stream that does not own fd_ is never marked closed, so it keeps accepting writes.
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
  // The thread sleeps for the period or until job_stop_; wait_for returns true only when the
  // predicate holds, which ends the loop.
  flusher_ = std::thread([this, period] {
    std::unique_lock lock(job_mu_);
    while (!job_stop_) {
      if (job_cv_.wait_for(lock, std::chrono::nanoseconds(period.ns), [this] { return job_stop_; })) break;
      // job_mu_ is released during Flush so StopFlushJob can set job_stop_ while a flush runs.
      lock.unlock();
      Flush();
      lock.lock();
    }
  });
}

void TextStream::StopFlushJob() {
  {
    // Setting the flag under job_mu_ means the waiting thread cannot miss it between its check and
    // its wait.
    std::lock_guard lock(job_mu_);
    job_stop_ = true;
  }
  job_cv_.notify_all();
  // Streams that never started a job have nothing to join.
  if (flusher_.joinable()) flusher_.join();
}

}  // namespace tes::logger
