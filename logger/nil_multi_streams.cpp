/*
 * Implements NilStream's filter word and MultiStream, which hands every call to its member streams
 * in their order. Filter queries answer true as soon as one member does. Writes reach every member
 * even after one fails, and filter changes reach only the members that implement the matching
 * interface.
 */
#include "logger/failures.hpp"
#include "logger/multi_stream.hpp"
#include "logger/nil_stream.hpp"

namespace tes::logger {

const std::atomic<uint32_t>* NilStream::FilterWord() const {
  // One function-local static word, shared by all NilStreams and set at the NEVER threshold.
  static const std::atomic<uint32_t> never{detail::FilterThreshold(Level::NEVER)};
  return &never;
}

MultiStream::MultiStream(std::vector<std::shared_ptr<Streamer>> streams) {
  for (auto& s : streams) {
    // Null members are dropped here, so every other method dereferences members without checking.
    if (s) streams_.push_back(std::move(s));
  }
}

void MultiStream::Close() {
  for (auto& s : streams_) s->Close();
}

void MultiStream::Flush() {
  for (auto& s : streams_) s->Flush();
}

bool MultiStream::ShouldLogSourceInfo() const {
  for (const auto& s : streams_) {
    if (s->ShouldLogSourceInfo()) return true;
  }
  return false;
}

bool MultiStream::ShouldWrite(Level level, std::string_view topic, std::string_view scope) const {
  for (const auto& s : streams_) {
    // An empty member list answers false.
    if (s->ShouldWrite(level, topic, scope)) return true;
  }
  return false;
}

core::Err MultiStream::Write(const Record& record) {
  std::vector<core::Err> failures;
  for (auto& s : streams_) {
    // Each failing member's error is wrapped by fail::WithStack, and fail::Gathered joins the
    // collected errors. Successful writes add nothing.
    if (core::Err err = s->Write(record)) failures.push_back(fail::WithStack(err));
  }
  return fail::Gathered(failures);
}

core::Err MultiStream::WriteLine(const detail::EntryList& first, const detail::EntryList& second) {
  std::vector<core::Err> failures;
  for (auto& s : streams_) {
    if (core::Err err = s->WriteLine(first, second)) failures.push_back(fail::WithStack(err));
  }
  return fail::Gathered(failures);
}

namespace {
template <class F>
void EachSetter(std::vector<std::shared_ptr<Streamer>>& streams, F&& f) {
  for (auto& s : streams) {
    // dynamic_cast skips members that lack FilterSetter, so those members keep their own filters
    // unchanged.
    if (auto* fs = dynamic_cast<FilterSetter*>(s.get())) f(*fs);
  }
}
template <class F>
void EachModifier(std::vector<std::shared_ptr<Streamer>>& streams, F&& f) {
  for (auto& s : streams) {
    if (auto* fm = dynamic_cast<FilterModifier*>(s.get())) f(*fm);
  }
}
}  // namespace

void MultiStream::SetFilterLevel(Level level) {
  EachSetter(streams_, [&](FilterSetter& f) { f.SetFilterLevel(level); });
}
void MultiStream::SetFilterLevelForTopic(Level level, std::string_view topic) {
  EachSetter(streams_, [&](FilterSetter& f) { f.SetFilterLevelForTopic(level, topic); });
}
void MultiStream::SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) {
  EachSetter(streams_, [&](FilterSetter& f) { f.SetFilterLevelForTopicAndScope(level, topic, scope); });
}
void MultiStream::SetFilterLevelIfUnset(Level level) {
  EachSetter(streams_, [&](FilterSetter& f) { f.SetFilterLevelIfUnset(level); });
}
void MultiStream::FilterLess() {
  EachModifier(streams_, [](FilterModifier& f) { f.FilterLess(); });
}
void MultiStream::FilterMore() {
  EachModifier(streams_, [](FilterModifier& f) { f.FilterMore(); });
}

}  // namespace tes::logger
