// Feeds arbitrary bytes to the destination readers: the list reader and each record's own
// reader. Whatever reads must write a document that reads back; from valid UTF-8 input the
// second write gives the same bytes as the first, and records read from a written document
// are stable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"
#include "emitter/types.hpp"
#include "fuzz/round_trip.hpp"
#include "fuzz/utf8.hpp"

namespace {

std::string WriteList(const std::vector<tes::emitter::EmitterPtr>& list) {
  std::string out;
  tes::core::JsonWriter w(out);
  w.BeginArray();
  for (const auto& e : list) e->WriteJSON(w);
  w.EndArray();
  return out;
}

std::string ReadWriteList(const std::string& text) {
  auto list = tes::emitter::UnmarshalEmitters(text);
  if (!list.ok()) __builtin_trap();
  return WriteList(*list);
}

// The record round trip, and records read from the stable text are equal.
template <class T>
void Record(std::string_view input, bool valid) {
  auto twice = tes::fuzz::CheckRoundTrip<T>(input, valid);
  if (!twice) return;
  T third, fourth;
  if (third.UnmarshalJSON(*twice) || fourth.UnmarshalJSON(*twice) || !(fourth == third)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool valid = tes::fuzz::ValidUTF8(input);
  auto list = tes::emitter::UnmarshalEmitters(input);
  if (list.ok()) {
    std::string once = WriteList(*list);
    std::string twice = ReadWriteList(once);
    if (valid && twice != once) __builtin_trap();
    if (ReadWriteList(twice) != twice) __builtin_trap();
    auto a = tes::emitter::UnmarshalEmitters(twice);
    auto b = tes::emitter::UnmarshalEmitters(twice);
    for (size_t i = 0; i < a->size(); ++i) {
      if (!tes::emitter::Equal(*(*a)[i], *(*b)[i])) __builtin_trap();
    }
  }
  Record<tes::emitter::Slack>(input, valid);
  Record<tes::emitter::Discord>(input, valid);
  Record<tes::emitter::PagerDuty>(input, valid);
  return 0;
}
