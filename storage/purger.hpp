#pragma once
// Purger: the purge behaviour a hosting service attaches to a storage.
#include <cstdint>
#include <string_view>

#include "core/context.hpp"
#include "core/duration.hpp"
#include "core/err.hpp"

namespace tes::storage {

class Purger {
 public:
  virtual ~Purger() = default;
  // Marks everything stored for the (hashed) owner as purgeable once delay has passed;
  // gives the count of items marked.
  virtual core::Result<int64_t> MarkPurgeableIn(const core::ContextPtr& context, std::string_view ownerID,
                                                core::Duration delay) = 0;
  // Removes what is due; gives the count of items purged.
  virtual core::Result<int64_t> Purge(const core::ContextPtr& context) = 0;
  // Removes everything purgeable regardless of delay.
  virtual core::Err PurgeAll(const core::ContextPtr& context) = 0;
};

}  // namespace tes::storage
