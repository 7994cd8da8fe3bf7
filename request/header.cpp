/*
 * Lookups and edits here pass the asked name through CanonicalHeaderKey before touching the map,
 * so "content-type" and "Content-Type" reach the same slot. Format renders the map in two text
 * styles, and WriteJSON and UnmarshalJSON write and read it as an object of string arrays. Because
 * the map is ordered, every rendering lists names in ascending byte order.
 */
#include "request/header.hpp"

#include "core/json.hpp"

namespace tes::request {

bool IsTokenByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    // A single non-token byte, such as a space or a colon, leaves the whole name as given, with no
    // case changed.
    if (!IsTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    // Only a hyphen starts a new word. A digit or another token byte counts as an inner position,
    // so "x-FOO-bar" becomes "X-Foo-Bar" and "md5-SUM" becomes "Md5-Sum".
    upper = c == '-';
  }
  return out;
}

Header::Header(std::initializer_list<std::pair<const std::string, std::vector<std::string>>> init) {
  for (const auto& [k, v] : init) {
    // Keys that canonicalise to the same name are merged by appending, so {"a",{"1"}} followed by
    // {"A",{"2"}} yields A:[1 2].
    auto& slot = m_[CanonicalHeaderKey(k)];
    slot.insert(slot.end(), v.begin(), v.end());
  }
}

std::string Header::Get(std::string_view name) const {
  const auto* v = Values(name);
  // A name that is present with an empty value list reads as empty text, just like a missing name.
  return v && !v->empty() ? v->front() : std::string();
}

const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = m_.find(CanonicalHeaderKey(name));
  return it == m_.end() ? nullptr : &it->second;
}

void Header::Set(std::string_view name, std::string value) {
  auto& slot = m_[CanonicalHeaderKey(name)];
  slot.clear();
  slot.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) { m_[CanonicalHeaderKey(name)].push_back(std::move(value)); }

void Header::Del(std::string_view name) { m_.erase(CanonicalHeaderKey(name)); }

void Header::Format(std::string& out, const core::FmtSpec& spec) const {
  // Any verb other than v or s appends nothing.
  if (spec.verb != 'v' && spec.verb != 's') return;
  if (spec.sharp) {
    out.append("http.Header{");
    bool first = true;
    for (const auto& [k, vs] : m_) {
      if (!first) out.append(", ");
      first = false;
      core::AppendQuoted(out, k);
      out.append(":[]string{");
      for (size_t i = 0; i < vs.size(); ++i) {
        if (i > 0) out.append(", ");
        core::AppendQuoted(out, vs[i]);
      }
      out.append("}");
    }
    out.append("}");
    return;
  }
  // The plain form writes names and values unquoted and separates them with single spaces.
  out.append("map[");
  bool first = true;
  for (const auto& [k, vs] : m_) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(k);
    out.append(":[");
    for (size_t i = 0; i < vs.size(); ++i) {
      if (i > 0) out.push_back(' ');
      out.append(vs[i]);
    }
    out.append("]");
  }
  out.append("]");
}

void Header::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  for (const auto& [k, vs] : m_) {
    w.Key(k);
    w.BeginArray();
    for (const auto& v : vs) w.String(v);
    w.EndArray();
  }
  w.EndObject();
}

core::Err Header::UnmarshalJSON(const core::JsonValue& v) {
  // Decoding into a temporary keeps the current fields when decoding fails. Decoded keys are
  // stored exactly as given, without canonicalising.
  Map tmp;
  if (core::Err err = core::Decode(v, tmp)) return err;
  m_ = std::move(tmp);
  return core::Err();
}

}  // namespace tes::request
