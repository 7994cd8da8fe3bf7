#pragma once
// Value: the dynamically typed value of error records, log record entries and generic JSON.
// It is empty (nil), a boolean, an integer, a floating-point number, a text, a duration, a
// point in time, an error, a list, a mapping, raw JSON text kept verbatim, or any Object
// that knows its own text and JSON forms.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/duration.hpp"
#include "core/err.hpp"
#include "core/format.hpp"
#include "core/time.hpp"

namespace tes::core {

class JsonValue;
class JsonWriter;

// A value that carries its own text forms and JSON form.
class Object {
 public:
  virtual ~Object() = default;
  virtual const char* TypeName() const = 0;
  virtual void Format(std::string& out, const FmtSpec& spec) const = 0;
  virtual void WriteJSON(JsonWriter& w) const = 0;
};

// Raw JSON text, written verbatim.
struct RawJSON {
  std::string text;
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<std::string, Value>>;  // in insertion order

class Value {
 public:
  enum class Kind : uint8_t { Nil, Bool, Int, Uint, Double, String, Duration, Time, Error, List, Map, Raw, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(long i) : v_(int64_t{i}) {}
  Value(long long i) : v_(int64_t{i}) {}
  Value(unsigned u) : v_(uint64_t{u}) {}
  Value(unsigned long u) : v_(uint64_t{u}) {}
  Value(unsigned long long u) : v_(uint64_t{u}) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(core::Duration d) : v_(d) {}
  Value(const core::Time& t) : v_(t) {}
  Value(Err e) : v_(std::move(e)) {}
  Value(ValueList l) : v_(std::make_shared<const ValueList>(std::move(l))) {}
  Value(ValueMap m) : v_(std::make_shared<const ValueMap>(std::move(m))) {}
  Value(RawJSON r) : v_(std::move(r)) {}
  Value(std::shared_ptr<const core::Object> o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsNil() const;
  bool IsString() const { return kind() == Kind::String; }
  bool IsNumber() const { return kind() == Kind::Int || kind() == Kind::Uint || kind() == Kind::Double; }

  // Accessors; each gives a neutral value when the kind differs.
  bool AsBool() const;
  int64_t AsInt() const;
  double AsDouble() const;
  const std::string& AsString() const;
  core::Duration AsDuration() const;
  const core::Time* AsTime() const;
  Err AsErr() const;
  const ValueList* AsList() const;
  const ValueMap* AsMap() const;
  const RawJSON* AsRaw() const;
  const core::Object* AsObject() const;
  const std::shared_ptr<const core::Object>* AsObjectPtr() const;
  // Looks a key up in a mapping; nullptr when absent or not a mapping.
  const Value* Find(std::string_view key) const;

  // Text forms under the printf-style verbs.
  void Format(std::string& out, const FmtSpec& spec) const;
  const char* TypeName() const;
  std::string String() const;  // the %v form

  // JSON form: mappings with sorted keys, texts with the HTML-safe escaping.
  void WriteJSON(JsonWriter& w) const;
  std::string ToJSON() const;
  // Hints the processor to fetch the heap data of this value (text, list, mapping).
  void Prefetch() const;
  // A generic value from JSON: numbers as floating point, objects as mappings.
  static Value FromJSON(const JsonValue& v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, core::Duration, core::Time, Err,
               std::shared_ptr<const ValueList>, std::shared_ptr<const ValueMap>, RawJSON,
               std::shared_ptr<const core::Object>>
      v_;
};

}  // namespace tes::core
