#pragma once
// Header: HTTP header fields by canonical name ("Content-Encoding"), each with its list of
// values in the order received. Lookups canonicalise the asked name first.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.hpp"
#include "core/format.hpp"

namespace tes::core {
class JsonValue;
class JsonWriter;
}  // namespace tes::core

namespace tes::request {

// True for the characters of an HTTP token (RFC 7230): header names, cookie names.
bool IsTokenByte(unsigned char c);

// The canonical form of a header name: the first letter and every letter after a hyphen
// in upper case, the rest in lower case. A name holding a space or another character not
// allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;

  Header() = default;
  Header(std::initializer_list<std::pair<const std::string, std::vector<std::string>>> init);

  // The first value under name; empty text when there is none.
  std::string Get(std::string_view name) const;
  // All values under name; null when there are none.
  const std::vector<std::string>* Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Values(name) != nullptr; }
  // Replaces the values under name by the one value.
  void Set(std::string_view name, std::string value);
  // Appends a value under name.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  bool empty() const { return m_.empty(); }
  size_t size() const { return m_.size(); }
  Map::const_iterator begin() const { return m_.begin(); }
  Map::const_iterator end() const { return m_.end(); }
  const Map& map() const { return m_; }
  Map& map() { return m_; }

  // %v: map[Name:[v1 v2] ...]; %#v: http.Header{"Name":[]string{"v1", "v2"}, ...}, names in
  // ascending order.
  void Format(std::string& out, const core::FmtSpec& spec) const;
  const char* TypeName() const { return "http.Header"; }

  // JSON: an object from name to an array of texts.
  void WriteJSON(core::JsonWriter& w) const;
  core::Err UnmarshalJSON(const core::JsonValue& v);

  friend bool operator==(const Header& a, const Header& b) { return a.m_ == b.m_; }

 private:
  Map m_;
};

}  // namespace tes::request
