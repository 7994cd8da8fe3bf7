/*
 * Keeps all filter levels in one map, keyed "topic" or "topic|scope"; Get tries the combined key
 * before the topic alone.
 */
#include "logger/topic_scope_levels.hpp"

namespace tes::logger {

void TopicScopeLevels::Set(std::string_view topic, std::string_view scope, Level level) {
  std::string key(topic);
  if (!scope.empty()) {
    key.push_back('|');
    key.append(scope);
  }
  // A second Set for the same topic and scope replaces the level.
  levels_.insert_or_assign(std::move(key), level);
}

std::optional<Level> TopicScopeLevels::Get(std::string_view topic, std::string_view scope) const {
  if (levels_.empty() || topic.empty()) return std::nullopt;
  if (!scope.empty()) {
    // The combined key is rebuilt per thread in a reused string, and std::less<> lets the map look
    // it up as a string_view.
    thread_local std::string key;
    key.assign(topic);
    key.push_back('|');
    key.append(scope);
    if (auto it = levels_.find(std::string_view(key)); it != levels_.end()) return it->second;
  }
  if (auto it = levels_.find(topic); it != levels_.end()) return it->second;
  return std::nullopt;
}

}  // namespace tes::logger
