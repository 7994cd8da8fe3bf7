#pragma once
// Payload: what a caller hands over to be sent, as it has it. Its kind decides the body,
// tried in this order:
//   none (no attachment)        an empty body
//   none, with an attachment    the attachment, as a byte-stream payload
//   a Content value             a copy of it
//   a reference to a Content    that very Content (Content*, shared_ptr<Content>)
//   a byte stream               its bytes (shared_ptr<Reader>), rewound first when it can be
//   a record                    its JSON form (a value or a non-null reference to a type with
//                               WriteJSON or MarshalJSON; core::Object; core::Time)
//   a list                      with the type application/octet-stream its bytes (it must be a
//                               byte sequence: Bytes, vector<uint8_t>, vector<char>, RawJSON),
//                               else its JSON form typed application/json
//   a map from text to text     a form of its entries
//   any other map               a form of the entries whose values have a text form of their
//                               own (a String() member; durations, times, objects in a Value)
//   anything else               no body: texts, numbers, flags, null references fail
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/format.hpp"
#include "core/json.hpp"
#include "core/value.hpp"
#include "request/content.hpp"

namespace tes::request {

class Payload {
 public:
  enum class Kind { None, Content, ContentRef, Stream, Record, List, StringMap, Map, Other };

  Payload() = default;
  Payload(std::nullptr_t) {}

  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Payload>)
  Payload(const T& v) {
    Classify(v);
  }

  Kind kind() const { return kind_; }
  bool IsNone() const { return kind_ == Kind::None; }

  // Kind-specific parts (valid for their kind only).
  const request::Content& content() const { return content_; }
  request::Content* contentRef() const { return ref_; }
  const std::shared_ptr<Reader>& stream() const { return stream_; }
  // The JSON form of a record or a list.
  core::Result<std::string> JSON() const { return json_ ? json_() : core::Result<std::string>(std::string("null")); }
  // The bytes of a list that is a byte sequence; null when the list holds other elements.
  const Bytes* bytes() const { return isBytes_ ? &bytes_ : nullptr; }
  // The fields of a map, in the map's own order.
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  // A short name of the payload's kind for failures ("string", "int", "nil pointer", ...).
  const std::string& typeName() const { return typeName_; }

 private:
  template <class T>
  static constexpr bool kIsByte = std::is_same_v<T, uint8_t> || std::is_same_v<T, char> ||
                                  std::is_same_v<T, std::byte> || std::is_same_v<T, int8_t>;

  template <class T>
  struct IsVector : std::false_type {};
  template <class E, class A>
  struct IsVector<std::vector<E, A>> : std::true_type {
    using Elem = E;
  };
  template <class T>
  struct IsShared : std::false_type {
    struct Elem {};
  };
  template <class E>
  struct IsShared<std::shared_ptr<E>> : std::true_type {
    using Elem = std::remove_cv_t<E>;
  };
  template <class T>
  struct IsMap : std::false_type {};
  template <class K, class V, class C, class A>
  struct IsMap<std::map<K, V, C, A>> : std::true_type {
    using Key = K;
    using Val = V;
  };
  template <class K, class V, class H, class E, class A>
  struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {
    using Key = K;
    using Val = V;
  };

  template <class T>
  static constexpr bool kHasMarshal = requires(const T& v) {
    { v.MarshalJSON() } -> std::convertible_to<core::Result<std::string>>;
  };
  template <class T>
  static constexpr bool kWritable = requires(core::JsonWriter& w, const T& v) { core::WriteJSON(w, v); };

  template <class T>
  static core::Result<std::string> RecordJSON(const T& v) {
    if constexpr (kHasMarshal<T>) {
      return core::Result<std::string>(v.MarshalJSON());
    } else {
      core::JsonWriter w;
      core::WriteJSON(w, v);
      return w.Take();
    }
  }

  template <class T>
  void SetRecord(std::shared_ptr<const T> p) {
    kind_ = Kind::Record;
    json_ = [p] { return RecordJSON(*p); };
  }

  template <class V>
  static bool TextOf(const V& v, std::string& out) {
    if constexpr (std::is_same_v<V, core::Value>) {
      switch (v.kind()) {
        case core::Value::Kind::Duration:
        case core::Value::Kind::Time:
        case core::Value::Kind::Object:
          out = v.String();
          return true;
        default:
          return false;
      }
    } else if constexpr (core::HasStringMember<V>) {
      out = v.String();
      return true;
    } else {
      return false;
    }
  }

  template <class K>
  static std::string KeyText(const K& k) {
    if constexpr (std::is_convertible_v<const K&, std::string_view>) {
      return std::string(std::string_view(k));
    } else {
      return core::Sprintf("%v", k);
    }
  }

  void SetValue(const core::Value& v);
  void SetOther(std::string typeName) {
    kind_ = Kind::Other;
    typeName_ = std::move(typeName);
  }

