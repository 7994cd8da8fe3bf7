/*
 * Builds Content records from raw or streamed bytes, undoing gzip encoding, and turns them into
 * log text and JSON. ContentWithOptions applies the options; when the first Content-Encoding value
 * is "gzip" it checks the member header and inflates the body with Gunzip. If either step fails,
 * it keeps the received bytes. Output size is capped by a process-wide limit read at each call.
 * JSON carries Data as base64, with null for a nil buffer, and reading it back keeps that
 * difference.
 */
#include "request/content.hpp"

#include <zlib.h>

#include <atomic>

#include "errors/error.hpp"
#include "request/base64.hpp"

namespace tes::request {

namespace {

// Atomic so the limit can be changed while other threads decode; it starts at 1 GiB.
std::atomic<uint64_t> max_uncompressed{uint64_t{1} << 30};

core::Err GzipError(std::string message) { return core::MakeError("gzip.Error", std::move(message)); }

// Checks the fixed part of a gzip member header (RFC 1952).
core::Err CheckGzipHeader(std::string_view data) {
  if (data.empty()) return core::EndOfStream();
  // Fewer than the 10 fixed header bytes means a truncated header; empty input instead gives end
  // of stream.
  if (data.size() < 10) return GzipError("unexpected EOF");
  if (static_cast<unsigned char>(data[0]) != 0x1f || static_cast<unsigned char>(data[1]) != 0x8b || data[2] != 8) {
    return GzipError("gzip: invalid header");
  }
  return core::Err();
}

// Inflates every gzip member of data in turn.
core::Result<std::string> Gunzip(std::string_view data, uint64_t limit) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept gzip framing only.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return GzipError("gzip: cannot initialise decompressor");
  std::string out;
  // The trailer's last four bytes give the uncompressed size (modulo 2^32) of the last
  // member: for the usual body of one member the buffer is sized in one step, not grown by
  // copying. The claim is only believed up to 64 times the input, and the buffer is still
  // filled in doubling steps, so a false one costs no more than address space.
  if (data.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
    uint64_t hint = uint64_t{t[0]} | uint64_t{t[1]} << 8 | uint64_t{t[2]} << 16 | uint64_t{t[3]} << 24;
    // A 1000-byte input claiming 50000 bytes passes, since 50000/64 = 781 is at most 1000, and
    // reserves 50001; a claim of 100000 (1562 > 1000) is ignored.
    if (hint > 0 && hint <= limit && hint / 64 <= data.size()) out.reserve(hint + 1);
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  core::Err failure;
  for (;;) {
    size_t have = out.size();
    size_t room = out.capacity() - have;
    // Each pass grows by the current size, at least 64 KiB and at most 1 GiB, so the buffer
    // roughly doubles: 200000 bytes held add 200000 more.
    size_t grow = std::min<size_t>(std::max<size_t>(64 * 1024, have), size_t{1} << 30);
    if (room >= 4096) grow = std::min(grow, room);  // within the reserved room: no copy
    // One byte past the limit tells a body of exactly the limit from a larger one.
    if (have + grow > limit + 1) grow = limit + 1 - have;
    // With limit 100 and 101 bytes held, grow becomes 100 + 1 - 101 = 0 and the body is refused; a
    // body of exactly 100 reaches stream end before that pass.
    if (grow == 0 || have > limit) {
      failure = GzipError(core::Sprintf("gzip: uncompressed data exceeds %d bytes", limit));
      break;
    }
    out.resize(have + grow);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(grow);
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Shrinks back to what inflate actually wrote, so out never holds unwritten bytes.
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Another member follows; it must be gzip too.
      std::string_view rest(reinterpret_cast<const char*>(zs.next_in), zs.avail_in);
      if (core::Err err = CheckGzipHeader(rest)) {
        failure = err == core::EndOfStream() ? GzipError("unexpected EOF") : err;
        break;
      }
      // Resets the inflater for the next member while keeping the output gathered so far.
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with no input left means the data ended inside a member.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      failure = GzipError("unexpected EOF");
      break;
    }
    failure = GzipError(std::string("gzip: ") + (zs.msg ? zs.msg : "corrupt input"));
    break;
  }
  inflateEnd(&zs);
  if (failure) return failure;
  return out;
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

void SetMaxUncompressedSize(uint64_t bytes) { max_uncompressed.store(bytes); }
uint64_t MaxUncompressedSize() { return max_uncompressed.load(); }

Content ContentWithOptions(Bytes data, ContentOptions o) {
  Content c;
  c.Data = std::move(data);
  if (o.headers) c.Headers = std::move(*o.headers);
  if (o.length) c.Length = *o.length;
  if (o.type) c.Type = std::move(*o.type);
  if (o.cookies) c.Cookies = std::move(*o.cookies);
  if (o.url) c.URL = std::move(*o.url);
  const logger::Logger* log = o.logger.get();

  // Only the first Content-Encoding value is looked at, and it must be exactly "gzip".
  if (const auto* enc = c.Headers.Values("Content-Encoding"); enc != nullptr && !enc->empty() && enc->front() == "gzip") {
    if (log) log->Tracef("Content is gzipped (%d bytes)", c.Data.size());
    if (core::Err err = CheckGzipHeader(c.Data.view())) {
      if (log) log->Errorf("Failed to create a GZIP reader", err);
    } else {
      auto plain = Gunzip(c.Data.view(), MaxUncompressedSize());
      if (plain.err()) {
        if (log) log->Errorf("Failed to uncompress data", plain.err());
      } else {
        // Length takes the decompressed size even when a length option was given.
        c.Length = plain->size();
        c.Data = Bytes(std::move(*plain));
        if (log) log->Tracef("Uncompressed data (%d bytes)", c.Length);
      }
    }
  }
  // With no length option and 5 bytes of data, Length becomes 5.
  if (c.Length == 0) c.Length = c.Data.size();
  return c;
}

core::Result<Content> ContentFromReaderWithOptions(request::Reader& reader, ContentOptions options) {
  auto all = ReadAll(reader);
  if (all.err()) return errors::WithStack(all.err());
  return ContentWithOptions(Bytes(std::move(*all)), std::move(options));
}

// Each reader is new and starts at offset 0; Bytes copies share storage, so the body is not
// duplicated.
std::shared_ptr<ReadSeeker> Content::Reader() const { return std::make_shared<BytesReader>(Data); }

std::shared_ptr<request::ReadCloser> Content::ReadCloser() const {
  class BytesReadCloser : public request::ReadCloser {
   public:
    explicit BytesReadCloser(Bytes b) : r_(std::move(b)) {}
    core::Result<size_t> Read(char* p, size_t n) override { return r_.Read(p, n); }
    core::Err Close() override { return core::Err(); }

   private:
    BytesReader r_;
  };
  return std::make_shared<BytesReadCloser>(Data);
}

std::string Content::LogString(uint64_t maxSize) const {
  std::string out = core::Sprintf("%s, %d bytes", Type, Length);
  if (maxSize > 0 && !Data.empty()) {
    // Type "image/png", Length 4, maxSize 2 and bytes 0x89 0x50 give "image/png, 4 bytes: 8950".
    uint64_t n = std::min<uint64_t>(std::min<uint64_t>(maxSize, Length), Data.size());
    out.append(": ");
    std::string_view shown = Data.view().substr(0, n);
    // Only these type prefixes are shown as text; any other type is shown as two lower-case hex
    // digits per byte.
    if (HasPrefix(Type, "application/json") || HasPrefix(Type, "application/xml") || HasPrefix(Type, "text/")) {
      out.append(shown);
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out.reserve(out.size() + 2 * n);
      for (unsigned char b : shown) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
    }
  }
  return out;
}

void Content::WriteJSON(core::JsonWriter& w) const {
  w.BeginObject();
  w.Field("Type", Type);
  if (!Name.empty()) w.Field("Name", Name);
  w.Field("Length", Length);
  w.Key("Data");
  // A nil buffer writes null and an empty one writes "", and reading the JSON back restores the
  // same distinction.
  if (Data.IsNil()) {
    w.Null();
  } else {
    w.String(Base64Encode(Data.view()));
  }
  if (!Headers.empty()) {
    w.Key("headers");
    Headers.WriteJSON(w);
  }
  if (URL) w.Field("url", URL->String());
  if (!Cookies.empty()) w.Field("cookies", Cookies);
  w.EndObject();
}

core::Result<std::string> Content::MarshalJSON() const { return core::ToJSON(*this); }

core::Err Content::UnmarshalJSON(std::string_view json) {
  core::JsonDoc doc;
  if (core::Err err = doc.ParseView(json)) return errors::JSONUnmarshalError.Wrap(err);
  return UnmarshalJSON(doc.Root());
}

core::Err Content::UnmarshalJSON(const core::JsonValue& v) {
  // JSON null is accepted and leaves the record unchanged.
  if (v.IsNull()) return core::Err();
  if (!v.IsObject()) return errors::JSONUnmarshalError.Wrap(core::JsonTypeError(v, "request.Content"));
  // Fields decode into a fresh record. The first failure is kept while later fields are still
  // tried, and only full success replaces *this.
  Content c;
  core::Err first;
  core::DecodeField(v, "Type", c.Type, first);
  core::DecodeField(v, "Name", c.Name, first);
  core::DecodeField(v, "Length", c.Length, first);
  if (auto d = v.Find("Data"); d && !d->IsNull()) {
    if (!d->IsString()) {
      if (!first) first = core::JsonTypeError(*d, "[]uint8");
    } else {
      auto bytes = Base64Decode(d->Str());
      if (bytes.err()) {
        if (!first) first = bytes.err();
      } else {
        c.Data = Bytes(std::move(*bytes));
      }
    }
  }
  core::DecodeField(v, "headers", c.Headers, first);
  if (auto u = v.Find("url"); u && !u->IsNull()) {
    std::string text;
    if (core::Err err = core::Decode(*u, text)) {
      if (!first) first = err;
    } else if (!text.empty()) {
      auto parsed = request::URL::Parse(text);
      if (parsed.err()) {
        if (!first) first = parsed.err();
      } else {
        c.URL = std::move(*parsed);
      }
    }
  }
  core::DecodeField(v, "cookies", c.Cookies, first);
  if (first) return errors::JSONUnmarshalError.Wrap(first);
  *this = std::move(c);
  return core::Err();
}

// Data compares by contents, but a nil buffer never equals an empty one.
bool operator==(const Content& a, const Content& b) {
  return a.Type == b.Type && a.Name == b.Name && a.URL == b.URL && a.Length == b.Length && a.Data == b.Data &&
         a.Headers == b.Headers && a.Cookies == b.Cookies;
}

}  // namespace tes::request
