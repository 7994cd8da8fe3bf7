/*
 * Implements the logger. Each Logger owns a small record and a stream, which is either a concrete
 * stream or its parent Logger. The constructor flattens its own and inherited entries into one
 * sorted chain, remembers the root stream at the end of the parent links, and pre-encodes the
 * entries whose JSON is fixed. SendFormatted formats the message into per-thread buffers, builds
 * the call's own sorted entries, and writes them with the chain straight to the root stream. The
 * stream-role methods forward to stream_, so a child's calls climb through its parents.
 */
#include "logger/logger.hpp"

#include "core/json.hpp"
#include "core/time.hpp"
#include "logger/message_format.hpp"
#include "logger/report.hpp"
#include "logger/source_info.hpp"

namespace tes::logger {

Logger::Logger(Private, std::shared_ptr<Streamer> stream, logger::Record record, std::vector<Redactor> redactors)
    : stream_(std::move(stream)), record_(std::move(record)), redactors_(std::move(redactors)) {
  detail::EntryList own;
  // The own record is viewed as a sorted entry list so that it can be merged with the parent's
  // chain.
  detail::ViewOf(record_, own);
  if (auto* parent = dynamic_cast<Logger*>(stream_.get())) {
    // own comes first, so a child's entry wins over a parent's under the same key. The root is
    // inherited, so lines are written to it directly, past the parents.
    detail::MergeSorted(own, parent->chain_, chain_);
    root_ = parent->root_;
  } else {
    chain_ = own;
    // A logger over a concrete stream starts the chain, and that stream is the root.
    root_ = stream_.get();
  }
  // Entries whose JSON never changes are encoded once, here, rather than on every line:
  // one text in line order, each entry with its leading comma, so that a run of them is
  // written with one copy.
  std::vector<std::pair<size_t, size_t>> spans(chain_.size(), {0, 0});
  // The first pass only appends. Views into encoded_ are taken in the second pass because
  // appending may move its storage.
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (!detail::IsFixedJSON(*chain_[i].value)) continue;
    size_t begin = encoded_.size();
    encoded_.push_back(',');
    detail::AppendKeyJSON(encoded_, chain_[i].key);
    detail::AppendValueJSON(encoded_, *chain_[i].value);
    // Each span covers the leading comma, the key and the value, so the entry can be copied as it
    // is.
    spans[i] = {begin, encoded_.size() - begin};
  }
  for (size_t i = 0; i < chain_.size(); ++i) {
    // Entries whose JSON can change keep an empty encoding.
    chain_[i].encoded = {};
    if (spans[i].second != 0) chain_[i].encoded = std::string_view(encoded_).substr(spans[i].first, spans[i].second);
  }
  // The filter word comes from the root stream; it is null when that stream offers none.
  filter_word_ = root_->FilterWord();
  // Topic and scope are read from the merged chain, so a child without its own takes its parent's.
  if (const detail::EntryRef* t = chain_.Find("topic")) topic_ = t->value->AsString();
  if (const detail::EntryRef* s = chain_.Find("scope")) scope_ = s->value->AsString();
}

Logger::~Logger() = default;

LoggerPtr Logger::New(std::shared_ptr<Streamer> stream, logger::Record record, std::vector<Redactor> redactors) {
  return std::make_shared<Logger>(Private{}, std::move(stream), std::move(record), std::move(redactors));
}

LoggerPtr Logger::NewChild(logger::Record record, std::vector<Redactor> redactors) const {
  return std::make_shared<Logger>(Private{}, Self(), std::move(record), std::move(redactors));
}

void Logger::AddOwnOrGiven(logger::Record& r, std::string_view key, const TextArg& given) const {
  // A null argument copies this logger's own value, and only from its own record, not from the
  // chain. With no own value the child record stays empty, and the child still inherits through
  // the chain.
  if (given.null()) {
    if (const core::Value* own = record_.Find(key)) r.Set(key, *own);
    return;
  }
  r.Set(key, core::Value(given.value()));
}

LoggerPtr Logger::Topic(TextArg value) const {
  logger::Record r;
  AddOwnOrGiven(r, "topic", value);
  return NewChild(std::move(r), redactors_);
}

LoggerPtr Logger::Scope(TextArg value) const {
  logger::Record r;
  AddOwnOrGiven(r, "scope", value);
  return NewChild(std::move(r), redactors_);
}

core::Value Logger::GetRecord(std::string_view key) const {
  const detail::EntryRef* e = chain_.Find(key);
  // A missing key gives a default-constructed Value.
  return e != nullptr ? *e->value : core::Value();
}

// ---------------------------------------------------------------- send path

namespace {

struct MessageBuffers {
  std::string text;
  std::string json;
  bool busy = false;
};
// One pair of buffers per thread, reused across messages so the text and JSON storage is kept.
thread_local MessageBuffers tl_message;

struct BusyGuard {
  // The guard clears busy whenever SendFormatted leaves, exceptions included.
  explicit BusyGuard(MessageBuffers& b) : buf(b) { buf.busy = true; }
  ~BusyGuard() { buf.busy = false; }
  MessageBuffers& buf;
};

}  // namespace