  template <class T>
  void Classify(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, request::Content>) {
      kind_ = Kind::Content;
      content_ = v;
    } else if constexpr (std::is_same_v<D, request::Content*>) {
      if (v == nullptr) return SetOther("nil *Content");
      kind_ = Kind::ContentRef;
      ref_ = v;
    } else if constexpr (std::is_same_v<D, std::shared_ptr<request::Content>>) {
      if (!v) return SetOther("nil *Content");
      kind_ = Kind::ContentRef;
      ref_ = v.get();
      keep_ = v;
    } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Reader, std::remove_pointer_t<D>>) {
      if (v == nullptr) return SetOther("nil Reader");
      kind_ = Kind::Stream;
      stream_ = std::shared_ptr<Reader>(std::shared_ptr<Reader>{}, v);  // not owned
    } else if constexpr (IsShared<D>::value && std::is_base_of_v<Reader, typename IsShared<D>::Elem>) {
      if (!v) return SetOther("nil Reader");
      kind_ = Kind::Stream;
      stream_ = v;
    } else if constexpr (std::is_same_v<D, core::Value>) {
      SetValue(v);
    } else if constexpr (std::is_same_v<D, core::ValueMap>) {
      SetValue(core::Value(v));
    } else if constexpr (std::is_same_v<D, Bytes>) {
      kind_ = Kind::List;
      isBytes_ = true;
      bytes_ = v;
      json_ = [b = v] { return BytesJSON(b); };
    } else if constexpr (std::is_same_v<D, core::RawJSON>) {
      kind_ = Kind::List;
      isBytes_ = true;
      bytes_ = Bytes(v.text);
      json_ = [t = v.text]() -> core::Result<std::string> { return t; };
    } else if constexpr (IsVector<D>::value) {
      using E = typename IsVector<D>::Elem;
      kind_ = Kind::List;
      if constexpr (kIsByte<E>) {
        isBytes_ = true;
        bytes_ = Bytes(v.data(), v.size());
        json_ = [b = bytes_] { return BytesJSON(b); };
      } else if constexpr (kWritable<D>) {
        auto p = std::make_shared<const D>(v);
        json_ = [p] { return RecordJSON(*p); };
      } else {
        SetOther("[]unsupported");
      }
    } else if constexpr (IsMap<D>::value) {
      using K = typename IsMap<D>::Key;
      using V = typename IsMap<D>::Val;
      if constexpr (std::is_same_v<K, std::string> && std::is_same_v<V, std::string>) {
        kind_ = Kind::StringMap;
        for (const auto& [k, val] : v) fields_.emplace_back(k, val);
      } else {
        kind_ = Kind::Map;
        for (const auto& [k, val] : v) {
          std::string text;
          if (TextOf(val, text)) fields_.emplace_back(KeyText(k), std::move(text));
        }
      }
    } else if constexpr (std::is_same_v<D, core::Time>) {
      SetRecord(std::make_shared<const D>(v));
    } else if constexpr (std::is_pointer_v<D> && (kHasMarshal<std::remove_cv_t<std::remove_pointer_t<D>>> ||
                                                  core::HasWriteJSON<std::remove_cv_t<std::remove_pointer_t<D>>>)) {
      if (v == nullptr) return SetOther("nil pointer");
      using R = std::remove_cv_t<std::remove_pointer_t<D>>;
      SetRecord(std::shared_ptr<const R>(std::shared_ptr<const R>{}, v));  // not owned
    } else if constexpr (IsShared<D>::value && (kHasMarshal<typename IsShared<D>::Elem> ||
                                                core::HasWriteJSON<typename IsShared<D>::Elem>)) {
      if (!v) return SetOther("nil pointer");
      using R = typename IsShared<D>::Elem;
      SetRecord(std::shared_ptr<const R>(v));
    } else if constexpr (std::is_class_v<D> && (kHasMarshal<D> || core::HasWriteJSON<D>)) {
      SetRecord(std::make_shared<const D>(v));
    } else if constexpr (std::is_same_v<D, bool>) {
      SetOther("bool");
    } else if constexpr (std::is_arithmetic_v<D>) {
      SetOther("number");
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
      SetOther("string");
    } else {
      SetOther("unsupported");
    }
  }

  // The JSON form of a byte sequence: its base64 text.
  static core::Result<std::string> BytesJSON(const Bytes& b);

  Kind kind_ = Kind::None;
  request::Content content_;
  request::Content* ref_ = nullptr;
  std::shared_ptr<const request::Content> keep_;
  std::shared_ptr<Reader> stream_;
  std::function<core::Result<std::string>()> json_;
  Bytes bytes_;
  bool isBytes_ = false;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::string typeName_;
};

}  // namespace tes::request
