#pragma once
// NilStream: writes nothing and lets nothing through its filter, so a logger on it never
// formats a message.
#include "logger/interfaces.hpp"

namespace tes::logger {

class NilStream final : public Streamer, public FilterSetter, public FilterModifier {
 public:
  void Close() override {}
  void Flush() override {}
  bool ShouldLogSourceInfo() const override { return false; }
  bool ShouldWrite(Level, std::string_view, std::string_view) const override { return false; }
  core::Err Write(const Record&) override { return core::Err(); }
  core::Err WriteLine(const detail::EntryList&, const detail::EntryList&) override { return core::Err(); }
  std::string String() const override { return "Stream to nil"; }
  const std::atomic<uint32_t>* FilterWord() const override;

  void SetFilterLevel(Level) override {}
  void SetFilterLevelForTopic(Level, std::string_view) override {}
  void SetFilterLevelForTopicAndScope(Level, std::string_view, std::string_view) override {}
  void SetFilterLevelIfUnset(Level) override {}
  void FilterLess() override {}
  void FilterMore() override {}
};

}  // namespace tes::logger
