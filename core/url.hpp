#pragma once
// URL: a parsed URL reference (RFC 3986) with its fields kept the way the messaging
// service's records expect them: the path decoded (with its original encoding kept in
// RawPath only when it differs from the default one), the query raw, the fragment decoded.
// Written in JSON as its text form. Also the query and form helpers built on the same
// escaping rules: Values, ParseQuery, QueryEscape, PathEscape and their reverses.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/err.hpp"
#include "core/format.hpp"

namespace tes::core {

class JsonValue;
class JsonWriter;

// The user information of a URL: a user name and an optional password.
class Userinfo {
 public:
  Userinfo() = default;
  static Userinfo User(std::string username);
  static Userinfo UserPassword(std::string username, std::string password);

  const std::string& Username() const { return username_; }
  // The password and whether one is set.
  std::pair<std::string, bool> Password() const { return {password_, password_set_}; }
  // "user" or "user:password", escaped for the authority.
  std::string String() const;

  friend bool operator==(const Userinfo&, const Userinfo&) = default;

 private:
  std::string username_;
  std::string password_;
  bool password_set_ = false;
};

// Query parameters and form values: each key with its values in order. Keys are kept in
// ascending byte order, so Encode writes them sorted.
class Values : public std::map<std::string, std::vector<std::string>> {
 public:
  using std::map<std::string, std::vector<std::string>>::map;
  // The first value of key, or empty text.
  std::string Get(std::string_view key) const;
  void Set(std::string key, std::string value);
  void Add(std::string key, std::string value);
  void Del(std::string_view key);
  bool Has(std::string_view key) const;
  // "a=1&b=2&b=3" with keys sorted and keys and values query-escaped; empty text when empty.
  std::string Encode() const;
};

// Reads a query ("a=1&b=x+y"). Malformed pairs are skipped; the values read are returned
// together with the first failure met (a bad escape, or a ";" used as separator).
Result<Values> ParseQuery(std::string_view query);

// Escapes text for a query key or value (space as "+").
std::string QueryEscape(std::string_view s);
// Reverses QueryEscape ("+" as space); fails on a bad "%" escape.
Result<std::string> QueryUnescape(std::string_view s);
// Escapes text for one path segment ("/" escaped too).
std::string PathEscape(std::string_view s);
// Reverses PathEscape; fails on a bad "%" escape.
Result<std::string> PathUnescape(std::string_view s);

class URL {
 public:
  std::string Scheme;               // lower case, without ":"
  std::string Opaque;               // the encoded rest of a URL without "/" after its scheme
  std::optional<Userinfo> User;     // user name and optional password
  std::string Host;                 // host or host:port ("[::1]:80" for IPv6)
  std::string Path;                 // decoded
  std::string RawPath;              // the path's encoding when it differs from the default one
  bool OmitHost = false;            // a scheme with an empty authority written without "//"
  bool ForceQuery = false;          // a "?" with an empty query
  std::string RawQuery;             // encoded, without "?"
  std::string Fragment;             // decoded, without "#"
  std::string RawFragment;          // the fragment's encoding when it differs from the default one

  // Parses a URL reference: absolute ("http://h/p"), relative ("../p?q") or opaque
  // ("mailto:a@b"). Failures read "parse "<text>": <reason>"; a password in the text is
  // masked in that message.
  static Result<URL> Parse(std::string_view raw);
  // Parses the URL of an HTTP request line: absolute, or a path beginning with "/"; no
  // fragment.
  static Result<URL> ParseRequestURI(std::string_view raw);

  // The platform URL value: the record itself.
  const URL& AsURL() const { return *this; }

  // The text form (RFC 3986 composition of the fields).
  std::string String() const;
  // The text form with the password, if any, replaced by "xxxxx".
  std::string Redacted() const;
  // The path as written in the text form (RawPath when it is a valid encoding of Path).
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // The path and query for a request line ("/" when the path is empty).
  std::string RequestURI() const;
  bool IsAbs() const { return !Scheme.empty(); }
  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port without ":", or empty text.
  std::string Port() const;
  // The query parsed; malformed pairs are dropped.
  Values Query() const;

  // The URL that ref designates when read relative to this one (RFC 3986 section 5.2).
  URL ResolveReference(const URL& ref) const;
  // Parses ref and resolves it against this URL.
  Result<URL> ParseRelative(std::string_view ref) const;

  // Log and message forms show the redacted text, so that a password never reaches them.
  void Format(std::string& out, const FmtSpec& spec) const;

  std::string MarshalJSON() const;
  void WriteJSON(JsonWriter& w) const;
  // Reads a JSON string. Empty text (or null) leaves the URL as it is; a failure leaves
  // it unchanged too.
  Err UnmarshalJSON(std::string_view json);
  Err UnmarshalJSON(const JsonValue& v);

  friend bool operator==(const URL&, const URL&) = default;

 private:
  Err SetPath(std::string_view escaped);
  Err SetFragment(std::string_view escaped);
  // Parses a URL without its fragment; the failure is the bare reason.
  static Result<URL> ParseNoFragment(std::string_view raw, bool via_request);
};

}  // namespace tes::core
