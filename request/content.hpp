#pragma once
// Content: the body of an HTTP exchange held whole in memory, with its media type, length,
// optional file name, the URL it came from or goes to, its headers and its cookies.
//
// ContentWithData and ContentFromReader take, after the data, a list of options told apart
// by their kind (a later option of a kind overrides an earlier one, other kinds are
// ignored):
//   a logger (logger::LoggerPtr)    used for the call's log lines
//   a Header                        becomes Headers
//   an integer                      becomes Length
//   a text                          becomes Type
//   a list of cookies (Cookies)     becomes Cookies
//   a URL                           becomes URL
// No option sets Name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/err.hpp"
#include "core/json.hpp"
#include "errors/sentinels.hpp"
#include "request/bytes.hpp"
#include "request/cookie.hpp"
#include "request/crypto_algorithm.hpp"
#include "request/header.hpp"
#include "request/io.hpp"
#include "logger/logger.hpp"
#include "request/url.hpp"

namespace tes::request {

struct Content {
  std::string Type;
  std::string Name;
  std::optional<request::URL> URL;
  uint64_t Length = 0;
  Bytes Data;
  Header Headers;
  request::Cookies Cookies;

  // A new stream over Data, positioned at its start; each call gives an independent stream.
  std::shared_ptr<ReadSeeker> Reader() const;
  // The same, as a closable stream whose closing does nothing.
  std::shared_ptr<request::ReadCloser> ReadCloser() const;

  // Decodes Data as JSON into target; a failure comes back as JSONUnmarshalError wrapping it.
  template <class T>
  core::Err UnmarshalContentJSON(T& target) const {
    if (core::Err err = core::Unmarshal(Data.view(), target)) return errors::JSONUnmarshalError.Wrap(err);
    return core::Err();
  }

  // One line for logs: "<Type>, <Length> bytes", followed, when maxSize > 0 and there is
  // data, by ": " and the first bytes (at most maxSize and Length, never past Data) as text
  // for JSON, XML and text types, else in lower-case hexadecimal.
  std::string LogString(uint64_t maxSize) const;

  // JSON: "Type", "Name" (when set), "Length", "Data" (base64; null when never given data),
  // "headers", "url", "cookies" (each when present).
  void WriteJSON(core::JsonWriter& w) const;
  core::Result<std::string> MarshalJSON() const;
  // Replaces every field; leaves the record unchanged on failure (JSONUnmarshalError).
  core::Err UnmarshalJSON(std::string_view json);
  core::Err UnmarshalJSON(const core::JsonValue& v);

  // A new Content of the same fields with Data transformed by the algorithm: "NONE" shares
  // the bytes, "AESCTR" is AES in counter mode; any other value fails with InvalidType.
  core::Result<Content> Encrypt(CryptoAlgorithm algorithm, std::string_view key) const;
  core::Result<Content> Decrypt(CryptoAlgorithm algorithm, std::string_view key) const;
  // AES-128, -192 or -256 (by the key's length of 16, 24 or 32 bytes) in counter mode with
  // a counter block starting at zero. Encrypting and decrypting are the same operation; the
  // result is exactly as long as the input. The key never appears in a failure.
  core::Result<Content> EncryptWithAESCTR(std::string_view key) const;
  core::Result<Content> DecryptWithAESCTR(std::string_view key) const;

  friend bool operator==(const Content& a, const Content& b);
};

// What the option list of a constructor amounts to.
struct ContentOptions {
  logger::LoggerPtr logger;
  std::optional<Header> headers;
  std::optional<uint64_t> length;
  std::optional<std::string> type;
  std::optional<request::Cookies> cookies;
  std::optional<request::URL> url;

  template <class T>
  void Apply(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, logger::LoggerPtr>) {
      logger = v;
    } else if constexpr (std::is_same_v<D, Header>) {
      headers = v;
    } else if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool> && !std::is_same_v<D, char>) {
      length = static_cast<uint64_t>(v);
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
      type = std::string(std::string_view(v));
    } else if constexpr (std::is_same_v<D, request::Cookies>) {
      cookies = v;
    } else if constexpr (std::is_same_v<D, request::URL>) {
      url = v;
    } else if constexpr (std::is_same_v<D, std::optional<request::URL>>) {
      if (v) url = *v;
    }
    // any other kind is ignored
  }
};

// The non-template core of ContentWithData.
Content ContentWithOptions(Bytes data, ContentOptions options);

// A new Content holding data. When the first "Content-Encoding" header value is exactly
// "gzip", Data becomes the decompressed bytes and Length their number (a body that cannot
// be decompressed stays as received, the failure logged at ERROR through the logger
// option). A Length of 0 becomes the size of Data. Never fails.
template <class... Opts>
Content ContentWithData(Bytes data, const Opts&... opts) {
  ContentOptions o;
  (o.Apply(opts), ...);
  return ContentWithOptions(std::move(data), std::move(o));
}

// Reads the stream to its end and gives ContentWithData of the bytes with the same options;
// a read failure comes back wrapped by errors::WithStack, with no content.
core::Result<Content> ContentFromReaderWithOptions(request::Reader& reader, ContentOptions options);
template <class... Opts>
core::Result<Content> ContentFromReader(request::Reader& reader, const Opts&... opts) {
  ContentOptions o;
  (o.Apply(opts), ...);
  return ContentFromReaderWithOptions(reader, std::move(o));
}

// The largest body that gzip decoding produces; a larger one is left compressed (a guard
// against decompression bombs). Default 1 GiB.
void SetMaxUncompressedSize(uint64_t bytes);
uint64_t MaxUncompressedSize();

}  // namespace tes::request
