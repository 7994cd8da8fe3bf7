#pragma once
// TopicScopeLevels: filter levels per topic ("storage") and per topic and scope
// ("storage|upload"). A topic-and-scope entry beats a topic entry.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "logger/level.hpp"

namespace tes::logger {

class TopicScopeLevels {
 public:
  // Stores the level under topic when scope is empty, else under topic|scope (replacing).
  void Set(std::string_view topic, std::string_view scope, Level level);
  // The level for topic|scope when scope is not empty and present, else for topic; nothing
  // for an empty topic or when neither is present.
  std::optional<Level> Get(std::string_view topic, std::string_view scope) const;

  bool empty() const { return levels_.empty(); }
  size_t size() const { return levels_.size(); }
  const std::map<std::string, Level, std::less<>>& entries() const { return levels_; }

 private:
  std::map<std::string, Level, std::less<>> levels_;
};

}  // namespace tes::logger
