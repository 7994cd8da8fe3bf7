#pragma once
// Faults the sandbox plays on purpose, so that clients can be tried against a service that
// refuses records, answers slowly, answers with an error status or an odd body, or drops
// the connection.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.hpp"
#include "core/err.hpp"

namespace tes::tools {

// One fault rule. It applies to the API requests (the paths under "/api/v1/") that match
// its method and path; the first matching rule that still has uses left is played.
struct FaultRule {
  std::string method;       // "GET", "POST", ...; empty: any method
  std::string path;         // API path such as "storages": matches that path and the paths
                            // below it ("storages/<id>"); empty or "*": any path
  core::Duration delay;     // wait this long before answering
  int status = 0;           // answer with this status (an error document unless body is set)
  std::string body;         // answer with this body (status 200 when status is 0)
  std::string content_type; // type of body ("application/json" when empty); set alone, it
                            // answers with an empty body of this type
  bool drop = false;        // close the connection without answering
  int64_t times = 0;        // 0: every matching request; else only the next N of them

  // True when the rule has something to play besides waiting.
  bool Answers() const { return drop || status != 0 || !body.empty() || !content_type.empty(); }
  bool Matches(std::string_view method, std::string_view api_path) const;
};

struct Faults {
  // Records (destinations, storages, tenants) whose "name" or "id" is listed here are
  // refused when added, with status 400 and an error document.
  std::vector<std::string> refuse;
  std::vector<FaultRule> rules;

  bool Refuses(std::string_view name, std::string_view id) const;

  // JSON form: {"refuse": [names], "rules": [{"method", "path", "delay" (milliseconds or
  // duration text such as "1.5s"), "status", "body", "contentType", "drop", "times"}]}.
  std::string ToJSON() const;
  // Reads the JSON form; on failure the faults are left unchanged.
  core::Err FromJSON(std::string_view json);
};

}  // namespace tes::tools
