// Any answer body read as the service's error document: never a crash, and a document that
// is read gives its text forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/format.hpp"
#include "errors/sentinels.hpp"
#include "tesclient/apierror.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tes;
  std::string body(reinterpret_cast<const char*>(data), size);
  auto content = std::optional<request::Content>(request::ContentWithData(request::Bytes(body)));
  core::Err err = tesclient::errorFromResponse(errors::FromHTTPStatusCode(404), content);
  if (const tesclient::APIError* api = tesclient::AsAPIError(err)) {
    (void)core::Sprintf("%s %q %v %+v", *api, *api, *api, *api);
    (void)errors::Is(err, errors::HTTPNotFound);
  }
  tesclient::APIError doc;
  (void)doc.UnmarshalJSON(body);
  return 0;
}
