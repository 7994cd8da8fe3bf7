// Feeds arbitrary bytes to the Google credentials and Dialogflow readers. Credentials read
// are valid and write a document that reads back; from valid UTF-8 input the second write
// gives the same bytes as the first. No failure ever shows the private key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "fuzz/round_trip.hpp"
#include "fuzz/utf8.hpp"
#include "tesclient/credentials.hpp"

namespace {

// Whether the failure for this input shows its private key. A key that only matches text the
// failure holds anyway (a stack frame, a fixed message, another field) is told apart by
// reading the input again with every "private_key" value swapped for a marker: a leak shows
// the marker.
bool ShowsKey(std::string_view input, const tes::core::JsonDoc& doc) {
  std::string marker;
  for (char c : std::string_view("QZXJKV#~")) {
    std::string m(12, c);
    if (input.find(m) == std::string_view::npos) {
      marker = m;
      break;
    }
  }
  if (marker.empty()) return false;
  std::vector<std::pair<size_t, size_t>> values;  // offset and length of each raw value
  doc.Root().ForEachMember([&](tes::core::JsonValue k, tes::core::JsonValue v) {
    if (k.Str() == "private_key" && v.IsString()) values.emplace_back(v.Raw().data() - input.data(), v.Raw().size());
  });
  std::string swapped(input);
  for (auto it = values.rbegin(); it != values.rend(); ++it) swapped.replace(it->first, it->second, "\"" + marker + "\"");
  tes::tesclient::GoogleCredentials c;
  tes::core::Err err = c.UnmarshalJSON(swapped);
  return err && tes::core::Sprintf("%+v %#v", err, err).find(marker) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool valid = tes::fuzz::ValidUTF8(input);
  tes::tesclient::GoogleCredentials c;
  if (tes::core::Err err = c.UnmarshalJSON(input)) {
    // The private key of the input, when there is one, never reaches the failure.
    tes::core::JsonDoc doc;
    if (!doc.ParseView(input) && doc.Root().IsObject()) {
      if (auto key = doc.Root().Find("private_key"); key && key->IsString()) {
        std::string k = key->Str();
        if (k.size() >= 8 && tes::core::Sprintf("%+v %#v", err, err).find(k) != std::string::npos &&
            ShowsKey(input, doc))
          __builtin_trap();
      }
    }
  } else if (c.Validate()) {
    __builtin_trap();
  }
  tes::fuzz::CheckRoundTrip<tes::tesclient::GoogleCredentials>(input, valid);
  tes::fuzz::CheckRoundTrip<tes::tesclient::GoogleDialogFlow>(input, valid);
  return 0;
}
