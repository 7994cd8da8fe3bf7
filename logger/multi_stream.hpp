#pragma once
// MultiStream: every record to each member in turn. A record is written when any member
// wants it, and then every member writes it.
#include <memory>
#include <vector>

#include "logger/interfaces.hpp"

namespace tes::logger {

class MultiStream final : public Streamer, public FilterSetter, public FilterModifier {
 public:
  MultiStream() = default;
  explicit MultiStream(std::vector<std::shared_ptr<Streamer>> streams);

  const std::vector<std::shared_ptr<Streamer>>& Streams() const { return streams_; }

  void Close() override;
  void Flush() override;
  bool ShouldLogSourceInfo() const override;
  bool ShouldWrite(Level level, std::string_view topic, std::string_view scope) const override;
  // Failures of members, each wrapped in a runtime record, become the causes of one record.
  core::Err Write(const Record& record) override;
  core::Err WriteLine(const detail::EntryList& first, const detail::EntryList& second) override;
  std::string String() const override { return "MultiStream"; }

  // Passed to every member that supports them.
  void SetFilterLevel(Level level) override;
  void SetFilterLevelForTopic(Level level, std::string_view topic) override;
  void SetFilterLevelForTopicAndScope(Level level, std::string_view topic, std::string_view scope) override;
  void SetFilterLevelIfUnset(Level level) override;
  void FilterLess() override;
  void FilterMore() override;

 private:
  std::vector<std::shared_ptr<Streamer>> streams_;
};

}  // namespace tes::logger
