#pragma once
// Uploader: the upload behaviour a hosting service attaches to a storage. It stores one
// object, whose bytes arrive already decrypted, for an (already hashed) owner and gives
// the address where the stored object can be fetched.
#include <string_view>

#include "core/context.hpp"
#include "core/err.hpp"
#include "core/url.hpp"
#include "request/content.hpp"
#include "request/io.hpp"

namespace tes::storage {

class Uploader {
 public:
  virtual ~Uploader() = default;
  // content names and types the object; reader yields its bytes.
  virtual core::Result<core::URL> Upload(const core::ContextPtr& context, const request::Content& content,
                                         std::string_view ownerID, request::Reader& reader) = 0;
};

}  // namespace tes::storage
