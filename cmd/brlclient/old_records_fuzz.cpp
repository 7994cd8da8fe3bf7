// Any legacy answer read by the lenient list readers and converted: never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cmd/brlclient/old_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tes;
  std::string body(reinterpret_cast<const char*>(data), size);
  brlclient::OldDestinationList destinations;
  (void)core::Unmarshal(body, destinations);
  (void)destinations.Convert();
  brlclient::StorageAnswer storage;
  (void)core::Unmarshal(body, storage);
  if (storage.storage) (void)storage.storage->Convert();
  brlclient::TenantList tenants;
  (void)core::Unmarshal(body, tenants);
  return 0;
}
