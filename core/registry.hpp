#pragma once
// TypeRegistry: reads polymorphic JSON by its kind property ("type" by default). A family
// of records (the notifier destinations, for example) fills one registry at start-up with
// each record type under the kind name it reports, then reads mixed JSON through it.
//
//   TypeRegistry reg;
//   reg.Add(Slack{}, Discord{});          // or reg.Add<Slack>()
//   Result<std::shared_ptr<TypeCarrier>> r = reg.UnmarshalJSON(R"({"type":"slack",...})");
//
// A registered record type derives from TypeCarrier, can be made empty by its default
// constructor and reads itself with `Err UnmarshalJSON(const JsonValue&)`.
#include <concepts>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/json.hpp"

namespace tes::core {

// A record that can name its kind.
class TypeCarrier {
 public:
  virtual ~TypeCarrier() = default;
  virtual std::string GetType() const = 0;
};

template <class T>
concept RegistrableType = std::derived_from<T, TypeCarrier> && std::default_initializable<T> &&
                          requires(T& t, const JsonValue& v) {
                            { t.UnmarshalJSON(v) } -> std::same_as<Err>;
                          };

class TypeRegistry {
 public:
  using Record = std::shared_ptr<TypeCarrier>;

  // Registers the type of each sample under the name its GetType() gives; a name already
  // present is replaced. Only the type is kept, not the sample.
  template <RegistrableType... T>
  TypeRegistry& Add(const T&... samples) {
    (Register(samples.GetType(), &ReadAs<T>), ...);
    return *this;
  }
  // Registers T under the name a fresh T reports.
  template <RegistrableType T>
  TypeRegistry& Add() {
    return Add(T{});
  }

  // Reads a record whose kind is named by the first of the tags ("type" when none is
  // given; a later tag that is present wins). Errors: the JSON decoder's for text that is
  // not a JSON object; "Missing JSON Property "type"" when no tag names a kind;
  // "Unsupported Type "<kind>"" for an unknown kind; else the record's own reading error.
  Result<Record> UnmarshalJSON(std::string_view payload, std::initializer_list<std::string_view> tags = {}) const;
  Result<Record> UnmarshalJSON(std::string_view payload, const std::vector<std::string>& tags) const;
  // The same for a value inside an already parsed document (an element of a list).
  Result<Record> UnmarshalJSON(const JsonValue& payload, std::initializer_list<std::string_view> tags = {}) const;
  Result<Record> UnmarshalJSON(const JsonValue& payload, const std::vector<std::string>& tags) const;

  bool Has(std::string_view name) const { return types_.find(name) != types_.end(); }
  // The registered names in ascending order.
  std::vector<std::string> Names() const;

 private:
  using Reader = Result<Record> (*)(const JsonValue&);

  template <class T>
  static Result<Record> ReadAs(const JsonValue& v) {
    auto record = std::make_shared<T>();
    if (Err err = record->UnmarshalJSON(v)) return err;
    return Record(std::move(record));
  }

  void Register(std::string name, Reader reader) { types_[std::move(name)] = reader; }
  Result<Record> Read(const JsonValue& payload, const std::string_view* tags, size_t ntags) const;

  std::map<std::string, Reader, std::less<>> types_;
};

}  // namespace tes::core