void Logger::SendFormatted(Level level, std::string_view format, const SourceLocation& where,
                           const core::FmtArg* args, size_t n, const core::Err& err) const {
  const core::Value time(core::Time::Now());
  const core::Value lv = LevelValue(level);
  struct Source {
    core::Value file, line, func, package;
  };
  std::optional<Source> src;
  // Source information is gathered only when the root stream asks for it.
  if (root_->ShouldLogSourceInfo()) {
    SourceInfo info = DescribeSource(where);
    src.emplace(Source{core::Value(std::move(info.file)), core::Value(static_cast<int64_t>(info.line)),
                       core::Value(std::move(info.func)), core::Value(std::move(info.package))});
  }

  // The message is formatted and encoded in per-thread buffers; a message whose arguments
  // log while they are formatted gets buffers of its own.
  MessageBuffers own;
  // busy is set while a message is being formatted, so a nested call on the same thread uses the
  // local buffers instead of overwriting the outer ones.
  MessageBuffers& buf = tl_message.busy ? own : tl_message;
  BusyGuard guard(buf);
  buf.text.clear();
  if (err) {
    std::string withErr(format);
    withErr += ", Error: %+v";
    detail::FormatMessage(buf.text, withErr, args, n);
  } else {
    detail::FormatMessage(buf.text, format, args, n);
  }
  // Redactors run on the finished text, after the arguments and any error have been formatted into
  // it.
  for (const auto& r : redactors_) r.RedactInPlace(buf.text);
  buf.json.assign(",\"msg\":");
  detail::AppendJSONString(buf.json, buf.text);
  // msgEntry is the whole ,"msg":... entry. Its 7-character prefix ,"msg": is cut off below to
  // give the value alone.
  const std::string_view msgEntry = buf.json;
  std::optional<core::Value> errValue;
  if (err) errValue.emplace(err);

  // The call's own entries, in ascending key order.
  detail::EntryList call;
  // Because these entries are passed as the first list, they win over chain entries with the same
  // key, such as a record named "level" or "msg".
  if (errValue) call.push_back({"err", &*errValue, {}, {}});
  if (src) {
    call.push_back({"file", &src->file, {}, {}});
    call.push_back({"func", &src->func, {}, {}});
  }
  call.push_back({"level", &lv, {}, detail::LevelEntryJSON(level)});
  if (src) call.push_back({"line", &src->line, {}, {}});
  call.push_back({"msg", nullptr, msgEntry.substr(7), msgEntry});
  if (src) call.push_back({"package", &src->package, {}, {}});
  call.push_back({"time", &time, {}, {}});

  // A failed write is reported through ReportLoggerError rather than returned to the caller.
  if (core::Err werr = root_->WriteLine(call, chain_)) ReportLoggerError(werr);
}

// ---------------------------------------------------------------- stream role

void Logger::Close() { stream_->Close(); }
void Logger::Flush() { stream_->Flush(); }
bool Logger::ShouldLogSourceInfo() const { return stream_->ShouldLogSourceInfo(); }
bool Logger::ShouldWrite(Level level, std::string_view topic, std::string_view scope) const {
  return stream_->ShouldWrite(level, topic, scope);
}

core::Err Logger::Write(const logger::Record& record) {
  // The given record is copied and merged with this logger's own record before going to stream_,
  // so each parent on the way adds its entries.
  logger::Record merged = record;
  merged.Merge(record_);
  return stream_->Write(merged);
}

core::Err Logger::WriteLine(const detail::EntryList& first, const detail::EntryList& second) {
  detail::EntryList given;
  // The two given lists are merged, then written to the root with this logger's chain as the
  // lower-priority list.
  detail::MergeSorted(first, second, given);
  return root_->WriteLine(given, chain_);
}

std::string Logger::String() const { return "Logger(" + stream_->String() + ")"; }

// A filter change reaches stream_ only if it implements FilterSetter; otherwise the call does
// nothing.
void Logger::SetFilterLevel(Level level) {
  if (auto* f = dynamic_cast<FilterSetter*>(stream_.get())) f->SetFilterLevel(level);
}
void Logger::SetFilterLevelForTopic(Level level, std::string_view topic) {
  if (auto* f = dynamic_cast<FilterSetter*>(stream_.get())) f->SetFilterLevelForTopic(level, topic);
}
void Logger::SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) {
  if (auto* f = dynamic_cast<FilterSetter*>(stream_.get())) f->SetFilterLevelForTopicAndScope(level, topic, scope);
}
void Logger::SetFilterLevelIfUnset(Level level) {
  if (auto* f = dynamic_cast<FilterSetter*>(stream_.get())) f->SetFilterLevelIfUnset(level);
}
// FilterLess and FilterMore likewise do nothing unless stream_ implements FilterModifier.
void Logger::FilterLess() {
  if (auto* f = dynamic_cast<FilterModifier*>(stream_.get())) f->FilterLess();
}
void Logger::FilterMore() {
  if (auto* f = dynamic_cast<FilterModifier*>(stream_.get())) f->FilterMore();
}

}  // namespace tes::logger
