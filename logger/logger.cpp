#include "logger/logger.hpp"

#include "core/time.hpp"
#include "logger/report.hpp"
#include "logger/source_info.hpp"

namespace tes::logger {

Logger::Logger(Private, std::shared_ptr<Streamer> stream, logger::Record record, std::vector<Redactor> redactors)
    : stream_(std::move(stream)), record_(std::move(record)), redactors_(std::move(redactors)) {
  detail::EntryList own;
  detail::ViewOf(record_, own);
  if (auto* parent = dynamic_cast<Logger*>(stream_.get())) {
    detail::MergeSorted(own, parent->chain_, chain_);
    root_ = parent->root_;
  } else {
    chain_ = own;
    root_ = stream_.get();
  }
  filter_word_ = root_->FilterWord();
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
  return e != nullptr ? *e->value : core::Value();
}

// ---------------------------------------------------------------- send path

void Logger::SendFormatted(Level level, std::string_view format, const SourceLocation& where,
                           const core::FmtArg* args, size_t n, const core::Err& err) const {
  const core::Value time(core::Time::Now());
  const core::Value lv = LevelValue(level);
  core::Value file, line, func, package;
  if (root_->ShouldLogSourceInfo()) {
    SourceInfo info = DescribeSource(where);
    file = core::Value(std::move(info.file));
    line = core::Value(static_cast<int64_t>(info.line));
    func = core::Value(std::move(info.func));
    package = core::Value(std::move(info.package));
  }

  std::string text;
  if (err) {
    std::string withErr(format);
    withErr += ", Error: %+v";
    core::FormatTo(text, withErr, args, n);
  } else {
    core::FormatTo(text, format, args, n);
  }
  for (const auto& r : redactors_) r.RedactInPlace(text);
  const core::Value msg(std::move(text));
  const core::Value errValue = err ? core::Value(err) : core::Value();

  // The call's own entries, in ascending key order.
  detail::EntryList call;
  if (err) call.push_back({"err", &errValue, {}});
  if (!file.IsNil()) {
    call.push_back({"file", &file, {}});
    call.push_back({"func", &func, {}});
  }
  call.push_back({"level", &lv, {}});
  if (!line.IsNil()) call.push_back({"line", &line, {}});
  call.push_back({"msg", &msg, {}});
  if (!package.IsNil()) call.push_back({"package", &package, {}});
  call.push_back({"time", &time, {}});

  detail::EntryList full;
  detail::MergeSorted(call, chain_, full);
  if (core::Err werr = root_->WriteView(full)) ReportLoggerError(werr);
}

// ---------------------------------------------------------------- stream role

void Logger::Close() { stream_->Close(); }
void Logger::Flush() { stream_->Flush(); }
bool Logger::ShouldLogSourceInfo() const { return stream_->ShouldLogSourceInfo(); }
bool Logger::ShouldWrite(Level level, std::string_view topic, std::string_view scope) const {
  return stream_->ShouldWrite(level, topic, scope);
}

core::Err Logger::Write(const logger::Record& record) {
  logger::Record merged = record;
  merged.Merge(record_);
  return stream_->Write(merged);
}

core::Err Logger::WriteView(const detail::EntryList& view) {
  detail::EntryList full;
  detail::MergeSorted(view, chain_, full);
  return root_->WriteView(full);
}

std::string Logger::String() const { return "Logger(" + stream_->String() + ")"; }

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
void Logger::FilterLess() {
  if (auto* f = dynamic_cast<FilterModifier*>(stream_.get())) f->FilterLess();
}
void Logger::FilterMore() {
  if (auto* f = dynamic_cast<FilterModifier*>(stream_.get())) f->FilterMore();
}

}  // namespace tes::logger
