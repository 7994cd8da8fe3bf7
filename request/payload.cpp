/*
 * Turns the options' Payload into the one Content sent as the request body. BuildBody first turns
 * a lone attachment into the payload. It then dispatches on the payload's kind: contents are used
 * with a type filled in, streams are rewound and read, records and lists become JSON, and maps
 * become a URL-encoded form, or a multipart form through BuildMultipart when an attachment is
 * present. PayloadType, and for a lone attachment also Payload, are written back into the options,
 * and the body is traced when a logger is given. Failures are ArgumentInvalid for "payload",
 * JSONMarshalError, or errors made by errors::Errorf on the multipart path.
 */
#include "request/payload.hpp"

#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "request/base64.hpp"
#include "request/multipart.hpp"
#include "core/url.hpp"
#include "request/options.hpp"

namespace tes::request {

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJSON = "application/json";
constexpr std::string_view kForm = "application/x-www-form-urlencoded";

// With a cause, a copy of the ArgumentInvalid record gets What "payload" and wraps the cause.
// Without one, With("payload") gives the message "Argument payload is invalid (value: <nil>)",
// which the tests expect.
core::Err InvalidPayload(const core::Err& cause = core::Err()) {
  if (cause) {
    errors::Error e = errors::ArgumentInvalid;
    e.What = "payload";
    return e.Wrap(cause);
  }
  return errors::ArgumentInvalid.With("payload");
}

// An error that already belongs to JSONMarshalError is returned as it is, so a MarshalJSON that
// reports it is not wrapped twice.
core::Err MarshalFailure(const core::Err& err) {
  if (errors::Is(err, errors::JSONMarshalError)) return err;
  return errors::JSONMarshalError.Wrap(err);
}

// A logSize below 1 logs only the length. Otherwise the logged text is at most logSize bytes, also
// capped by Length and by the data actually held. With logSize 4 and the 10 bytes "0123456789",
// only "0123" is logged.
void TraceBody(const Content& body, int64_t logSize, const logger::LoggerPtr& log) {
  if (!log) return;
  if (logSize < 1) {
    log->Tracef("Request body %d bytes", body.Length);
    return;
  }
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(logSize), body.Length);
  n = std::min<uint64_t>(n, body.Data.size());
  log->Tracef("Request body %d bytes: \n%s", body.Length, body.Data.view().substr(0, n));
}

// A key starting with '>' is a file field: its name is the rest of the key, its value is the
// filename, and its part body is the whole attachment. Every other key becomes a plain field.
// Parts follow the order of the payload's fields, and the options' PayloadType is not used here.
core::Result<Content> BuildMultipart(const Payload& payload, Options& o, const logger::LoggerPtr& log) {
  if (log) log->Tracef("Building a multipart data form with 1 attachment");
  MultipartWriter form;
  for (const auto& [key, value] : payload.fields()) {
    if (!key.empty() && key[0] == '>') {
      std::string name = key.substr(1);
      if (name.empty()) return errors::Errorf("Empty key for multipart form field with attachment");
      if (value.empty()) return errors::Errorf("Empty value for multipart form field %s", name);
      Header partHeader;
      partHeader.Set("Content-Disposition", FileDisposition(name, value));
      if (!o.AttachmentType.empty()) partHeader.Set("Content-Type", o.AttachmentType);
      if (core::Err err = form.CreatePart(partHeader)) {
        return errors::Wrapf(err, "Failed to create multipart for field %s", name);
      }
      // A stream that cannot be repositioned is read once, from where it stands.
      if (Seeker* s = AsSeeker(o.Attachment.get())) {
        // Rewinding lets a second build, or a second '>' field in the same form, copy the whole
        // attachment again rather than reading from where the last copy ended.
        if (core::Err err = s->Seek(0, Whence::Start).err()) {
          return errors::Wrapf(err, "Failed to seek to beginning of attachment for field %s", name);
        }
      }
      auto [written, err] = form.CopyFrom(*o.Attachment);
      // The copy error is dropped; the message names only the field.
      if (err) return errors::Errorf("Failed to write attachment to multipart form field %s", name);
      if (written == 0) return errors::Errorf("Missing/Empty Attachment for multipart form field %s", name);
      if (log) log->Tracef("Wrote %d bytes to multipart form field %s", written, name);
    } else {
      if (core::Err err = form.WriteField(key, value)) {
        return errors::Wrapf(err, "Failed to create multipart form field %s", key);
      }
      if (log) log->Tracef("  Added field %s = %s", key, value);
    }
  }
  if (core::Err err = form.Close()) return errors::Wrap(err, "Failed to create multipart data");
  // The finished form is read back into a Content whose type carries the boundary, so the receiver
  // can split the parts.
  BytesReader reader(Bytes(form.Take()));
  return ContentFromReader(reader, "multipart/form-data; boundary=" + form.Boundary(), log);
}

}  // namespace

