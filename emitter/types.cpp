/*
 * Reads a JSON array of destinations, letting a type registry pick each element's class by its
 * "type" member, and writes, parses and compares single records. Element failures become the error
 * records the readers use: a missing type gives ArgumentMissing, an unknown one InvalidType, both
 * inside a JSONUnmarshalError, and the first failing element fails the list. Equal compares
 * records of the same concrete class by value.
 */
#include "emitter/types.hpp"

#include "core/json.hpp"
#include "emitter/discord.hpp"
#include "emitter/pagerduty.hpp"
#include "emitter/slack.hpp"
#include "errors/sentinels.hpp"

namespace tes::emitter {

namespace {

const core::TypeRegistry& Registry() {
  // The lambda fills the registry once, on the first call.
  static const core::TypeRegistry registry = [] {
    core::TypeRegistry r;
    r.Add(Discord{}, PagerDuty{}, Slack{});
    return r;
  }();
  return registry;
}

// Filled when the program starts, before any list is read.
[[maybe_unused]] const bool kRegistryFilled = (Registry(), true);

constexpr std::string_view kMissingProperty = "Missing JSON Property";
constexpr std::string_view kUnsupportedType = "Unsupported Type \"";

// One element of a destination list: the registry reads it by its "type".
struct emitterWrapper {
  EmitterPtr emitter;

  core::Err UnmarshalJSON(const core::JsonValue& v) {
    auto read = Registry().UnmarshalJSON(v, {"type"});
    if (read.ok()) {
      emitter = std::dynamic_pointer_cast<Emitter>(*read);
      return core::Err();
    }
    const core::Err& err = read.err();
    // Only failures that are not error records are recognised by their message; for Unsupported
    // Type "teams" the name cut out before the next quote is teams.
    if (errors::AsRecord(err) == nullptr) {
      std::string message = err.Message();
      if (message.rfind(kMissingProperty, 0) == 0) {
        return errors::JSONUnmarshalError.Wrap(errors::ArgumentMissing.With("type"));
      }
      if (message.rfind(kUnsupportedType, 0) == 0) {
        std::string_view name = std::string_view(message).substr(kUnsupportedType.size());
        name = name.substr(0, name.find('"'));
        return errors::JSONUnmarshalError.Wrap(errors::InvalidType.With(name));
      }
    }
    // Anything else, including a record's own JSONUnmarshalError, gets one more wrapping layer.
    return errors::JSONUnmarshalError.Wrap(err);
  }
};

}  // namespace

core::Result<std::string> Emitter::MarshalJSON() const {
  std::string out;
  core::JsonWriter w(out);
  WriteJSON(w);
  return out;
}

core::Err Emitter::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Result<std::vector<EmitterPtr>> UnmarshalEmitters(const core::JsonValue& payload) {
  std::vector<EmitterPtr> list;
  // Null gives an empty list, not a failure.
  if (payload.IsNull()) return list;
  if (!payload.IsArray()) return core::JsonTypeError(payload, "[]emitter.emitterWrapper");
  list.reserve(payload.Size());
  core::Err failure;
  payload.ForEachElement([&](core::JsonValue element) {
    // Elements after the first failure are skipped.
    if (failure) return;
    emitterWrapper wrapper;
    if (core::Err err = wrapper.UnmarshalJSON(element)) {
      failure = err;
      return;
    }
    list.push_back(std::move(wrapper.emitter));
  });
  if (failure) return failure;
  return list;
}

core::Result<std::vector<EmitterPtr>> UnmarshalEmitters(std::string_view payload) {
  core::JsonDoc doc;
  // A parse failure is returned unwrapped, unlike Emitter::UnmarshalJSON, which wraps it.
  if (core::Err err = doc.ParseView(payload)) return err;
  return UnmarshalEmitters(doc.Root());
}

bool Equal(const Emitter& a, const Emitter& b) {
  if (const auto* x = dynamic_cast<const Slack*>(&a)) {
    const auto* y = dynamic_cast<const Slack*>(&b);
    return y != nullptr && *x == *y;
  }
  if (const auto* x = dynamic_cast<const Discord*>(&a)) {
    const auto* y = dynamic_cast<const Discord*>(&b);
    return y != nullptr && *x == *y;
  }
  if (const auto* x = dynamic_cast<const PagerDuty*>(&a)) {
    const auto* y = dynamic_cast<const PagerDuty*>(&b);
    return y != nullptr && *x == *y;
  }
  // Any other concrete class is equal only to the same object.
  return &a == &b;
}

}  // namespace tes::emitter