// Base64 text in quotes, so the two bytes "hi" give "aGk=" with its quotes.
core::Result<std::string> Payload::BytesJSON(const Bytes& b) {
  std::string out = "\"";
  out.append(Base64Encode(b.view()));
  out.push_back('"');
  return out;
}

// Maps the kind of a dynamic value onto a payload kind. Nil leaves the payload empty. Scalars are
// rejected under a type name. Time and Object become records, List becomes a JSON list, and Raw
// becomes a byte list sent as its own text. A Map keeps only the entries that have a text form.
void Payload::SetValue(const core::Value& v) {
  using K = core::Value::Kind;
  switch (v.kind()) {
    case K::Nil:
      kind_ = Kind::None;
      return;
    case K::Bool:
      return SetOther("bool");
    case K::Int:
    case K::Uint:
    case K::Double:
      return SetOther("number");
    case K::String:
      return SetOther("string");
    case K::Duration:
      return SetOther("time.Duration");
    case K::Error:
      return SetOther("error");
    case K::Time:
    case K::Object: {
      kind_ = Kind::Record;
      // The lambda holds its own copy of the value, so the JSON is produced at build time from
      // that copy.
      json_ = [v] { return core::Result<std::string>(v.ToJSON()); };
      return;
    }
    case K::List:
      kind_ = Kind::List;
      json_ = [v] { return core::Result<std::string>(v.ToJSON()); };
      return;
    case K::Raw:
      kind_ = Kind::List;
      isBytes_ = true;
      // Raw text is both the byte form and the JSON form, unchanged.
      bytes_ = Bytes(v.AsRaw()->text);
      json_ = [t = v.AsRaw()->text]() -> core::Result<std::string> { return t; };
      return;
    case K::Map: {
      kind_ = Kind::Map;
      for (const auto& [k, val] : *v.AsMap()) {
        std::string text;
        // Entries without a text form are dropped without an error, so a map of only texts and
        // numbers gives an empty form.
        if (TextOf(val, text)) fields_.emplace_back(k, std::move(text));
      }
      return;
    }
  }
}

// Set replaces any earlier value, so a repeated name keeps the last one given; {z=1, a=2, a=3}
// encodes to "a=3&z=1".
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  core::Values form;
  for (const auto& [k, v] : fields) form.Set(k, v);
  return form.Encode();
}

core::Result<Content> BuildBody(Options& o, const logger::LoggerPtr& log) {
  // With neither a payload nor an attachment, the body is empty and has no type. A lone attachment
  // becomes a Stream payload stored in the options, and its AttachmentType, when set, becomes the
  // PayloadType.
  if (o.Payload.IsNone()) {
    if (!o.Attachment) return ContentWithData(Bytes());
    o.Payload = Payload(o.Attachment);
    if (!o.AttachmentType.empty()) o.PayloadType = o.AttachmentType;
  }
  const Payload& p = o.Payload;
  // Starts out as an error, so every case must either assign body or return.
  core::Result<Content> body = core::Err();
  switch (p.kind()) {
    case Payload::Kind::None:
      return ContentWithData(Bytes());
    case Payload::Kind::Content: {
      if (log) log->Tracef("Payload is a Content (Type: %s, size: %d)", p.content().Type, p.content().Length);
      Content c = p.content();
      // Type precedence: the Content's own type, then PayloadType, then application/octet-stream.
      // Only the copy is changed, so the caller's value keeps its own type.
      if (c.Type.empty()) c.Type = o.PayloadType.empty() ? std::string(kOctetStream) : o.PayloadType;
      body = std::move(c);
      break;
    }
    case Payload::Kind::ContentRef: {
      Content* ref = p.contentRef();
      if (log) log->Tracef("Payload is a *Content (Type: %s, size: %d)", ref->Type, ref->Length);
      // The type is written into the referenced Content itself, so the caller sees it filled in
      // after the build.
      if (ref->Type.empty()) ref->Type = o.PayloadType.empty() ? std::string(kOctetStream) : o.PayloadType;
      body = *ref;
      break;
    }
    case Payload::Kind::Stream: {
      if (log) log->Tracef("Payload is a Reader (Data Type: %s)", o.PayloadType);
      Reader& r = *p.stream();
      if (Seeker* s = AsSeeker(&r)) {
        // A failed rewind is reported as an invalid payload. A stream that is not a Seeker is read
        // from its current position.
        if (core::Err err = s->Seek(0, Whence::Start).err()) return InvalidPayload(err);
      }
      auto c = ContentFromReader(r, o.PayloadType, uint64_t{0}, log);
      if (c.err()) return InvalidPayload(c.err());
      body = std::move(c);
      break;
    }
    case Payload::Kind::Record: {
      if (log) log->Tracef("Payload is a Struct, JSONifying it");
      // An explicit PayloadType such as application/vnd.api+json is kept; only an empty one
      // becomes application/json.
      if (o.PayloadType.empty()) o.PayloadType = kJSON;
      auto json = p.JSON();
      if (json.err()) return MarshalFailure(json.err());
      body = ContentWithData(Bytes(std::move(*json)), o.PayloadType, log);
      break;
    }
    case Payload::Kind::List: {
      // Only the exact type application/octet-stream sends raw bytes. Any other type, including a
      // custom one like text/csv, is overwritten with application/json.
      if (o.PayloadType == kOctetStream) {
        if (log) log->Tracef("Payload is an array or a slice and its type is application/octet-stream, storing in as a Content");
        // Only a byte sequence can be sent as it is.
        if (p.bytes() == nullptr) return InvalidPayload();
        body = ContentWithData(*p.bytes(), o.PayloadType, log);
        break;
      }
      if (log) log->Tracef("Payload is an array or a slice, JSONifying it");
      o.PayloadType = kJSON;
      auto json = p.JSON();
      if (json.err()) return MarshalFailure(json.err());
      body = ContentWithData(Bytes(std::move(*json)), o.PayloadType, log);
      break;
    }
    case Payload::Kind::StringMap:
    case Payload::Kind::Map: {
      if (log) log->Tracef(p.kind() == Payload::Kind::StringMap ? "Payload is a StringMap" : "Payload is a Map");
      // Without an attachment the map becomes a URL-encoded form, and an explicit PayloadType is
      // kept. With an attachment it becomes a multipart form, and PayloadType is ignored.
      if (!o.Attachment) {
        if (log) log->Tracef("Building a form (no attachment)");
        if (o.PayloadType.empty()) o.PayloadType = kForm;
        body = ContentWithData(Bytes(EncodeForm(p.fields())), o.PayloadType, log);
        break;
      }
      body = BuildMultipart(p, o, log);
      if (body.err()) return body.err();
      break;
    }
    case Payload::Kind::Other:
      // Other kinds are rejected without a cause; the type name is not part of the error.
      return InvalidPayload();
  }
  // body holds a Content here, because every failing path has already returned.
  TraceBody(*body, o.RequestBodyLogSize, log);
  return body;
}

}  // namespace tes::request
